// The cut of a UTF-16 text at a limit in units, which never parts a
// surrogate pair, and the shown form of a text, in which a lone surrogate
// becomes U+FFFD.
#include <gtest/gtest.h>

#include "platform/Texts.h"

using namespace notilka::platform;

namespace {

const std::wstring kPair = L"\xD83D\xDE00";  // U+1F600

std::string Units(const std::wstring& text) {
  std::string out;
  char unit[8];
  for (wchar_t c : text) {
    std::snprintf(unit, sizeof unit, "%04X ", static_cast<unsigned>(c));
    out += unit;
  }
  return out;
}

TEST(TextCut, KeepsPairsWhole) {
  struct Case {
    const char* name;
    std::wstring text;
    std::size_t limit;
    std::wstring cut;
  } cases[] = {
      {"shorter than the limit", L"abc", 5, L"abc"},
      {"exactly at the limit", L"abcde", 5, L"abcde"},
      {"one past", L"abcdef", 5, L"abcde"},
      {"the empty text", L"", 5, L""},
      {"a limit of zero", L"abc", 0, L""},
      {"a pair ending at the limit", L"abc" + kPair, 5, L"abc" + kPair},
      {"a pair across the limit", L"abcd" + kPair, 5, L"abcd"},
      {"a pair right after the limit", L"abcde" + kPair, 5, L"abcde"},
      {"only a pair, limit one", kPair, 1, L""},
      {"pairs, limit odd", kPair + kPair + kPair, 3, kPair},
      {"pairs, limit even", kPair + kPair + kPair, 4, kPair + kPair},
      // A lone surrogate is one unit like any other.
      {"a lone high at the limit", std::wstring(L"abcd\xD800" L"e"), 5, std::wstring(L"abcd\xD800")},
      {"a lone low across the limit", std::wstring(L"abcd\xDC00\xDC00"), 5,
       std::wstring(L"abcd\xDC00")},
      {"a reversed pair across the limit", std::wstring(L"abcd\xDE00\xD83D"), 5,
       std::wstring(L"abcd\xDE00")},
      {"letters outside 1251", L"Қазақ тілі", 5, L"Қазақ"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::wstring cut = CutText(c.text, c.limit);
    EXPECT_TRUE(cut == c.cut) << "got " << Units(cut) << " want " << Units(c.cut);
    EXPECT_EQ(CutLength(c.text, c.limit), c.cut.size());
  }
}

TEST(TextCut, ShowsLoneSurrogatesAsReplacementCharacters) {
  const std::wstring r(1, L'\xFFFD');
  struct Case {
    const char* name;
    std::wstring text;
    std::wstring shown;
  } cases[] = {
      {"plain", L"Ελληνικά ✓ →", L"Ελληνικά ✓ →"},
      {"a pair", L"a" + kPair + L"b", L"a" + kPair + L"b"},
      {"a lone high inside", std::wstring(L"a\xD800" L"b"), L"a" + r + L"b"},
      {"a lone high last", std::wstring(L"a\xDBFF"), L"a" + r},
      {"a lone low first", std::wstring(L"\xDC00" L"b"), r + L"b"},
      {"a lone low last", std::wstring(L"a\xDFFF"), L"a" + r},
      {"a reversed pair", std::wstring(L"\xDE00\xD83D"), r + r},
      {"two highs, then a low", std::wstring(L"\xD800\xD83D\xDE00"), r + kPair},
      {"a pair, then a low", kPair + std::wstring(L"\xDC00"), kPair + r},
      {"the empty text", L"", L""},
      {"code page 1251 letters", L"Учёт «Ёлка» №5", L"Учёт «Ёлка» №5"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::wstring shown = ShownText(c.text);
    EXPECT_TRUE(shown == c.shown) << "got " << Units(shown) << " want " << Units(c.shown);
  }
}

TEST(TextCut, CopiesTheShownCutIntoAField) {
  wchar_t field[6];
  struct Case {
    const char* name;
    std::wstring text;
    std::size_t limit;
    std::wstring stored;
  } cases[] = {
      {"the field bounds the cut", L"abcdefgh", 100, L"abcde"},
      {"the limit bounds the cut", L"abcdefgh", 3, L"abc"},
      {"a pair across the field's end", L"abcd" + kPair, 100, L"abcd"},
      {"a lone high kept at the end", std::wstring(L"abcd\xD800"), 100,
       std::wstring(L"abcd\xFFFD")},
      {"empty", L"", 5, L""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::fill(std::begin(field), std::end(field), L'#');
    CopyShownText(field, 6, c.text, c.limit);
    const std::wstring stored(field);
    EXPECT_TRUE(stored == c.stored) << "got " << Units(stored) << " want " << Units(c.stored);
  }
}

}  // namespace
