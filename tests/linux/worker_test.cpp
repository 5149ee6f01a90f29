// The add-in's own thread through the Linux host: the timers' events come
// from it and reach the script's handlers on the host's thread; the delay
// blocks it with the caller; a handler run inside the event (the host's
// synchronous mode) calls back into the add-in at once.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "BreachesFail.h"
#include "LinuxHost.h"

using namespace notilka::host;

namespace {

std::string Joined(const std::vector<std::string>& list) {
  std::string all;
  for (const auto& s : list) all += s + "\n";
  return all;
}

class Worker : public ::testing::Test {
 protected:
  void SetUp() override {
    HostOptions options;
    options.createMainWindow = false;
    host.emplace(options);
    ASSERT_TRUE(host->Load(NOTILKA_ADDIN)) << host->LoadError();
    object = host->Attach(u"TV8Notilka");
    ASSERT_NE(object, nullptr);
  }

  void TearDown() override {
    BreachCapture capture;
    EXPECT_TRUE(host->Unload());
    EXPECT_TRUE(capture.Breaches().empty()) << Joined(capture.Breaches());
  }

  std::vector<ExternalEvent> EventsOf(const std::u16string& message) const {
    std::vector<ExternalEvent> out;
    for (const auto& e : host->Events())
      if (e.message == message) out.push_back(e);
    return out;
  }

  std::optional<Host> host;
  Component* object = nullptr;
};

// Both timers by either name, their texts as on Windows: the main timer
// ticks until it is killed, the back timer once.
TEST_F(Worker, TimersGiveTheirEventsFromTheAddInsThread) {
  struct Case {
    const char16_t* method;
    std::int32_t interval;
    const char16_t* message;
    bool periodic;
  } cases[] = {
      {u"SetMainTimer", 40, u"MAIN_TIMER_EVENT", true},
      {u"УстановитьГлавныйТаймер", 30, u"MAIN_TIMER_EVENT", true},
      {u"SetBackTimer", 40, u"BACK_TIMER_EVENT", false},
      {u"установитьобратныйтаймер", 30, u"BACK_TIMER_EVENT", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(ToUtf8(c.method));
    const std::size_t before = EventsOf(c.message).size();
    ASSERT_TRUE(host->Call(*object, c.method, {Arg::Int(c.interval)}).ok);
    Host::Pump(c.interval * 8.0);
    if (c.periodic) {
      EXPECT_TRUE(host->Call(*object, u"KillMainTimer").ok);
    }
    Host::Pump(c.interval * 3.0);
    const std::size_t afterKill = EventsOf(c.message).size();
    Host::Pump(c.interval * 4.0);
    const auto events = EventsOf(c.message);
    EXPECT_EQ(events.size(), afterKill) << "an event after the timer ended";
    const std::size_t got = events.size() - before;
    if (c.periodic) {
      EXPECT_GE(got, 3u);
      EXPECT_LE(got, 9u);
    } else {
      EXPECT_EQ(got, 1u);
    }
    for (std::size_t k = before; k < events.size(); ++k) {
      EXPECT_EQ(events[k].source, u"NOTILKA");
      EXPECT_EQ(events[k].data, FromUtf8(std::to_string(c.interval)));
      EXPECT_NE(events[k].raisedOn, host->Thread());
      EXPECT_EQ(events[k].deliveredOn, host->Thread());
    }
  }
  // Every event came from one thread: the add-in's own.
  const auto all = host->Events();
  ASSERT_FALSE(all.empty());
  for (const auto& e : all) EXPECT_EQ(e.raisedOn, all.front().raisedOn);
}

// A second main timer replaces the first; the back timer counts from the
// last call that set it, fires once, and killing the main timer leaves it.
TEST_F(Worker, TimersAreReplacedAndCountFromTheLastCall) {
  ASSERT_TRUE(host->Call(*object, u"SetMainTimer", {Arg::Int(100)}).ok);
  Host::Pump(250);
  ASSERT_TRUE(host->Call(*object, u"УстановитьГлавныйТаймер", {Arg::Int(300)}).ok);
  const double replaced = NowMs();
  Host::Pump(800);
  ASSERT_TRUE(host->Call(*object, u"KillMainTimer").ok);
  std::size_t late = 0;
  for (const auto& e : EventsOf(u"MAIN_TIMER_EVENT")) {
    if (e.timeMs <= replaced) continue;
    ++late;
    EXPECT_EQ(e.data, u"300");
  }
  EXPECT_GE(late, 1u);
  EXPECT_LE(late, 3u);

  const double start = NowMs();
  ASSERT_TRUE(host->Call(*object, u"SetBackTimer", {Arg::Int(300)}).ok);
  Host::Pump(150);
  ASSERT_TRUE(host->Call(*object, u"SetBackTimer", {Arg::Int(300)}).ok);
  ASSERT_TRUE(host->Call(*object, u"SetMainTimer", {Arg::Int(50)}).ok);
  ASSERT_TRUE(host->Call(*object, u"KillMainTimer").ok);
  Host::Pump(900);
  const auto fired = EventsOf(u"BACK_TIMER_EVENT");
  ASSERT_EQ(fired.size(), 1u);
  EXPECT_EQ(fired[0].data, u"300");
  EXPECT_GE(fired[0].timeMs - start, 420.0);
}

// The interval is read as every integer parameter is; 0 and what is no
// number set no running timer.
TEST_F(Worker, TimerIntervalsAreReadAsIntegers) {
  struct Case {
    const char* name;
    Arg interval;
    const char16_t* data;  // null: no tick within 600 ms
  } cases[] = {
      {"zero", Arg::Int(0), nullptr},
      {"negative", Arg::Int(-5), nullptr},
      {"text", Arg::Text(u"150"), u"150"},
      {"hex text", Arg::Text(u"$96"), u"150"},
      {"not a number", Arg::Text(u"150ms"), nullptr},
      {"boolean", Arg::Bool(true), nullptr},
      {"double", Arg::Double(150.9), u"150"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t before = EventsOf(u"MAIN_TIMER_EVENT").size();
    host->Call(*object, u"SetMainTimer", {c.interval});
    Host::Pump(600);
    ASSERT_TRUE(host->Call(*object, u"KillMainTimer").ok);
    Host::Pump(20);
    const auto ticks = EventsOf(u"MAIN_TIMER_EVENT");
    if (c.data) {
      ASSERT_GT(ticks.size(), before);
      EXPECT_EQ(ticks[before].data, c.data);
    } else {
      EXPECT_EQ(ticks.size(), before);
    }
  }
}

// The delay blocks the add-in's thread with the caller: the ticks due while
// it sleeps make one event after it, as a message queue's timer does.
TEST_F(Worker, TicksDueDuringTheDelayComeAsOne) {
  ASSERT_TRUE(host->Call(*object, u"SetMainTimer", {Arg::Int(60)}).ok);
  ASSERT_TRUE(host->Call(*object, u"SleepTime", {Arg::Int(370)}).ok);
  // Six ticks came due during the delay; the seventh of the timer's own
  // period is 50 ms after its end.
  Host::Pump(20);
  EXPECT_EQ(EventsOf(u"MAIN_TIMER_EVENT").size(), 1u);
  EXPECT_EQ(host->LostEvents(), 0u);
  EXPECT_TRUE(host->Call(*object, u"KillMainTimer").ok);
}

// In the synchronous mode the handler runs inside ExternalEvent, on the
// add-in's thread, and its calls into the add-in are served there at once.
TEST_F(Worker, AHandlerInsideTheEventCallsBackAtOnce) {
  host->SetSynchronousEvents(true);
  int handled = 0;
  bool callsServed = true;
  host->onEvent = [&](const ExternalEvent& e) {
    if (e.message != u"MAIN_TIMER_EVENT") return;
    ++handled;
    callsServed = callsServed && host->Call(*object, u"KillMainTimer").ok &&
                  host->Call(*object, u"SetBackTimer", {Arg::Int(20)}).ok &&
                  host->GetProp(*object, u"Version").has_value();
  };
  ASSERT_TRUE(host->Call(*object, u"SetMainTimer", {Arg::Int(20)}).ok);
  EXPECT_TRUE(Host::PumpUntil([&] { return !EventsOf(u"BACK_TIMER_EVENT").empty(); }, 3000));
  Host::Pump(100);
  host->onEvent = nullptr;
  EXPECT_EQ(handled, 1);
  EXPECT_TRUE(callsServed);
  const auto events = EventsOf(u"MAIN_TIMER_EVENT");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].deliveredOn, events[0].raisedOn);
  EXPECT_NE(events[0].raisedOn, host->Thread());
  EXPECT_EQ(EventsOf(u"BACK_TIMER_EVENT").size(), 1u);
}

}  // namespace
