// The language of the reasons, picked from what the client gives, and the
// table of their wordings.
#include <gtest/gtest.h>

#include <set>

#include "component/Notilka.h"

using namespace notilka::component;

namespace {

constexpr TReasonLanguage ru = TReasonLanguage::Russian;
constexpr TReasonLanguage en = TReasonLanguage::English;

TEST(ReasonTexts, TheInterfaceCodeDecidesThenTheLocale) {
  struct Case {
    const wchar_t* code;    // SetUserInterfaceLanguageCode
    const wchar_t* locale;  // SetLocale
    TReasonLanguage language;
  } cases[] = {
      // The interface code decides where the client gives one.
      {L"en", L"ru_RU", en},
      {L"ru", L"en_US", ru},
      {L"de", L"ru_RU", en},
      {L"RU", L"en_US", ru},
      {L"ru-RU", L"en", ru},
      {L"en_GB", L"ru", en},
      {L" ru ", L"en", ru},
      // No code (an older client, an empty or null code): the locale's
      // language, in the forms a client writes it.
      {L"", L"ru_RU", ru},
      {L"", L"en_US", en},
      {L"", L"en", en},
      {L"", L"ru", ru},
      {L"", L"rus_RUS", ru},
      {L"", L"eng_USA", en},
      {L"", L"Russian_Russia.1251", ru},
      {L"", L"English_United States.1252", en},
      {L"", L"ru_RU.UTF-8", ru},
      {L"", L"uk_UA", en},
      {L"", L"kk", en},
      {L"_", L"en_US", en},
      // No language at all: Russian.
      {L"", L"", ru},
      {L"", L"_RU", ru},
      {L"  ", L".1251", ru},
      // Only the language part counts: "ru" must be whole.
      {L"rux", L"ru_RU", en},
      {L"r", L"ru_RU", en},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::wstring(c.code)) + " / " +
                 testing::PrintToString(std::wstring(c.locale)));
    EXPECT_EQ(ReasonLanguage(c.code, c.locale), c.language);
  }
}

TEST(ReasonTexts, InsertsGoInOnePass) {
  struct Case {
    const wchar_t* pattern;
    std::vector<std::wstring> inserts;
    const wchar_t* out;
  } cases[] = {
      {L"a %1 b %2", {L"x", L"y"}, L"a x b y"},
      {L"%2 before %1", {L"x", L"y"}, L"y before x"},
      {L"%1%1", {L"ab"}, L"abab"},
      // An insert that looks like a pattern stays as it is.
      {L"file \"%1\": %2", {L"C:\\100%1\\%2.bmp", L"cause"}, L"file \"C:\\100%1\\%2.bmp\": cause"},
      // A number without an insert, and a lone percent sign, stay.
      {L"%1 and %3", {L"x", L"y"}, L"x and %3"},
      {L"100% sure%", {}, L"100% sure%"},
      {L"%0 %a", {L"x"}, L"%0 %a"},
      {L"", {L"x"}, L""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::wstring(c.pattern)));
    std::wstring out;
    switch (c.inserts.size()) {
      case 0:
        out = FormatReason(c.pattern, {});
        break;
      case 1:
        out = FormatReason(c.pattern, {c.inserts[0]});
        break;
      default:
        out = FormatReason(c.pattern, {c.inserts[0], c.inserts[1]});
        break;
    }
    EXPECT_EQ(out, c.out);
  }
  EXPECT_EQ(FormatReason(nullptr, {L"x"}), L"");
}

bool HasCyrillic(const std::wstring& text) {
  for (wchar_t ch : text) {
    if (ch >= 0x0400 && ch <= 0x04FF) return true;
  }
  return false;
}

std::set<std::wstring> Inserts(const std::wstring& text) {
  std::set<std::wstring> out;
  for (std::size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] == L'%' && text[i + 1] >= L'1' && text[i + 1] <= L'9') out.insert(text.substr(i, 2));
  }
  return out;
}

// Every entry holds a Russian and an English wording with the same inserts;
// the English one has no Cyrillic letter, and each text has its own entry.
TEST(ReasonTexts, EveryEntryHasBothWordingsWithTheSameInserts) {
  const auto table = ReasonTextTable();
  ASSERT_EQ(table.size(), static_cast<std::size_t>(TReasonText::Count));
  for (std::size_t i = 0; i < table.size(); ++i) {
    const TReasonTextEntry& e = table[i];
    SCOPED_TRACE(i);
    EXPECT_EQ(static_cast<std::size_t>(e.id), i);
    ASSERT_TRUE(e.ru && e.en);
    EXPECT_TRUE(HasCyrillic(e.ru)) << testing::PrintToString(std::wstring(e.ru));
    EXPECT_FALSE(HasCyrillic(e.en)) << testing::PrintToString(std::wstring(e.en));
    EXPECT_EQ(Inserts(e.ru), Inserts(e.en));
    EXPECT_EQ(ReasonText(ru, e.id), FormatReason(e.ru, {}));
    EXPECT_EQ(ReasonText(en, e.id), FormatReason(e.en, {}));
  }
  EXPECT_EQ(ReasonText(en, TReasonText::Count), L"");
}

}  // namespace
