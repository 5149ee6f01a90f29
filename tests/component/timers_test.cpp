// The main and back timers and the blocking delay, against their intervals
// with loose bounds.
#include "support.h"

using namespace notilka;
using notilka::host::Arg;
using notilka::host::Host;
using notilka::host::NowMs;
using notilka::test::NotilkaTest;

namespace {

TEST_F(NotilkaTest, MainTimerTicksUntilKilled) {
  const double start = NowMs();
  ASSERT_TRUE(Call(L"SetMainTimer", {Arg::Int(200)}).ok);
  Host::Pump(1100);
  auto ticks = Events(L"MAIN_TIMER_EVENT");
  EXPECT_GE(ticks.size(), 3u);
  EXPECT_LE(ticks.size(), 6u);
  for (const auto& e : ticks) {
    EXPECT_EQ(e.source, L"NOTILKA");
    EXPECT_EQ(e.data, L"200");
  }
  if (!ticks.empty()) {
    EXPECT_GE(ticks[0].timeMs - start, 150.0);
  }
  ASSERT_TRUE(Call(L"ОтключитьГлавныйТаймер").ok);
  const std::size_t after = Events(L"MAIN_TIMER_EVENT").size();
  Host::Pump(600);
  EXPECT_EQ(Events(L"MAIN_TIMER_EVENT").size(), after);
  // Killing again, with no timer, is fine.
  EXPECT_TRUE(Call(L"KillMainTimer").ok);
}

TEST_F(NotilkaTest, ASecondMainTimerReplacesTheFirst) {
  ASSERT_TRUE(Call(L"SetMainTimer", {Arg::Int(150)}).ok);
  Host::Pump(400);
  ASSERT_TRUE(Call(L"УстановитьГлавныйТаймер", {Arg::Int(500)}).ok);
  const double replaced = NowMs();
  Host::Pump(1200);
  std::size_t late = 0;
  for (const auto& e : Events(L"MAIN_TIMER_EVENT")) {
    if (e.timeMs > replaced) {
      ++late;
      EXPECT_EQ(e.data, L"500");
    }
  }
  EXPECT_GE(late, 1u);
  EXPECT_LE(late, 3u);
}

TEST_F(NotilkaTest, BackTimerFiresOnceCountedFromTheLastCall) {
  const double start = NowMs();
  ASSERT_TRUE(Call(L"SetBackTimer", {Arg::Int(400)}).ok);
  Host::Pump(200);
  ASSERT_TRUE(Call(L"SetBackTimer", {Arg::Int(400)}).ok);
  Host::Pump(1500);
  auto fired = Events(L"BACK_TIMER_EVENT");
  ASSERT_EQ(fired.size(), 1u);
  EXPECT_EQ(fired[0].data, L"400");
  EXPECT_GE(fired[0].timeMs - start, 550.0);
  // It does not come back, and a main timer is not touched by killing.
  EXPECT_TRUE(Call(L"SetMainTimer", {Arg::Int(100)}).ok);
  EXPECT_TRUE(Call(L"SetBackTimer", {Arg::Int(300)}).ok);
  EXPECT_TRUE(Call(L"KillMainTimer").ok);
  Host::Pump(700);
  EXPECT_EQ(Events(L"BACK_TIMER_EVENT").size(), 2u);
}

struct IntervalCase {
  const char* name;
  Arg interval;
  bool fires;        // within a second
  const wchar_t* data;
};

class TimerIntervals : public NotilkaTest, public testing::WithParamInterface<IntervalCase> {};

TEST_P(TimerIntervals, AreReadAsIntegers) {
  ASSERT_TRUE(Call(L"SetMainTimer", {GetParam().interval}).ok);
  Host::Pump(900);
  auto ticks = Events(L"MAIN_TIMER_EVENT");
  if (GetParam().fires) {
    ASSERT_FALSE(ticks.empty());
    EXPECT_EQ(ticks[0].data, GetParam().data);
  } else {
    EXPECT_TRUE(ticks.empty());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, TimerIntervals,
    testing::Values(IntervalCase{"zero", Arg::Int(0), false, nullptr},
                    IntervalCase{"negative", Arg::Int(-5), false, nullptr},
                    IntervalCase{"text", Arg::Text(L"250"), true, L"250"},
                    IntervalCase{"hex text", Arg::Text(L"$FA"), true, L"250"},
                    IntervalCase{"not a number", Arg::Text(L"250ms"), false, nullptr},
                    IntervalCase{"boolean", Arg::Bool(true), false, nullptr},
                    IntervalCase{"double", Arg::Double(250.9), true, L"250"}),
    [](const testing::TestParamInfo<IntervalCase>& info) {
      std::string n = info.param.name;
      for (char& c : n) {
        if (c == ' ') c = '_';
      }
      return n;
    });

TEST_F(NotilkaTest, SleepTimeBlocksForItsTime) {
  struct Case {
    Arg ms;
    double atLeast, below;
  } cases[] = {{Arg::Int(250), 230, 2000}, {Arg::Int(0), 0, 150}, {Arg::Int(-1), 0, 150},
               {Arg::Int(-100000), 0, 150}, {Arg::Text(L"x"), 0, 150}};
  for (const auto& c : cases) {
    const double start = NowMs();
    EXPECT_TRUE(Call(L"Задержка", {c.ms}).ok);
    const double took = NowMs() - start;
    EXPECT_GE(took, c.atLeast);
    EXPECT_LT(took, c.below);
  }
}

}  // namespace
