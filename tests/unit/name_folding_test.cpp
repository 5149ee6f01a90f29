// The portable case folding of names against the Windows lookup's sort keys:
// the folding's own cases, agreement on every registered name in its case
// variants and near misses, and agreement letter by letter on the covered
// ranges.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "bridge/BridgeInternals.h"
#include "platform/NameFolding.h"
#include "component/Notilka.h"

using notilka::platform::FoldedNamesMatch;
using notilka::platform::FoldName;

namespace {

// The Windows side, in one place: the key the lookup compares, and the
// system's letter case.
std::string SystemKey(const std::u16string& name) {
  return notilka::bridge::NameSortKey(name.c_str(), name.size());
}

std::u16string SystemCase(std::u16string text, bool upper) {
  std::wstring wide(text.begin(), text.end());
  if (!wide.empty()) {
    const DWORD n = static_cast<DWORD>(wide.size());
    upper ? CharUpperBuffW(wide.data(), n) : CharLowerBuffW(wide.data(), n);
  }
  return std::u16string(wide.begin(), wide.end());
}

std::string Show(const std::u16string& text) {
  std::string out;
  char unit[12];
  for (char16_t c : text) {
    if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
    } else {
      std::snprintf(unit, sizeof unit, "<%04X>", static_cast<unsigned>(c));
      out += unit;
    }
  }
  return out;
}

// Every method and property name of the component, both languages,
// including those about to be registered.
const char16_t* const kRegisteredNames[] = {
    u"SleepTime", u"Задержка",
    u"SetHint", u"Хинт",
    u"ShowBalloon", u"Баллун",
    u"SetTrayIcon", u"Иконка",
    u"CreateDesktopAlert", u"Оповещение",
    u"RepaintDesktopAlert", u"ОбновитьОповещение",
    u"SetMainTimer", u"УстановитьГлавныйТаймер",
    u"SetBackTimer", u"УстановитьОбратныйТаймер",
    u"KillMainTimer", u"ОтключитьГлавныйТаймер",
    u"HideFromTaskPanel", u"УбратьИзПанелиЗадач",
    u"KillMe", u"Убить1\u0421",  // the Cyrillic Es
    u"PropertyShowPopup", u"ПоказыватьМеню",
    u"PropertyShowExtraItems", u"ПоказыватьДополнительныеПунктыМеню",
    u"Version", u"Версия",
};

template <class Text>
std::u16string Units16(const Text& text) {
  return std::u16string(text.begin(), text.end());
}

template <class Text>
bool IsRegisteredName(const Text& name) {
  return std::any_of(std::begin(kRegisteredNames), std::end(kRegisteredNames),
                     [&](const char16_t* n) { return Units16(name) == n; });
}

// A name the component registers and the table lacks would go unchecked.
TEST(NameFolding, TheTableHoldsEveryNameTheComponentRegisters) {
  using namespace notilka::bridge;
  TClassRegList list;
  ClassRegistry = &list;
  notilka::component::RegisterComponent();
  ClassRegistry = nullptr;
  ClassNames.clear();
  ASSERT_EQ(list.Count, 1);
  const TClassReg& cls = *list.Items.front();
  EXPECT_GE(cls.MethCount, 11);
  for (const auto& m : cls.Meths) {
    EXPECT_TRUE(IsRegisteredName(m->NameEn)) << "method " << Show(Units16(m->NameEn));
    EXPECT_TRUE(IsRegisteredName(m->NameRu)) << "method " << Show(Units16(m->NameRu));
  }
  for (const auto& p : cls.Props) {
    EXPECT_TRUE(IsRegisteredName(p->NameEn)) << "property " << Show(Units16(p->NameEn));
    EXPECT_TRUE(IsRegisteredName(p->NameRu)) << "property " << Show(Units16(p->NameRu));
  }
}

TEST(NameFolding, Cases) {
  struct Case {
    const char* name;
    std::u16string text;
    std::u16string key;
  } cases[] = {
      {"the empty text", u"", u""},
      {"ASCII letters, digits, underscore", u"SleepTime_1Z", u"sleeptime_1z"},
      {"Russian", u"ЗАДЕРЖКА Хинт", u"задержка хинт"},
      {"Ё to ё, Е to е: two letters", u"ЁёЕе", u"ёёее"},
      {"Ukrainian and Belarusian", u"ЇЄІҐЎЂЉЊЋЏ", u"їєіґўђљњћџ"},
      {"Cyrillic beyond Russian", u"ѢѲҚҢҮӀӁӘӨ", u"ѣѳқңүӏӂәө"},
      {"the Cyrillic signs stay", u"\u0482\u0483\u0488\u04CF", u"\u0482\u0483\u0488\u04CF"},
      {"Latin-1, not its signs", u"ÀÉÎÕÜÝØ×÷", u"àéîõüýø×÷"},
      {"Ÿ to ÿ", u"Ÿÿ", u"ÿÿ"},
      {"Latin Extended-A", u"ĀĄČĎĚĹŁŃŇŐŘŠŤŮŰŹŻŽ", u"āąčďěĺłńňőřšťůűźżž"},
      {"letters without a partner of their own", u"İıĸŉſµªº", u"İıĸŉſµªº"},
      {"the expansions", u"ÆæÞþßĲĳŒœ", u"aeaeththssijijoeoe"},
      {"Greek", u"ΆΈΉΊΌΎΏΑΣΩΪΫ", u"άέήίόύώασωϊϋ"},
      {"the final sigma", u"ςσΣ", u"σσσ"},
      {"1C with the Cyrillic Es", u"Убить1\u0421", u"убить1\u0441"},
      {"1C with the Latin C", u"Убить1C", u"убить1c"},
      {"an unpaired high surrogate", u"a\xD800" u"B", u"a\xD800" u"b"},
      {"an unpaired low surrogate", u"\xDC00Z", u"\xDC00z"},
      {"a surrogate pair", u"X\xD83D\xDE00", u"x\xD83D\xDE00"},
      {"pair units reversed", u"\xDE00\xD83D", u"\xDE00\xD83D"},
      {"a zero unit", std::u16string(u"A\0B", 3), std::u16string(u"a\0b", 3)},
      {"letter case beyond the scripts", u"\xD801\xDC00\uFF21\u212A\u0531\u10A0",
       u"\xD801\xDC00\uFF21\u212A\u0531\u10A0"},
      {"the noncharacter and the last unit", u"\uFFFE\uFFFF", u"\uFFFE\uFFFF"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Show(FoldName(c.text)), Show(c.key));
    EXPECT_TRUE(FoldedNamesMatch(c.text, c.key));
  }
  EXPECT_FALSE(FoldedNamesMatch(u"Ёлка", u"Елка"));
  EXPECT_FALSE(FoldedNamesMatch(u"SleepTime", u"SleepTim"));
  EXPECT_FALSE(FoldedNamesMatch(u"", u"_"));
  EXPECT_FALSE(FoldedNamesMatch(u"a\xD800", u"a"));
}

// Texts the system calls equal and the folding keeps apart: none can be a
// script's identifier, or they equate a letter that no registered name holds.
TEST(NameFolding, StricterThanTheSystemOutsideTheCoveredRanges) {
  struct Pair {
    const char* name;
    std::u16string a, b;
  } pairs[] = {
      {"an ignorable soft hyphen", u"Sleep\u00ADTime", u"SleepTime"},
      {"a letter and a combining mark", u"\u0435\u0308", u"\u0451"},
      {"a ligature", u"\uFB01", u"fi"},
      {"the Kelvin sign", u"\u212A", u"k"},
      {"a modifier letter", u"\u02B0", u"h"},
      {"the lunate epsilon", u"\u03F5", u"\u03B5"},
  };
  for (const auto& p : pairs) {
    SCOPED_TRACE(p.name);
    EXPECT_EQ(SystemKey(p.a), SystemKey(p.b));
    EXPECT_FALSE(FoldedNamesMatch(p.a, p.b));
  }
}

// Each registered name in several letter cases and a few near misses,
// against every registered name: the folding matches exactly where the
// Windows lookup's keys are equal.
TEST(NameFolding, AgreesWithTheSystemOnEveryRegisteredName) {
  std::vector<std::u16string> names(std::begin(kRegisteredNames), std::end(kRegisteredNames));
  std::vector<std::string> keys;
  for (const auto& n : names) keys.push_back(SystemKey(n));

  // Letters that look alike in Latin and Cyrillic.
  const std::u16string latin = u"aceopxyACEHKMOPTXB";
  const std::u16string cyrillic = u"асеорхуАСЕНКМОРТХВ";

  std::size_t checked = 0;
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::u16string& name = names[i];
    std::vector<std::u16string> caseVariants = {name, SystemCase(name, false),
                                                SystemCase(name, true)};
    const std::u16string first = name.substr(0, 1);
    std::u16string flipped = name;
    flipped[0] = SystemCase(first, SystemCase(first, true) != first)[0];
    caseVariants.push_back(flipped);
    for (int parity = 0; parity < 2; ++parity) {
      std::u16string alternating = name;
      for (std::size_t k = 0; k < name.size(); ++k) {
        const bool upper = static_cast<int>(k % 2) == parity;
        alternating[k] = SystemCase(name.substr(k, 1), upper)[0];
      }
      caseVariants.push_back(alternating);
    }

    std::vector<std::u16string> nearMisses;
    std::u16string yo = SystemCase(name, false), swapped = name;
    std::replace(yo.begin(), yo.end(), u'\u0435', u'\u0451');
    for (char16_t& c : swapped) {
      if (auto at = latin.find(c); at != std::u16string::npos) {
        c = cyrillic[at];
      } else if (auto back = cyrillic.find(c); back != std::u16string::npos) {
        c = latin[back];
      }
    }
    nearMisses.push_back(yo);
    nearMisses.push_back(swapped);
    nearMisses.push_back(name.substr(0, name.size() - 1));
    nearMisses.push_back(name + u"1");
    nearMisses.push_back(u"_" + name);

    for (const auto& variant : caseVariants) {
      ASSERT_EQ(SystemKey(variant), keys[i]) << Show(variant) << ": not a case variant";
    }
    std::vector<std::u16string> all = caseVariants;
    all.insert(all.end(), nearMisses.begin(), nearMisses.end());
    for (const auto& variant : all) {
      const std::string variantKey = SystemKey(variant);
      ASSERT_FALSE(variantKey.empty()) << Show(variant);
      for (std::size_t j = 0; j < names.size(); ++j) {
        const bool system = variantKey == keys[j];
        EXPECT_EQ(FoldedNamesMatch(variant, names[j]), system)
            << "asked " << Show(variant) << " (variant of " << Show(name) << "), registered "
            << Show(names[j]) << ": the system says " << (system ? "match" : "no match");
        ++checked;
      }
    }
  }
  EXPECT_GT(checked, names.size() * names.size() * 10);
}

// Every letter, digit and the underscore of the covered ranges, each against
// every other: equal keys exactly where the folding gives equal keys, and a
// unit's key is the key of its folding.
TEST(NameFolding, AgreesWithTheSystemLetterByLetter) {
  struct Unit {
    char16_t unit;
    std::u16string folded;
    std::string key;
  };
  std::vector<Unit> units;
  auto add = [&](unsigned from, unsigned to) {
    for (unsigned c = from; c <= to; ++c) {
      const wchar_t w = static_cast<wchar_t>(c);
      WORD type = 0;
      ASSERT_TRUE(GetStringTypeW(CT_CTYPE1, &w, 1, &type));
      if (!(type & (C1_ALPHA | C1_DIGIT)) && c != u'_') continue;
      const std::u16string text(1, static_cast<char16_t>(c));
      units.push_back({static_cast<char16_t>(c), FoldName(text), SystemKey(text)});
    }
  };
  add(0x20, 0x17F);
  add(0x386, 0x3CE);
  add(0x400, 0x4FF);
  ASSERT_GT(units.size(), 550u);

  std::vector<std::string> faults;
  auto note = [&](const std::string& fault) {
    if (faults.size() < 20) faults.push_back(fault);
  };
  std::size_t pairs = 0;
  for (const Unit& u : units) {
    if (SystemKey(u.folded) != u.key) note(Show({u.unit}) + ": its folding has another key");
  }
  for (std::size_t i = 0; i < units.size(); ++i) {
    for (std::size_t j = i + 1; j < units.size(); ++j) {
      const bool system = units[i].key == units[j].key;
      const bool folded = units[i].folded == units[j].folded;
      if (system != folded) {
        note(Show({units[i].unit}) + " and " + Show({units[j].unit}) + ": the system says " +
             (system ? "match" : "no match"));
      }
      pairs += system;
    }
  }
  EXPECT_TRUE(faults.empty()) << [&] {
    std::string all;
    for (const auto& f : faults) all += f + "\n";
    return all;
  }();
  // The case pairs of the three scripts, at least.
  EXPECT_GT(pairs, 250u);
}

}  // namespace
