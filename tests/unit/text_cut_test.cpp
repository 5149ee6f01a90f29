// The cut of a UTF-16 text at a limit in units, which never parts a
// surrogate pair, and the shown form of a text, in which a lone surrogate
// becomes U+FFFD.
#include <gtest/gtest.h>

#include "platform/Texts.h"

using namespace notilka::platform;

namespace {

const std::u16string kPair = u"\xD83D\xDE00";  // U+1F600

std::string Units(const std::u16string& text) {
  std::string out;
  char unit[8];
  for (char16_t c : text) {
    std::snprintf(unit, sizeof unit, "%04X ", static_cast<unsigned>(c));
    out += unit;
  }
  return out;
}

TEST(TextCut, KeepsPairsWhole) {
  struct Case {
    const char* name;
    std::u16string text;
    std::size_t limit;
    std::u16string cut;
  } cases[] = {
      {"shorter than the limit", u"abc", 5, u"abc"},
      {"exactly at the limit", u"abcde", 5, u"abcde"},
      {"one past", u"abcdef", 5, u"abcde"},
      {"the empty text", u"", 5, u""},
      {"a limit of zero", u"abc", 0, u""},
      {"a pair ending at the limit", u"abc" + kPair, 5, u"abc" + kPair},
      {"a pair across the limit", u"abcd" + kPair, 5, u"abcd"},
      {"a pair right after the limit", u"abcde" + kPair, 5, u"abcde"},
      {"only a pair, limit one", kPair, 1, u""},
      {"pairs, limit odd", kPair + kPair + kPair, 3, kPair},
      {"pairs, limit even", kPair + kPair + kPair, 4, kPair + kPair},
      // A lone surrogate is one unit like any other.
      {"a lone high at the limit", std::u16string(u"abcd\xD800" u"e"), 5, std::u16string(u"abcd\xD800")},
      {"a lone low across the limit", std::u16string(u"abcd\xDC00\xDC00"), 5,
       std::u16string(u"abcd\xDC00")},
      {"a reversed pair across the limit", std::u16string(u"abcd\xDE00\xD83D"), 5,
       std::u16string(u"abcd\xDE00")},
      {"letters outside 1251", u"Қазақ тілі", 5, u"Қазақ"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::u16string cut = CutText(c.text, c.limit);
    EXPECT_TRUE(cut == c.cut) << "got " << Units(cut) << " want " << Units(c.cut);
    EXPECT_EQ(CutLength(c.text, c.limit), c.cut.size());
  }
}

TEST(TextCut, ShowsLoneSurrogatesAsReplacementCharacters) {
  const std::u16string r(1, u'\xFFFD');
  struct Case {
    const char* name;
    std::u16string text;
    std::u16string shown;
  } cases[] = {
      {"plain", u"Ελληνικά ✓ →", u"Ελληνικά ✓ →"},
      {"a pair", u"a" + kPair + u"b", u"a" + kPair + u"b"},
      {"a lone high inside", std::u16string(u"a\xD800" u"b"), u"a" + r + u"b"},
      {"a lone high last", std::u16string(u"a\xDBFF"), u"a" + r},
      {"a lone low first", std::u16string(u"\xDC00" u"b"), r + u"b"},
      {"a lone low last", std::u16string(u"a\xDFFF"), u"a" + r},
      {"a reversed pair", std::u16string(u"\xDE00\xD83D"), r + r},
      {"two highs, then a low", std::u16string(u"\xD800\xD83D\xDE00"), r + kPair},
      {"a pair, then a low", kPair + std::u16string(u"\xDC00"), kPair + r},
      {"the empty text", u"", u""},
      {"code page 1251 letters", u"Учёт «Ёлка» №5", u"Учёт «Ёлка» №5"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::u16string shown = ShownText(c.text);
    EXPECT_TRUE(shown == c.shown) << "got " << Units(shown) << " want " << Units(c.shown);
  }
}

TEST(TextCut, CopiesTheShownCutIntoAField) {
  char16_t field[6];
  struct Case {
    const char* name;
    std::u16string text;
    std::size_t limit;
    std::u16string stored;
  } cases[] = {
      {"the field bounds the cut", u"abcdefgh", 100, u"abcde"},
      {"the limit bounds the cut", u"abcdefgh", 3, u"abc"},
      {"a pair across the field's end", u"abcd" + kPair, 100, u"abcd"},
      {"a lone high kept at the end", std::u16string(u"abcd\xD800"), 100,
       std::u16string(u"abcd\xFFFD")},
      {"empty", u"", 5, u""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::fill(std::begin(field), std::end(field), u'#');
    CopyShownText(field, 6, c.text, c.limit);
    const std::u16string stored(field);
    EXPECT_TRUE(stored == c.stored) << "got " << Units(stored) << " want " << Units(c.stored);
  }
}

}  // namespace
