// Soak runs through the host emulator against the built add-in: many
// alerts, hints, balloons, menu toggles and timer events, each checked for
// growth of GDI and USER handle slots and of the process's memory.
//
// Counting handles under Wine. GetGuiResources answers nothing. A handle's
// low 16 bits are its slot in the handle table; Wine hands freed slots out
// again in no strict order, so a single fresh handle says little. The
// highest slot among 2000 freshly made objects (brushes for GDI, menus for
// USER) is the table's fill level plus 2000, and grows by exactly what
// leaked.
#include <gtest/gtest.h>

#include <windows.h>
#include <psapi.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "Desktop.h"
#include "HostEmulator.h"
#include "LiveObjects.h"

using notilka::host::Arg;
using notilka::host::Component;
using notilka::host::Host;
using notilka::host::NowMs;

namespace {

constexpr int kProbeObjects = 2000;
// Slots that may differ between two fill levels without a leak: objects the
// system itself makes now and then (a tooltip, a cached brush).
constexpr int kSlotSlack = 16;
constexpr double kMemorySlackMb = 12;

template <class Make, class Free>
int HighestSlot(Make make, Free free) {
  std::vector<decltype(make())> objects;
  objects.reserve(kProbeObjects);
  int highest = 0;
  for (int i = 0; i < kProbeObjects; ++i) {
    objects.push_back(make());
    highest = std::max(highest, static_cast<int>(reinterpret_cast<std::uintptr_t>(objects.back()) & 0xFFFF));
  }
  for (auto o : objects) free(o);
  return highest;
}

struct Levels {
  int gdi = 0;
  int user = 0;
  double workingSetMb = 0;
  double privateMb = 0;
};

Levels Measure() {
  Levels l;
  l.gdi = HighestSlot([] { return CreateSolidBrush(RGB(1, 2, 3)); },
                      [](HBRUSH b) { DeleteObject(b); });
  l.user = HighestSlot([] { return CreatePopupMenu(); }, [](HMENU m) { DestroyMenu(m); });
  PROCESS_MEMORY_COUNTERS_EX pmc{};
  pmc.cb = sizeof pmc;
  if (GetProcessMemoryInfo(GetCurrentProcess(), reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&pmc),
                           sizeof pmc)) {
    l.workingSetMb = static_cast<double>(pmc.WorkingSetSize) / (1 << 20);
  }
  // The private bytes read 0 under Wine: the heaps' busy blocks stand in.
  l.privateMb = static_cast<double>(notilka::host::HeapBytesInUse()) / (1 << 20);
  return l;
}

class Soak : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(host.Load(Host::ExeDir() + L"\\" + notilka::host::kAddinFileName));
    c = host.Attach(L"TV8Notilka");
    ASSERT_NE(c, nullptr);
    notilka::host::MoveCursorTo(5, 5);
  }

  // Runs warm-up cycles, measures, runs the cycles, settles, measures again.
  template <class Cycle>
  void Run(const char* what, int cycles, Cycle cycle) {
    const int warmUp = std::max(50, cycles / 100);
    for (int i = 0; i < warmUp; ++i) cycle(i);
    Settle();
    const Levels before = Measure();
    const double start = NowMs();
    for (int i = 0; i < cycles; ++i) {
      cycle(i);
      if (i % 100 == 99) {
        Host::Pump(0);
        host.events.clear();
      }
    }
    const double seconds = (NowMs() - start) / 1000;
    Settle();
    const Levels after = Measure();
    std::printf(
        "soak %-22s %7d cycles in %6.1f s: GDI slot %d -> %d, USER slot %d -> %d, "
        "working set %.1f -> %.1f MB, heap %.1f -> %.1f MB\n",
        what, cycles, seconds, before.gdi, after.gdi, before.user, after.user,
        before.workingSetMb, after.workingSetMb, before.privateMb, after.privateMb);
    std::fflush(stdout);
    EXPECT_LE(after.gdi - before.gdi, kSlotSlack) << what << ": GDI handles leak";
    EXPECT_LE(after.user - before.user, kSlotSlack) << what << ": USER handles leak";
    EXPECT_LE(after.privateMb - before.privateMb, kMemorySlackMb) << what << ": memory grows";
    EXPECT_LE(after.workingSetMb - before.workingSetMb, kMemorySlackMb) << what;
    EXPECT_TRUE(host.Call(*c, L"SetHint", {Arg::Text(L"alive")}).ok);
  }

  void Settle() {
    Host::Pump(300);
    host.events.clear();
  }

  Host host;
  Component* c = nullptr;
};

TEST_F(Soak, AlertCycles) {
  // Each call replaces the alert before; every tenth one fades in fully.
  Run("alert cycles", 10000, [&](int i) {
    ASSERT_TRUE(host.Call(*c, L"CreateDesktopAlert",
                          {Arg::Text(L"Soak " + std::to_wstring(i)), Arg::Text(L"message"),
                           Arg::Text(L""), Arg::Int(1), Arg::Bool(i % 2 == 0)}).ok);
    Host::Pump(i % 10 == 0 ? 30 : 0);
  });
}

TEST_F(Soak, Hints) {
  Run("SetHint calls", 100000, [&](int i) {
    ASSERT_TRUE(host.Call(*c, L"SetHint", {Arg::Text(L"Хинт " + std::to_wstring(i))}).ok);
  });
}

TEST_F(Soak, Balloons) {
  Run("balloons", 10000, [&](int i) {
    ASSERT_TRUE(host.Call(*c, L"ShowBalloon", {Arg::Text(L"Баллун " + std::to_wstring(i)),
                                               Arg::Text(L"Информация:"), Arg::Int(i % 4),
                                               Arg::Int(600)}).ok);
  });
}

TEST_F(Soak, MenuToggles) {
  Run("menu property toggles", 10000, [&](int i) {
    const wchar_t* name = i % 4 < 2 ? L"ПоказыватьМеню" : L"ПоказыватьДополнительныеПунктыМеню";
    ASSERT_TRUE(host.SetProp(*c, name, Arg::Bool(i % 2 == 1)));
  });
}

TEST_F(Soak, TimerEvents) {
  // The system delivers at most one WM_TIMER per 10 ms (its minimum
  // interval), so a 1 ms main timer gives about 100 events a second; the
  // run lasts as long as 100,000 events take or kMaxSeconds, whichever
  // comes first. Back timers are set and fire in between.
  constexpr double kMaxSeconds = 240;
  std::size_t mainEvents = 0, backEvents = 0;
  host.onEvent = [&](const notilka::host::ExternalEvent& e) {
    if (e.message == L"MAIN_TIMER_EVENT") ++mainEvents;
    if (e.message == L"BACK_TIMER_EVENT") ++backEvents;
  };
  ASSERT_TRUE(host.Call(*c, L"SetMainTimer", {Arg::Int(1)}).ok);
  ASSERT_TRUE(host.Call(*c, L"SetBackTimer", {Arg::Int(1)}).ok);
  Settle();
  const Levels before = Measure();
  const double start = NowMs();
  std::size_t backSet = 1;
  while (mainEvents < 100000 && NowMs() - start < kMaxSeconds * 1000) {
    Host::Pump(50);
    if (backEvents >= backSet) {
      ASSERT_TRUE(host.Call(*c, L"SetBackTimer", {Arg::Int(1)}).ok);
      ++backSet;
    }
    host.events.clear();
  }
  const double seconds = (NowMs() - start) / 1000;
  ASSERT_TRUE(host.Call(*c, L"KillMainTimer").ok);
  Settle();
  const Levels after = Measure();
  std::printf(
      "soak %-22s %7zu main + %zu back events in %.1f s (%.0f a second): GDI slot %d -> %d, "
      "USER slot %d -> %d, working set %.1f -> %.1f MB, heap %.1f -> %.1f MB\n",
      "timer events", mainEvents, backEvents, seconds, mainEvents / seconds, before.gdi,
      after.gdi, before.user, after.user, before.workingSetMb, after.workingSetMb,
      before.privateMb, after.privateMb);
  std::fflush(stdout);
  EXPECT_GT(mainEvents, 1000u);
  EXPECT_GT(backEvents, 100u);
  EXPECT_LE(after.gdi - before.gdi, kSlotSlack);
  EXPECT_LE(after.user - before.user, kSlotSlack);
  EXPECT_LE(after.privateMb - before.privateMb, kMemorySlackMb);
  EXPECT_LE(after.workingSetMb - before.workingSetMb, kMemorySlackMb);
  host.onEvent = nullptr;
}

}  // namespace
