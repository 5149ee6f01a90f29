// The alert's rules over the facts its window reports: each scenario is a
// row of facts with the notices and effects that must answer them, and the
// end interval and cursor flag they leave.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "alerts/AlertLogic.h"

using namespace notilka::alerts;
using notilka::platform::TAlertAction;
using notilka::platform::TAlertFact;
using notilka::platform::TAlertFactReport;

namespace {

// Appended piece by piece: GCC 12 reports a false overlap (-Wrestrict) inside
// libstdc++ for a literal + std::to_string(...).
std::string Describe(const TStyleEffects& effects) {
  std::string out;
  for (const TStyleEffect& e : effects) {
    if (!out.empty()) out += ' ';
    switch (e.Kind) {
      case sekStopTimer: out += "stop"; break;
      case sekStartTimer: out += "start "; out += std::to_string(e.Interval); break;
      case sekShowWindow: out += "show"; break;
      case sekCloseWindow: out += "close"; break;
      case sekApplyAlpha: out += 'a'; out += std::to_string(e.Alpha); break;
      case sekApplyGrowth:
        out += 'g';
        out += std::to_string(static_cast<int>(e.Percentage));
        break;
    }
  }
  return out;
}

// "entered" before the effects' description for an entered notice, "left"
// for a left notice.
std::string Describe(const TAlertAnswer& answer) {
  std::string out;
  if (answer.NotifyLeft) out = "left";
  const std::string effects = Describe(answer.Effects);
  if (!effects.empty()) out += (out.empty() ? "" : " ") + effects;
  if (answer.NotifyEntered) out += out.empty() ? "entered" : " entered";
  return out;
}

enum Kind {
  kEntered,
  kLeftOut,       // a leave report, the cursor outside
  kLeftInBounds,  // a leave report, the cursor over one of the window's controls
  kTickIn,
  kTickOut,
  kDrag,
  kBegin,       // an action begins
  kEnd,         // ... and completes
  kEndFailed,   // ... and fails
  kShowStep,
  kClosed,
  kStyleTicks,  // `arg` ticks of the style's step timer, effects joined by " | "
  kDisplay,     // DisplayDuration := arg
};

struct Row {
  Kind kind;
  const char* answer;
  std::uint32_t endInterval;  // after the row
  bool cursorInside;          // after the row
  std::uint32_t arg = 0;
  bool showing = true;  // the window is visible (for kEnd)
};

struct Scenario {
  const char* name;
  std::vector<Row> rows;
};

void PrintTo(const Scenario& s, std::ostream* os) { *os << s.name; }

class AlertRulesTest : public testing::TestWithParam<Scenario> {};

TEST_P(AlertRulesTest, Runs) {
  auto style = CreateStyleHandler(asFade);
  ASSERT_NE(style, nullptr);
  style->SetStartSteps(1);
  TAlertRules rules;
  int index = 0;
  for (const Row& row : GetParam().rows) {
    TAlertFactReport fact;
    std::string got;
    bool reported = true;
    switch (row.kind) {
      case kEntered: fact.Fact = TAlertFact::CursorEntered; break;
      case kLeftOut: fact.Fact = TAlertFact::CursorLeft; break;
      case kLeftInBounds:
        fact.Fact = TAlertFact::CursorLeft;
        fact.CursorInBounds = true;
        break;
      case kTickIn:
        fact.Fact = TAlertFact::TrackingTick;
        fact.CursorInBounds = true;
        break;
      case kTickOut: fact.Fact = TAlertFact::TrackingTick; break;
      case kDrag: fact.Fact = TAlertFact::DragStarted; break;
      case kBegin:
        fact.Fact = TAlertFact::ActionBegun;
        fact.Action = TAlertAction::DropDown;
        break;
      case kEnd:
      case kEndFailed:
        fact.Fact = TAlertFact::ActionEnded;
        fact.Action = TAlertAction::DropDown;
        fact.Completed = row.kind == kEnd;
        break;
      case kShowStep: fact.Fact = TAlertFact::ShowStep; break;
      case kClosed:
        rules.Closed();
        reported = false;
        break;
      case kStyleTicks:
        for (std::uint32_t i = 0; i < row.arg; ++i) got += (i ? " | " : "") + Describe(style->Tick());
        reported = false;
        break;
      case kDisplay:
        style->SetDisplayDuration(row.arg);
        reported = false;
        break;
    }
    if (reported) got = Describe(rules.Report(fact, *style, row.showing));
    EXPECT_EQ(got, row.answer) << "row " << index;
    EXPECT_EQ(style->EndInterval(), row.endInterval) << "row " << index;
    EXPECT_EQ(rules.Cursor().CursorInside(), row.cursorInside) << "row " << index;
    ++index;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, AlertRulesTest,
    testing::Values(
        Scenario{"ShowStepStopsThenStarts",
                 {{kShowStep, "stop a255 stop a0 show start 25", 50, false},
                  {kStyleTicks, "a0 stop a255 stop start 1400", 50, false, 1},
                  // a show step during the start phase: StopAnimation does nothing
                  {kShowStep, "stop a0 show start 25", 50, false}}},
        Scenario{"EnteredGivesItsNoticeOnce",
                 {{kShowStep, "stop a255 stop a0 show start 25", 50, false},
                  {kEntered, "entered", 50, true},
                  {kEntered, "", 50, true},
                  {kLeftInBounds, "", 50, true},
                  {kEntered, "", 50, true},
                  {kLeftOut, "left", 50, false},  // the start phase runs: no end phase
                  {kEntered, "entered", 50, true}}},
        Scenario{"LeavingAfterTheDisplayStartsTheEndPhase",
                 {{kShowStep, "stop a255 stop a0 show start 25", 50, false},
                  {kEntered, "entered", 50, true},
                  {kStyleTicks, "a0 stop a255 stop start 1400 | stop", 50, true, 2},
                  {kTickIn, "", 50, true},
                  {kLeftOut, "left stop a255 start 50", 50, false},
                  {kLeftOut, "", 50, false}}},
        Scenario{"ATickLeavesInPlaceOfALostLeaveReport",
                 {{kShowStep, "stop a255 stop a0 show start 25", 50, false},
                  {kStyleTicks, "a0 stop a255 stop start 1400 | stop", 50, false, 2},
                  {kEntered, "stop a255 entered", 50, true},
                  {kTickOut, "left stop a255 start 50", 50, false},
                  {kTickOut, "", 50, false}}},
        Scenario{"TheTickAloneFollowsTheCursorWithoutNotices",
                 {{kShowStep, "stop a255 stop a0 show start 25", 50, false},
                  {kStyleTicks, "a0 stop a255 stop start 1400 | stop", 50, false, 2},
                  {kTickIn, "", 50, true},
                  {kLeftOut, "", 50, true},  // no entered notice was given
                  {kTickOut, "stop a255 start 50", 50, false}}},
        Scenario{"AnActionHoldsTheEndIntervalAtZero",
                 {{kShowStep, "stop a255 stop a0 show start 25", 50, false},
                  {kStyleTicks, "a0 stop a255 stop start 1400 | stop", 50, false, 2},
                  {kBegin, "", 0, false},
                  // the tick starts an end phase that stands still
                  {kTickOut, "stop a255 start 0", 0, false},
                  {kStyleTicks, " | ", 0, false, 2},
                  {kEnd, "stop a255 start 50", 50, false},
                  {kStyleTicks, "a230", 50, false, 1}}},
        Scenario{"NestedActionsGiveTheIntervalBackAtTheOutermostEnd",
                 {{kBegin, "", 0, false},
                  {kBegin, "", 0, false},
                  {kEnd, "stop a255 start 0", 0, false},
                  {kEnd, "stop a255 start 50", 50, false},
                  {kEnd, "", 50, false}}},  // no action open: nothing
        Scenario{"NoEndPhaseAfterAnActionThatFailedClosedOrLeftTheCursorInside",
                 {{kBegin, "", 0, false},
                  {kEndFailed, "", 50, false},
                  {kBegin, "", 0, false},
                  {kEnd, "", 50, false, 0, false},  // the action closed the window
                  {kEntered, "stop a255 entered", 50, true},
                  {kBegin, "", 0, true},
                  {kEnd, "", 50, true}}},
        Scenario{"DragStopsTheAnimationAndClosingForgetsTheCursor",
                 {{kShowStep, "stop a255 stop a0 show start 25", 50, false},
                  {kDrag, "", 50, false},  // the start phase runs on
                  {kStyleTicks, "a0 stop a255 stop start 1400 | stop", 50, false, 2},
                  {kTickOut, "stop a255 start 50", 50, false},
                  {kStyleTicks, "a230", 50, false, 1},
                  {kDrag, "stop a255", 50, false},
                  {kEntered, "stop a255 entered", 50, true},
                  {kClosed, "", 50, false},
                  {kEntered, "stop a255 entered", 50, true}}}));

}  // namespace
