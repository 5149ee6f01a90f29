// Display styles: step arithmetic, the region of the centre grow, and the
// phase machine as the alert window drives it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "alerts/DesktopAlert.h"

using namespace notilka::alerts;

namespace {

// "stop", "start 25", "show", "close", "a<alpha>", "g<percent>", space-separated.
std::string Describe(const TStyleEffects& effects) {
  std::string out;
  for (const TStyleEffect& e : effects) {
    if (!out.empty()) out += ' ';
    char buffer[40];
    switch (e.Kind) {
      case sekStopTimer:
        out += "stop";
        break;
      case sekStartTimer:
        out += "start ";
        out += std::to_string(e.Interval);
        break;
      case sekShowWindow:
        out += "show";
        break;
      case sekCloseWindow:
        out += "close";
        break;
      case sekApplyAlpha:
        out += 'a';
        out += std::to_string(e.Alpha);
        break;
      case sekApplyGrowth:
        std::snprintf(buffer, sizeof buffer, "g%.10g", e.Percentage);
        out += buffer;
        break;
    }
  }
  return out;
}

std::string Describe(const TAlertCursorTracking::TAnswer& answer) {
  const std::string effects = Describe(answer.Effects);
  if (!answer.Notify) return effects;
  return effects.empty() ? "notify" : "notify " + effects;
}

// ---- Arithmetic ----------------------------------------------------------------

struct RegionCase {
  std::int32_t width, height;
  double percentage;
  TRect expected;
};

void PrintTo(const RegionCase& c, std::ostream* os) {
  *os << c.width << " x " << c.height << " at " << c.percentage;
}

class CenterGrowRegionTest : public testing::TestWithParam<RegionCase> {};

TEST_P(CenterGrowRegionTest, RoundsHalfToEvenAndCentres) {
  const RegionCase& c = GetParam();
  EXPECT_EQ(CenterGrowRegion(c.width, c.height, c.percentage), c.expected)
      << c.width << " x " << c.height << " at " << c.percentage;
}

INSTANTIATE_TEST_SUITE_P(
    Table, CenterGrowRegionTest,
    testing::Values(
        // w = 164.5 goes to 164 (even), h = 38
        RegionCase{329, 76, 50, {82, 19, 246, 57}},
        RegionCase{329, 76, 0, {164, 38, 164, 38}},     // empty: nothing visible
        RegionCase{329, 76, 100, {0, 0, 329, 76}},      // the whole window
        RegionCase{329, 76, 10, {148, 34, 181, 42}},    // 32.9 -> 33, 7.6 -> 8
        RegionCase{3, 5, 50, {0, 1, 2, 3}},             // 1.5 -> 2, 2.5 -> 2
        RegionCase{7, 1, 50, {1, 0, 5, 0}},             // 3.5 -> 4, 0.5 -> 0
        RegionCase{350, 108, 90, {17, 5, 332, 102}},    // 315, 97.2 -> 97
        RegionCase{0, 0, 50, {0, 0, 0, 0}}));

struct ClampCase {
  double written;
  double stored;
};

class GrowthClampTest : public testing::TestWithParam<ClampCase> {};

TEST_P(GrowthClampTest, SettersHoldZeroToHundred) {
  const ClampCase& c = GetParam();
  TCenterGrowAlertStyleHandler h;
  h.SetMinGrowthPercentage(c.written);
  h.SetMaxGrowthPercentage(c.written);
  EXPECT_EQ(h.MinGrowthPercentage(), c.stored) << c.written;
  EXPECT_EQ(h.MaxGrowthPercentage(), c.stored) << c.written;
}

INSTANTIATE_TEST_SUITE_P(
    Table, GrowthClampTest,
    testing::Values(ClampCase{-5, 0}, ClampCase{250, 100}, ClampCase{0, 0}, ClampCase{100, 100},
                    ClampCase{37.25, 37.25}, ClampCase{100.0000001, 100},
                    ClampCase{std::numeric_limits<double>::quiet_NaN(), 0},
                    ClampCase{-std::numeric_limits<double>::infinity(), 0},
                    ClampCase{std::numeric_limits<double>::infinity(), 100}));

struct RampCase {
  std::uint8_t min, max;
  std::uint32_t steps;
};

class FadeRampTest : public testing::TestWithParam<RampCase> {};

// For min <= max every step lies between them, the start ramp rises and the
// end ramp falls, and the ends meet min and max exactly.
TEST_P(FadeRampTest, StaysBetweenMinAndMax) {
  const RampCase& c = GetParam();
  std::vector<std::uint32_t> ks;
  const std::uint32_t stride = c.steps > 1000 ? c.steps / 1000 : 1;
  for (std::uint64_t k = 0; k < c.steps; k += stride) ks.push_back(static_cast<std::uint32_t>(k));
  ks.push_back(c.steps);
  int previousStart = -1, previousEnd = 256;
  for (const std::uint32_t k : ks) {
    const int start = FadeStartAlpha(c.min, c.max, k, c.steps);
    const int end = FadeEndAlpha(c.min, c.max, k, c.steps);
    ASSERT_TRUE(start >= c.min && start <= c.max) << "k " << k << ": " << start;
    ASSERT_TRUE(end >= c.min && end <= c.max) << "k " << k << ": " << end;
    ASSERT_GE(start, previousStart) << "k " << k;
    ASSERT_LE(end, previousEnd) << "k " << k;
    previousStart = start;
    previousEnd = end;
  }
  EXPECT_EQ(FadeStartAlpha(c.min, c.max, 0, c.steps), c.min);
  EXPECT_EQ(FadeEndAlpha(c.min, c.max, c.steps, c.steps), c.min);
  EXPECT_EQ(FadeEndAlpha(c.min, c.max, 0, c.steps), c.max);
}

INSTANTIATE_TEST_SUITE_P(Table, FadeRampTest,
                         testing::Values(RampCase{0, 255, 10}, RampCase{0, 255, 1},
                                         RampCase{0, 255, 3}, RampCase{17, 200, 7},
                                         RampCase{100, 101, 10}, RampCase{80, 80, 4},
                                         RampCase{0, 255, 1000000}, RampCase{255, 255, 2}));

TEST(FadeArithmetic, MinAboveMaxStaysWithinAByte) {
  // 10 + (5 - 10) * 3 div 4 in 32-bit unsigned arithmetic, modulo 256.
  EXPECT_EQ(FadeStartAlpha(10, 5, 3, 4),
            static_cast<std::uint8_t>(10u + (5u - 10u) * 3u / 4u));
}

// ---- Handlers --------------------------------------------------------------------

TEST(StyleHandler, CreateGivesEachStyleWithItsDefaults) {
  for (TAlertStyle style : {asFade, asCenterGrow}) {
    const auto h = CreateStyleHandler(style);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->Style(), style);
    EXPECT_EQ(h->StartInterval(), 25u);
    EXPECT_EQ(h->StartSteps(), 10u);
    EXPECT_EQ(h->EndInterval(), 50u);
    EXPECT_EQ(h->EndSteps(), 10u);
    EXPECT_EQ(h->DisplayDuration(), 1400u);
    EXPECT_EQ(h->Phase(), spIdle);
    EXPECT_FALSE(h->PhaseRunning());
  }
  const TFadeAlertStyleHandler fade;
  EXPECT_EQ(fade.MinAlphaBlendValue(), 0);
  EXPECT_EQ(fade.MaxAlphaBlendValue(), 255);
  const TCenterGrowAlertStyleHandler grow;
  EXPECT_EQ(grow.MinGrowthPercentage(), 0);
  EXPECT_EQ(grow.MaxGrowthPercentage(), 100);
  EXPECT_EQ(CreateStyleHandler(static_cast<TAlertStyle>(2)), nullptr);
}

TEST(StyleHandler, StepSettersStoreOneForZeroAndNoSetterTouchesTheTimer) {
  TFadeAlertStyleHandler h;
  h.SetStartSteps(0);
  h.SetEndSteps(0);
  EXPECT_EQ(h.StartSteps(), 1u);
  EXPECT_EQ(h.EndSteps(), 1u);
  h.SetStartInterval(0);
  h.SetDisplayDuration(0);
  EXPECT_EQ(h.StartInterval(), 0u);
  EXPECT_EQ(h.DisplayDuration(), 0u);
  h.SetStartSteps(0xFFFFFFFFu);
  EXPECT_EQ(h.StartSteps(), 0xFFFFFFFFu);

  h.RunEndPhase();
  h.SetEndInterval(80);
  EXPECT_EQ(h.TimerInterval(), 50u);
  EXPECT_EQ(Describe(h.Tick()), "stop a0 close a0");  // one end step, at interval 50
  EXPECT_EQ(Describe(h.RunEndPhase()), "stop a255 start 80");
}

// ---- Phase machine, driven as the alert window drives it ---------------------------

enum Act {
  kStart,           // RunStartPhase
  kEnd,             // RunEndPhase
  kStop,            // StopAnimation
  kTick,            // `arg` timer ticks; their effects joined by " | "
  kEnter,           // the cursor enters the window
  kLeave,           // the cursor leaves the window's bounds
  kLeaveOnControl,  // a leave message while the cursor is still within bounds
  kTrackIn,         // tracking tick, cursor within bounds
  kTrackOut,        // tracking tick, cursor outside
  kSetDisplay,      // DisplayDuration := arg
  kSetStartSteps,
  kSetEndSteps,
  kSetEndInterval,
  kSetMin,          // MinAlphaBlendValue or MinGrowthPercentage := arg
  kSetMax,
};

struct Step {
  Act act;
  std::uint32_t arg;
  const char* effects;  // Describe(); a cursor fact that gives its notice starts with "notify"
  TAlertStylePhase phase;
  bool running;
};

struct Scenario {
  const char* name;
  TAlertStyle style;
  std::vector<Step> steps;
};

void PrintTo(const Scenario& s, std::ostream* os) { *os << s.name; }

class StyleScenarioTest : public testing::TestWithParam<Scenario> {};

TEST_P(StyleScenarioTest, Runs) {
  const Scenario& s = GetParam();
  const auto handler = CreateStyleHandler(s.style);
  ASSERT_NE(handler, nullptr);
  TCustomDesktopAlertStyleHandler& h = *handler;
  TAlertCursorTracking cursor;
  int index = 0;
  for (const Step& step : s.steps) {
    std::string got;
    switch (step.act) {
      case kStart: got = Describe(h.RunStartPhase()); break;
      case kEnd: got = Describe(h.RunEndPhase()); break;
      case kStop: got = Describe(h.StopAnimation()); break;
      case kTick:
        for (std::uint32_t i = 0; i < step.arg; ++i) {
          if (i > 0) got += " | ";
          got += Describe(h.Tick());
        }
        break;
      case kEnter: got = Describe(cursor.Entered(h)); break;
      case kLeave:
      case kLeaveOnControl: got = Describe(cursor.Left(h, step.act == kLeaveOnControl)); break;
      case kTrackIn: got = Describe(cursor.Track(h, true)); break;
      case kTrackOut: got = Describe(cursor.Track(h, false)); break;
      case kSetDisplay: h.SetDisplayDuration(step.arg); break;
      case kSetStartSteps: h.SetStartSteps(step.arg); break;
      case kSetEndSteps: h.SetEndSteps(step.arg); break;
      case kSetEndInterval: h.SetEndInterval(step.arg); break;
      case kSetMin:
      case kSetMax:
        if (auto* fade = dynamic_cast<TFadeAlertStyleHandler*>(&h)) {
          step.act == kSetMin ? fade->SetMinAlphaBlendValue(static_cast<std::uint8_t>(step.arg))
                              : fade->SetMaxAlphaBlendValue(static_cast<std::uint8_t>(step.arg));
        } else if (auto* grow = dynamic_cast<TCenterGrowAlertStyleHandler*>(&h)) {
          step.act == kSetMin ? grow->SetMinGrowthPercentage(step.arg)
                              : grow->SetMaxGrowthPercentage(step.arg);
        }
        break;
    }
    EXPECT_EQ(got, step.effects) << "step " << index;
    EXPECT_EQ(h.Phase(), step.phase) << "step " << index;
    EXPECT_EQ(h.PhaseRunning(), step.running) << "step " << index;
    ++index;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, StyleScenarioTest,
    testing::Values(
        Scenario{"FadeDefaults", asFade,
                 {{kStart, 0, "stop a0 show start 25", spStart, true},
                  {kTick, 9, "a0 | a25 | a51 | a76 | a102 | a127 | a153 | a178 | a204", spStart,
                   true},
                  {kTick, 1, "a229 stop a255 stop start 1400", spDisplay, true},
                  {kTick, 1, "stop", spIdle, false},
                  {kEnd, 0, "stop a255 start 50", spEnd, true},
                  {kTick, 9, "a230 | a204 | a179 | a153 | a128 | a102 | a77 | a51 | a26", spEnd,
                   true},
                  // the last frame closes, then the tick's own opacity, Min again
                  {kTick, 1, "stop a0 close a0", spEnd, false},
                  {kTick, 1, "", spEnd, false}}},
        Scenario{"CenterGrowDefaults", asCenterGrow,
                 {{kStart, 0, "stop g0 show start 25", spStart, true},
                  {kTick, 9, "g0 | g10 | g20 | g30 | g40 | g50 | g60 | g70 | g80", spStart, true},
                  {kTick, 1, "g90 stop g100 stop start 1400", spDisplay, true},
                  {kTick, 1, "stop", spIdle, false},
                  {kEnd, 0, "stop g100 start 50", spEnd, true},
                  {kTick, 9, "g90 | g80 | g70 | g60 | g50 | g40 | g30 | g20 | g10", spEnd, true},
                  {kTick, 1, "stop g0 close g0", spEnd, false}}},
        Scenario{"FadeOwnRange", asFade,
                 {{kSetMin, 40, "", spIdle, false},
                  {kSetMax, 200, "", spIdle, false},
                  {kSetStartSteps, 4, "", spIdle, false},
                  {kSetEndSteps, 3, "", spIdle, false},
                  {kStart, 0, "stop a40 show start 25", spStart, true},
                  {kTick, 4, "a40 | a80 | a120 | a160 stop a200 stop start 1400", spDisplay, true},
                  {kEnd, 0, "stop a200 start 50", spEnd, true},
                  // 200 - 160 k div 3
                  {kTick, 3, "a147 | a94 | stop a40 close a40", spEnd, false}}},
        Scenario{"CenterGrowOwnRange", asCenterGrow,
                 {{kSetMin, 20, "", spIdle, false},
                  {kSetMax, 80, "", spIdle, false},
                  {kSetStartSteps, 3, "", spIdle, false},
                  {kStart, 0, "stop g20 show start 25", spStart, true},
                  {kTick, 3, "g20 | g40 | g60 stop g80 stop start 1400", spDisplay, true},
                  {kStop, 0, "", spDisplay, true},
                  {kTick, 1, "stop", spIdle, false},
                  {kStop, 0, "stop g80", spIdle, false}}},
        Scenario{"OneStartStep", asFade,
                 {{kSetStartSteps, 0, "", spIdle, false},  // stored as 1
                  {kStart, 0, "stop a0 show start 25", spStart, true},
                  {kTick, 1, "a0 stop a255 stop start 1400", spDisplay, true}}},
        Scenario{"NoDisplayPeriod", asFade,
                 {{kSetDisplay, 0, "", spIdle, false},
                  {kSetStartSteps, 2, "", spIdle, false},
                  {kStart, 0, "stop a0 show start 25", spStart, true},
                  {kTick, 2, "a0 | a127 stop a255", spStart, false},
                  {kTrackOut, 0, "", spStart, false},
                  {kEnter, 0, "notify", spStart, false},
                  {kLeave, 0, "notify", spStart, false},
                  {kTrackOut, 0, "", spStart, false}}},
        Scenario{"DisplayEndsWhileCursorInside", asFade,
                 {{kSetStartSteps, 1, "", spIdle, false},
                  {kStart, 0, "stop a0 show start 25", spStart, true},
                  {kEnter, 0, "notify", spStart, true},
                  {kTick, 1, "a0 stop a255 stop start 1400", spDisplay, true},
                  {kTrackIn, 0, "", spDisplay, true},
                  {kTick, 1, "stop", spIdle, false},
                  {kTrackIn, 0, "", spIdle, false},
                  {kLeaveOnControl, 0, "", spIdle, false},
                  {kLeave, 0, "notify stop a255 start 50", spEnd, true},
                  {kLeave, 0, "", spEnd, true}}},  // flag already clear
        Scenario{"CursorEntersEndPhaseAtStepSix", asFade,
                 {{kEnd, 0, "stop a255 start 50", spEnd, true},
                  {kTick, 6, "a230 | a204 | a179 | a153 | a128 | a102", spEnd, true},
                  {kEnter, 0, "notify stop a255", spEnd, false},
                  {kTick, 1, "", spEnd, false},
                  {kTrackIn, 0, "", spEnd, false},
                  {kLeave, 0, "notify stop a255 start 50", spEnd, true},
                  {kTick, 10,
                   "a230 | a204 | a179 | a153 | a128 | a102 | a77 | a51 | a26 | stop a0 close a0",
                   spEnd, false}}},
        Scenario{"CursorEntersEndPhaseCenterGrow", asCenterGrow,
                 {{kEnd, 0, "stop g100 start 50", spEnd, true},
                  {kTick, 6, "g90 | g80 | g70 | g60 | g50 | g40", spEnd, true},
                  {kEnter, 0, "notify stop g100", spEnd, false},
                  {kTrackOut, 0, "notify stop g100 start 50", spEnd, true},  // the lost leave report
                  {kTick, 1, "g90", spEnd, true}}},
        Scenario{"CursorEntersStartPhase", asFade,
                 {{kStart, 0, "stop a0 show start 25", spStart, true},
                  {kTick, 3, "a0 | a25 | a51", spStart, true},
                  {kEnter, 0, "notify", spStart, true},
                  {kTick, 7, "a76 | a102 | a127 | a153 | a178 | a204 | a229 stop a255 stop start 1400",
                   spDisplay, true},
                  {kLeave, 0, "notify", spDisplay, true},
                  {kTrackOut, 0, "", spDisplay, true}}},
        Scenario{"TrackingStartsEndPhaseOnlyOutside", asFade,
                 {{kSetStartSteps, 1, "", spIdle, false},
                  {kStart, 0, "stop a0 show start 25", spStart, true},
                  {kTick, 2, "a0 stop a255 stop start 1400 | stop", spIdle, false},
                  {kTrackIn, 0, "", spIdle, false},
                  {kTrackOut, 0, "stop a255 start 50", spEnd, true},
                  {kTrackOut, 0, "", spEnd, true}}},
        Scenario{"EndPhaseWithIntervalZeroStandsStill", asFade,
                 {{kSetEndInterval, 0, "", spIdle, false},
                  {kEnd, 0, "stop a255 start 0", spEnd, true},
                  {kTick, 3, " |  | ", spEnd, true},
                  {kTrackOut, 0, "", spEnd, true},
                  {kSetEndInterval, 50, "", spEnd, true},
                  {kEnd, 0, "stop a255 start 50", spEnd, true},
                  {kTick, 1, "a230", spEnd, true}}},
        Scenario{"StopAnimationByPhase", asFade,
                 {{kStop, 0, "stop a255", spIdle, false},  // fresh: the full look
                  {kStart, 0, "stop a0 show start 25", spStart, true},
                  {kStop, 0, "", spStart, true},
                  {kEnd, 0, "stop a255 start 50", spEnd, true},
                  {kTick, 2, "a230 | a204", spEnd, true},
                  {kStop, 0, "stop a255", spEnd, false},
                  {kTick, 1, "", spEnd, false}}},
        Scenario{"StartReplacesEndPhase", asCenterGrow,
                 {{kEnd, 0, "stop g100 start 50", spEnd, true},
                  {kTick, 3, "g90 | g80 | g70", spEnd, true},
                  {kStart, 0, "stop g0 show start 25", spStart, true},
                  {kTick, 1, "g0", spStart, true}}}),
    [](const testing::TestParamInfo<Scenario>& info) { return std::string(info.param.name); });

}  // namespace
