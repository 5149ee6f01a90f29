// The script language as the Linux runner reads it: the parser shared with
// the Windows runner, over UTF-16 texts.
#include <gtest/gtest.h>

#include "LinuxHost.h"
#include "ScriptParser.h"

using namespace notilka::host;

namespace {

TEST(LinuxScriptLines, ArgumentsOfEveryKind) {
  auto r = ParseScriptLineOf<Arg>(
      u"  Баллун \"Текст \"\"в кавычках\"\"\" \"\" -7 2.5 true ложь  # note", 3);
  ASSERT_TRUE(r.error.empty());
  ASSERT_TRUE(r.line.has_value());
  EXPECT_EQ(r.line->number, 3);
  EXPECT_EQ(r.line->verb, u"Баллун");
  ASSERT_EQ(r.line->args.size(), 6u);
  EXPECT_EQ(r.line->args[0].kind, Arg::Kind::Text);
  EXPECT_EQ(r.line->args[0].text, u"Текст \"в кавычках\"");
  EXPECT_EQ(r.line->args[1].text, u"");
  EXPECT_EQ(r.line->args[2].i, -7);
  EXPECT_DOUBLE_EQ(r.line->args[3].d, 2.5);
  EXPECT_TRUE(r.line->args[4].b);
  EXPECT_EQ(r.line->args[5].kind, Arg::Kind::Bool);
  EXPECT_FALSE(r.line->args[5].b);
}

TEST(LinuxScriptLines, BlankLinesAndErrors) {
  struct Case {
    const char16_t* text;
    bool line;
    bool error;
  } cases[] = {
      {u"", false, false},
      {u"  \t ", false, false},
      {u"# comment", false, false},
      {u"set ПоказыватьМеню Истина", true, false},
      {u"SetHint \"unclosed", false, true},
      {u"SetHint \"C:\\Temp\\\"", true, false},  // the backslash does not take the quote
      {u"SetHint bare", false, true},
      {u"SetMainTimer 99999999999", false, true},
      {u"SetMainTimer 99999999999999999999999", false, true},
      {u"get", false, true},
      {u"wait 10", true, false},
  };
  for (const auto& c : cases) {
    auto r = ParseScriptLineOf<Arg>(c.text, 1);
    EXPECT_EQ(r.line.has_value(), c.line) << ToUtf8(c.text);
    EXPECT_EQ(!r.error.empty(), c.error) << ToUtf8(c.text);
  }
}

}  // namespace
