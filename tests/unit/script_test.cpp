// The runner's script lines: verbs, arguments of every kind, and errors.
#include <gtest/gtest.h>

#include "Script.h"

using notilka::host::Arg;
using notilka::host::ParseScriptLine;

namespace {

TEST(ScriptLines, ParseArgumentsOfEveryKind) {
  auto r = ParseScriptLine(L"  Баллун \"Текст \"\"в кавычках\"\"\" \"\" -7 2.5 true ложь  # note", 3);
  ASSERT_TRUE(r.error.empty());
  ASSERT_TRUE(r.line.has_value());
  EXPECT_EQ(r.line->number, 3);
  EXPECT_EQ(r.line->verb, L"Баллун");
  ASSERT_EQ(r.line->args.size(), 6u);
  EXPECT_EQ(r.line->args[0].kind, Arg::Kind::Text);
  EXPECT_EQ(r.line->args[0].text, L"Текст \"в кавычках\"");
  EXPECT_EQ(r.line->args[1].text, L"");
  EXPECT_EQ(r.line->args[2].kind, Arg::Kind::Int);
  EXPECT_EQ(r.line->args[2].i, -7);
  EXPECT_EQ(r.line->args[3].kind, Arg::Kind::Double);
  EXPECT_DOUBLE_EQ(r.line->args[3].d, 2.5);
  EXPECT_EQ(r.line->args[4].kind, Arg::Kind::Bool);
  EXPECT_TRUE(r.line->args[4].b);
  EXPECT_FALSE(r.line->args[5].b);
}

TEST(ScriptLines, PropertyNamesAreTakenAsWritten) {
  auto r = ParseScriptLine(L"set ПоказыватьМеню false", 1);
  ASSERT_TRUE(r.line.has_value());
  ASSERT_EQ(r.line->words.size(), 2u);
  EXPECT_EQ(r.line->words[0], L"ПоказыватьМеню");
  ASSERT_EQ(r.line->args.size(), 1u);
  EXPECT_FALSE(r.line->args[0].b);
}

TEST(ScriptLines, BlankLinesAndErrors) {
  struct Case {
    const wchar_t* text;
    bool line;
    bool error;
  } cases[] = {
      {L"", false, false},
      {L"   ", false, false},
      {L"# comment", false, false},
      {L"SetHint \"unclosed", false, true},
      {L"SetHint \"C:\\Temp\\\"\"", false, true},  // "" inside, then no closing quote
      {L"SetHint \"C:\\Temp\\\"", true, false},     // the backslash does not take the quote
      {L"SetHint bare", false, true},
      {L"SetMainTimer 99999999999", false, true},
      {L"SetMainTimer 99999999999999999999999", false, true},  // beyond 64 bits as well
      {L"get", false, true},
      {L"wait 10", true, false},
  };
  for (const auto& c : cases) {
    auto r = ParseScriptLine(c.text, 1);
    EXPECT_EQ(r.line.has_value(), c.line) << c.text;
    EXPECT_EQ(!r.error.empty(), c.error) << c.text;
  }
}

}  // namespace
