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
    const char16_t* code;    // SetUserInterfaceLanguageCode
    const char16_t* locale;  // SetLocale
    TReasonLanguage language;
  } cases[] = {
      // The interface code decides where the client gives one.
      {u"en", u"ru_RU", en},
      {u"ru", u"en_US", ru},
      {u"de", u"ru_RU", en},
      {u"RU", u"en_US", ru},
      {u"ru-RU", u"en", ru},
      {u"en_GB", u"ru", en},
      {u" ru ", u"en", ru},
      // No code (an older client, an empty or null code): the locale's
      // language, in the forms a client writes it.
      {u"", u"ru_RU", ru},
      {u"", u"en_US", en},
      {u"", u"en", en},
      {u"", u"ru", ru},
      {u"", u"rus_RUS", ru},
      {u"", u"eng_USA", en},
      {u"", u"Russian_Russia.1251", ru},
      {u"", u"English_United States.1252", en},
      {u"", u"ru_RU.UTF-8", ru},
      {u"", u"uk_UA", en},
      {u"", u"kk", en},
      {u"_", u"en_US", en},
      // No language at all: Russian.
      {u"", u"", ru},
      {u"", u"_RU", ru},
      {u"  ", u".1251", ru},
      // Only the language part counts: "ru" must be whole.
      {u"rux", u"ru_RU", en},
      {u"r", u"ru_RU", en},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::u16string(c.code)) + " / " +
                 testing::PrintToString(std::u16string(c.locale)));
    EXPECT_EQ(ReasonLanguage(c.code, c.locale), c.language);
  }
}

TEST(ReasonTexts, InsertsGoInOnePass) {
  struct Case {
    const char16_t* pattern;
    std::vector<std::u16string> inserts;
    const char16_t* out;
  } cases[] = {
      {u"a %1 b %2", {u"x", u"y"}, u"a x b y"},
      {u"%2 before %1", {u"x", u"y"}, u"y before x"},
      {u"%1%1", {u"ab"}, u"abab"},
      // An insert that looks like a pattern stays as it is.
      {u"file \"%1\": %2", {u"C:\\100%1\\%2.bmp", u"cause"}, u"file \"C:\\100%1\\%2.bmp\": cause"},
      // A number without an insert, and a lone percent sign, stay.
      {u"%1 and %3", {u"x", u"y"}, u"x and %3"},
      {u"100% sure%", {}, u"100% sure%"},
      {u"%0 %a", {u"x"}, u"%0 %a"},
      {u"", {u"x"}, u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::u16string(c.pattern)));
    std::u16string out;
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
  EXPECT_EQ(FormatReason(nullptr, {u"x"}), u"");
}

bool HasCyrillic(const std::u16string& text) {
  for (char16_t ch : text) {
    if (ch >= 0x0400 && ch <= 0x04FF) return true;
  }
  return false;
}

std::set<std::u16string> Inserts(const std::u16string& text) {
  std::set<std::u16string> out;
  for (std::size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] == u'%' && text[i + 1] >= u'1' && text[i + 1] <= u'9') out.insert(text.substr(i, 2));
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
    EXPECT_TRUE(HasCyrillic(e.ru)) << testing::PrintToString(std::u16string(e.ru));
    EXPECT_FALSE(HasCyrillic(e.en)) << testing::PrintToString(std::u16string(e.en));
    EXPECT_EQ(Inserts(e.ru), Inserts(e.en));
    EXPECT_EQ(ReasonText(ru, e.id), FormatReason(e.ru, {}));
    EXPECT_EQ(ReasonText(en, e.id), FormatReason(e.en, {}));
  }
  EXPECT_EQ(ReasonText(en, TReasonText::Count), u"");
}

}  // namespace
