// notilka-host run as a user runs it, with a script file: the texts of a
// script as the add-in receives them, bad lines reported with their number,
// and the reasons the add-in gives for a property write.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "HostEmulator.h"
#include "runner/host_process.h"
#include "support.h"

using notilka::host::FromUtf8;
using notilka::host::ToUtf8;
using notilka::test::HostRun;
using notilka::test::RunHostScript;

namespace {

std::string Units(const std::wstring& text) {
  std::string out;
  char buf[8];
  for (wchar_t c : text) {
    std::snprintf(buf, sizeof buf, "%04X ", static_cast<unsigned>(c));
    out += buf;
  }
  return out.empty() ? "(none)" : out;
}

// The first parameter of the probe's echo, "tag=22 int=0 bool=0 text=...",
// from the event line the runner printed; the other parameters, filled from
// the defaults, follow after ";tag=".
struct Echoed {
  bool found = false;
  std::string tag;
  std::wstring text;
};

Echoed FirstParameter(const std::string& event) {
  Echoed e;
  const std::string head = "event PROBE ECHO \"";
  if (event.rfind(head, 0) != 0) return e;
  std::string first = event.substr(head.size());
  const std::size_t next = first.find(";tag=");
  if (next == std::string::npos) return e;
  first.resize(next);
  const std::size_t text = first.find(" text=");
  if (text == std::string::npos) return e;
  e.found = true;
  e.tag = first.substr(0, first.find(' '));
  e.text = FromUtf8(first.substr(text + 6));
  return e;
}

TEST(RunnerTexts, ReachTheAddinReadAsIn1CScripts) {
  struct Case {
    const char* line;       // as written in the script, UTF-8
    const wchar_t* units;   // what the add-in receives; null: a bad line
  } cases[] = {
      {R"(Echo "C:\Temp\new")", L"C:\\Temp\\new"},
      {R"(Echo "Нажмите ""Да"" или ""Нет""")", L"Нажмите \"Да\" или \"Нет\""},
      {R"(Echo "")", L""},
      {R"(Echo """")", L"\""},
      {R"(Echo "C:\Temp\")", L"C:\\Temp\\"},
      {R"(Echo "\\server\share\n\t")", L"\\\\server\\share\\n\\t"},
      {R"(Echo "# no comment" # a comment)", L"# no comment"},
      {"Echo \"\xF0\x9F\x98\x80 \xD0\xB9\"", L"\xD83D\xDE00 \x0439"},  // a pair and one unit
      {R"(Echo "C:\Temp\new)", nullptr},
      {R"(Echo "say ""hi"")", nullptr},
      {R"(Echo "after the bad lines")", L"after the bad lines"},
  };
  // The probe leaves the host's event queue one deep: each event is
  // delivered before the next call.
  std::string script;
  for (const Case& c : cases) script += std::string(c.line) + "\nwait 30\n";
  const HostRun run =
      RunHostScript(script, L"--dll \"" + notilka::test::AddinPath(L"BridgeProbe.dll") + L"\"");

  // A bad line is reported with its number and the run goes on; the exit
  // code then tells that the script had one.
  EXPECT_EQ(run.exitCode, 1u) << run.out << run.err;
  std::vector<std::string> expectedErrors;
  std::vector<const Case*> called;
  int number = -1;
  for (const Case& c : cases) {
    number += 2;
    if (!c.units) {
      expectedErrors.push_back("line " + std::to_string(number) + ": ");
    } else {
      called.push_back(&c);
    }
  }
  const auto errors = run.Errors();
  ASSERT_EQ(errors.size(), expectedErrors.size()) << run.err;
  for (std::size_t i = 0; i < errors.size(); ++i) {
    EXPECT_EQ(errors[i].rfind(expectedErrors[i], 0), 0u) << errors[i];
    EXPECT_NE(errors[i].find("not closed"), std::string::npos) << errors[i];
  }

  const auto events = run.Events();
  ASSERT_EQ(events.size(), called.size()) << run.out;
  for (std::size_t i = 0; i < events.size(); ++i) {
    SCOPED_TRACE(called[i]->line);
    const Echoed e = FirstParameter(events[i]);
    ASSERT_TRUE(e.found) << events[i];
    EXPECT_EQ(e.tag, "tag=22") << "a text record";
    EXPECT_EQ(Units(e.text), Units(called[i]->units));
  }
}

// The kept lines of the run: results and reasons, without the time.
std::vector<std::string> ResultsAndReasons(const std::string& out) {
  std::vector<std::string> kept;
  std::size_t from = 0;
  while (from < out.size()) {
    std::size_t end = out.find('\n', from);
    if (end == std::string::npos) end = out.size();
    std::string line = out.substr(from, end - from);
    if (!line.empty() && line[0] == '[') line.erase(0, line.find(']') + 1);
    line.erase(0, line.find_first_not_of(' '));
    if (line.rfind("-> ", 0) == 0 || line.rfind("reason ", 0) == 0) kept.push_back(line);
    from = end + 1;
  }
  return kept;
}

TEST(RunnerProperties, AWriteShowsTheReasonTheAddinGave) {
  // A text for the boolean property: the add-in takes it as false and tells
  // the host so; a write of the right kind tells nothing.
  const HostRun run = RunHostScript(
      "set ПоказыватьМеню \"да\"\n"
      "set ПоказыватьМеню true\n"
      "get ПоказыватьМеню\n");
  EXPECT_EQ(run.exitCode, 0u) << run.out << run.err;
  EXPECT_TRUE(run.err.empty()) << run.err;
  const auto kept = ResultsAndReasons(run.out);
  ASSERT_EQ(kept.size(), 3u) << run.out;
  EXPECT_EQ(kept[0], "-> true");
  EXPECT_EQ(kept[1].rfind("reason 1002 NOTILKA: ", 0), 0u) << kept[1];
  EXPECT_GT(kept[1].size(), std::string("reason 1002 NOTILKA: ").size()) << kept[1];
  EXPECT_EQ(kept[2], "-> true");
  EXPECT_NE(run.out.find("ПоказыватьМеню = true"), std::string::npos) << run.out;
}

}  // namespace
