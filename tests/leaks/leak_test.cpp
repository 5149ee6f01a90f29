// Leaks of handles, heap and menu entries over short runs of what a 1C
// script does most: alerts, hints, balloons, menu property toggles, timers;
// and of the library's whole life, from load to unload, again and again.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Desktop.h"
#include "HostEmulator.h"
#include "LiveObjects.h"
#include "bridge/BridgeInternals.h"
#include "component/Notilka.h"
#include "support.h"

using notilka::host::Arg;
using notilka::host::Host;

namespace {

// Objects the system makes for itself now and then (a tooltip, a cached
// brush) without any leak.
constexpr int kHandleSlack = 6;

struct Levels {
  int gdi = 0;
  int user = 0;
  std::size_t heap = 0;
};

Levels Measure() {
  Host::Pump(200);
  return Levels{notilka::host::LiveGdiObjects(), notilka::host::LiveUserObjects(),
                notilka::host::HeapBytesInUse()};
}

// The counters themselves see what a leak leaves: otherwise every check
// below would hold whatever the add-in does.
TEST(LeakCounters, SeeEveryObjectLeftBehind) {
  const Levels before = Measure();
  std::vector<HBRUSH> brushes;
  std::vector<HMENU> menus;
  std::vector<std::unique_ptr<char[]>> blocks;
  for (int i = 0; i < 40; ++i) brushes.push_back(CreateSolidBrush(RGB(i, 0, 0)));
  for (int i = 0; i < 25; ++i) menus.push_back(CreatePopupMenu());
  for (int i = 0; i < 1000; ++i) blocks.push_back(std::make_unique<char[]>(200));
  const Levels held = Measure();
  EXPECT_NEAR(held.gdi - before.gdi, 40, 2);
  EXPECT_NEAR(held.user - before.user, 25, 2);
  EXPECT_GE(held.heap, before.heap + 200000);
  for (HBRUSH b : brushes) DeleteObject(b);
  for (HMENU m : menus) DestroyMenu(m);
  blocks.clear();
  const Levels after = Measure();
  EXPECT_NEAR(after.gdi, before.gdi, 2);
  EXPECT_NEAR(after.user, before.user, 2);
  EXPECT_LT(after.heap, held.heap - 150000);
}

class ShortLeaks : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(host.Load(Host::ExeDir() + L"\\" + notilka::host::kAddinFileName));
    c = host.Attach(L"TV8Notilka");
    ASSERT_NE(c, nullptr);
    notilka::host::MoveCursorTo(5, 5);
  }

  // The host keeps every delivered event, in its own log and the
  // connection's: memory of the host's, not of the add-in's.
  void ForgetEvents() {
    host.DeliverEvents(500);
    host.events.clear();
    if (auto* connection = host.ConnectionOf(*c)) connection->events.clear();
  }

  // Warm-up cycles, a measure, the cycles, a measure.
  void Run(const char* what, int cycles, std::size_t heapSlack, const std::function<void(int)>& cycle) {
    for (int i = 0; i < 20; ++i) cycle(i);
    ForgetEvents();
    const Levels before = Measure();
    for (int i = 0; i < cycles; ++i) {
      cycle(i);
      if (i % 50 == 49) ForgetEvents();
    }
    ForgetEvents();
    const Levels after = Measure();
    std::printf("leaks %-18s %5d cycles: GDI %+d, USER %+d, heap %+lld bytes\n", what, cycles,
                after.gdi - before.gdi, after.user - before.user,
                static_cast<long long>(after.heap) - static_cast<long long>(before.heap));
    EXPECT_LE(after.gdi - before.gdi, kHandleSlack) << what << ": GDI objects leak";
    EXPECT_LE(after.user - before.user, kHandleSlack) << what << ": USER objects leak";
    EXPECT_LE(static_cast<long long>(after.heap) - static_cast<long long>(before.heap),
              static_cast<long long>(heapSlack))
        << what << ": the heap grows";
  }

  Host host;
  notilka::host::Component* c = nullptr;
};

TEST_F(ShortLeaks, Alerts) {
  Run("alerts", 150, 64 * 1024, [&](int i) {
    ASSERT_TRUE(host.Call(*c, L"CreateDesktopAlert",
                          {Arg::Text(L"Утечки " + std::to_wstring(i)), Arg::Text(L"сообщение"),
                           Arg::Text(L""), Arg::Int(1), Arg::Bool(i % 2 == 0)}).ok);
    if (i % 5 == 0) {
      ASSERT_TRUE(host.Call(*c, L"RepaintDesktopAlert", {Arg::Text(L"h")}).ok);
    }
    Host::Pump(i % 10 == 0 ? 30 : 0);
  });
}

TEST_F(ShortLeaks, HintsAndIcons) {
  const std::wstring icon = Host::ExeDir() + L"\\C1.ico";
  Run("hints and icons", 1000, 32 * 1024, [&](int i) {
    ASSERT_TRUE(host.Call(*c, L"SetHint", {Arg::Text(L"Хинт " + std::to_wstring(i))}).ok);
    if (i % 10 == 0) {
      ASSERT_TRUE(host.Call(*c, L"SetTrayIcon", {Arg::Text(icon)}).ok);
    }
  });
}

TEST_F(ShortLeaks, Balloons) {
  Run("balloons", 300, 32 * 1024, [&](int i) {
    ASSERT_TRUE(host.Call(*c, L"ShowBalloon", {Arg::Text(L"Баллун " + std::to_wstring(i)),
                                               Arg::Text(L"Информация:"), Arg::Int(i % 4),
                                               Arg::Int(600)}).ok);
  });
}

TEST_F(ShortLeaks, MenuToggles) {
  // Toggles show and hide the entries: an entry made or kept per toggle
  // would hold some 100 kB here.
  Run("menu toggles", 1000, 48 * 1024, [&](int i) {
    const wchar_t* name = i % 4 < 2 ? L"ПоказыватьМеню" : L"ПоказыватьДополнительныеПунктыМеню";
    ASSERT_TRUE(host.SetProp(*c, name, Arg::Bool(i % 2 == 1)));
  });
}

TEST_F(ShortLeaks, ObjectsOfAFormThatOpensAgain) {
  // Each new object takes the one icon over: an icon, a window or a menu
  // made per object shows in the handles, and its records (some 2 kB) in
  // the heap. The host keeps each object's connection (some 600 bytes), to
  // catch a late call through it.
  Run("objects", 100, 100 * 1024, [&](int) {
    host.Detach(c);
    c = host.Attach(L"TV8Notilka");
    ASSERT_NE(c, nullptr);
  });
}

TEST_F(ShortLeaks, Timers) {
  // Some 300 events pass through the host here, and its bookkeeping of
  // them grows a little; a timer object or window kept per call shows in
  // the handles.
  Run("timers", 60, 64 * 1024, [&](int i) {
    ASSERT_TRUE(host.Call(*c, L"SetMainTimer", {Arg::Int(10 + i % 3)}).ok);
    ASSERT_TRUE(host.Call(*c, L"SetBackTimer", {Arg::Int(5)}).ok);
    Host::Pump(30);
    if (i % 7 == 0) {
      ASSERT_TRUE(host.Call(*c, L"KillMainTimer").ok);
    }
  });
  ASSERT_TRUE(host.Call(*c, L"KillMainTimer").ok);
}

// ---- The library's whole life, again and again in one process ----------------------------

// Windows of other processes in the system's one table of USER handles.
// Wine's explorer makes a tooltip window for each icon put into the
// notification area and keeps it after the icon is deleted, so each icon
// shown raises the USER count by one whatever the add-in does. A handle
// index without its generation finds the object of any generation.
int ForeignWindows() {
  int count = 0;
  const DWORD self = GetCurrentProcessId();
  for (std::uintptr_t index = 0x20; index < 0x10000; index += 2) {
    HWND w = reinterpret_cast<HWND>(index);
    if (!IsWindow(w)) continue;
    DWORD process = 0;
    GetWindowThreadProcessId(w, &process);
    if (process != self) ++count;
  }
  return count;
}

struct RoundLevels {
  int gdi = 0;
  int user = 0;  // this process's: without the windows of other processes
  long long heap = 0;
};

RoundLevels MeasureRound() {
  const Levels l = Measure();
  return RoundLevels{l.gdi, l.user - ForeignWindows(), static_cast<long long>(l.heap)};
}

// What `rounds` rounds leave behind, after `warmUp` rounds that load what
// stays for the process (the system's own libraries and caches, the host's
// window class).
RoundLevels Growth(int warmUp, int rounds, const std::function<void(int)>& round) {
  for (int i = 0; i < warmUp; ++i) round(i);
  const RoundLevels before = MeasureRound();
  for (int i = 0; i < rounds; ++i) round(i);
  const RoundLevels after = MeasureRound();
  return RoundLevels{after.gdi - before.gdi, after.user - before.user, after.heap - before.heap};
}

// The icons one round put into the notification area and did not delete,
// as "window id".
using IconsLeft = std::vector<std::string>;

// A client that loads the add-in, attaches its object, uses it, shows an
// alert, destroys the object and frees the library.
IconsLeft LibraryRound(int round) {
  std::unique_ptr<notilka::host::ShellSpy> spy;  // outlives the library, to see its unload
  {
    Host host;
    EXPECT_TRUE(host.Load(Host::ExeDir() + L"\\" + notilka::host::kAddinFileName));
    if (!host.Loaded()) return {"(not loaded)"};
    spy = std::make_unique<notilka::host::ShellSpy>(host.Module());
    notilka::host::Component* c = host.Attach(L"TV8Notilka");
    EXPECT_NE(c, nullptr);
    if (!c) return {"(not attached)"};
    EXPECT_TRUE(host.Call(*c, L"SetHint", {Arg::Text(L"Раунд " + std::to_wstring(round))}).ok);
    EXPECT_TRUE(host.GetProp(*c, L"ПоказыватьМеню").has_value());
    EXPECT_TRUE(host.SetProp(*c, L"ПоказыватьДополнительныеПунктыМеню", Arg::Bool(false)));
    EXPECT_TRUE(host.Call(*c, L"SetMainTimer", {Arg::Int(20)}).ok);
    EXPECT_TRUE(host.Call(*c, L"CreateDesktopAlert",
                          {Arg::Text(L"Раунд " + std::to_wstring(round)), Arg::Text(L"сообщение"),
                           Arg::Text(L""), Arg::Int(5), Arg::Bool(round % 2 == 0)})
                    .ok);
    EXPECT_TRUE(Host::PumpUntil([] { return !notilka::test::VisibleAlerts().empty(); }, 2000))
        << "round " << round << ": the alert is not shown";
    EXPECT_TRUE(host.Call(*c, L"RepaintDesktopAlert", {Arg::Text(L"Раунд"), Arg::Text(L"ещё")}).ok);
    Host::Pump(60);
    host.Detach(c);
    host.Unload();
    // Nothing pins the library: the next round maps and starts it afresh.
    EXPECT_EQ(GetModuleHandleW(notilka::host::kAddinFileName), nullptr) << "round " << round;
  }
  IconsLeft shown;
  for (const auto& call : spy->Calls()) {
    const std::string icon = std::to_string(reinterpret_cast<std::uintptr_t>(call.hWnd)) + " " +
                             std::to_string(call.uID);
    if (call.message == NIM_ADD && call.result) shown.push_back(icon);
    if (call.message == NIM_DELETE && call.result) std::erase(shown, icon);
  }
  return shown;
}

TEST(LibraryRounds, LoadAttachAlertAndUnloadLeaveNothingBehind) {
  constexpr int kWarmUp = 4;
  constexpr int kRounds = 40;
  int roundsWithIconsLeft = 0;  // of every round, the warm-up's too
  const RoundLevels grown = Growth(kWarmUp, kRounds, [&](int i) {
    const IconsLeft left = LibraryRound(i);
    if (!left.empty()) ++roundsWithIconsLeft;
  });
  // The same rounds of an add-in with the bridge alone and no class: what
  // loading any add-in costs the process. The C++ runtime linked into the
  // add-ins allocates its emergency exception buffer (some 19 KB in 32 bits,
  // 74 KB in 64) at every load, and the bridge frees it at unload.
  const RoundLevels bare = Growth(kWarmUp, kRounds, [](int) {
    Host host;
    EXPECT_TRUE(host.Load(Host::ExeDir() + L"\\EmptyAddin.dll"));
    host.Unload();
  });
  std::printf("leaks %-18s %5d rounds: GDI %+d, USER %+d, heap %+lld bytes "
              "(the bare add-in's rounds: heap %+lld bytes)\n",
              "library rounds", kRounds, grown.gdi, grown.user, grown.heap, bare.heap);
  EXPECT_EQ(roundsWithIconsLeft, 0) << "icons stay in the notification area";
  // One object of a kind left per round shows as 40, 400 bytes a round as
  // 16 KB; the runs differ by a few kilobytes (the host's own bookkeeping).
  EXPECT_LE(grown.gdi, kHandleSlack) << "GDI objects leak";
  EXPECT_LE(grown.user, kHandleSlack) << "USER objects leak";
  EXPECT_LE(grown.heap - bare.heap, 16 * 1024) << "the heap grows";
  // Kept, the runtime's buffer alone would be some 760 KB over the rounds;
  // under Wine some 500 bytes a round remain with it freed.
  EXPECT_LE(bare.heap, 64 * 1024) << "the bare add-in's heap grows: the runtime's buffers stay";
}

// ---- The tray menu's entries, counted in the component itself ------------------------

namespace component = notilka::component;
namespace bridge = notilka::bridge;

bridge::tVariant Bool(bool value) {
  bridge::tVariant v{};
  bridge::SetVariantTypeWord(&v, bridge::VTYPE_BOOL);
  v.bytes[0] = value ? 1 : 0;
  return v;
}

TEST(MenuEntries, TogglesKeepTheFiveEntriesAndShowWhatTheFlagsSay) {
  // The component built into this program, without a host: its state is the
  // add-in's own, so the menu can be counted directly.
  const std::size_t idsBefore = notilka::platform::MenuCommandIds().InUse();
  auto object = std::make_unique<component::TV8Notilka>();
  component::TModuleState& s = component::State();
  ASSERT_NE(s.TrayMenu, nullptr);
  const auto set = [&](bool extra, bool value) {
    bridge::tVariant v = Bool(value);
    ASSERT_TRUE(extra ? component::ShowExtraItemsProperty(object.get(), &v, false)
                      : component::ShowMenuProperty(object.get(), &v, false));
  };
  struct Step {
    bool extra;
    bool value;
    std::size_t shown;  // entries the menu would show
  };
  const std::vector<Step> round = {
      {true, false, 3}, {true, false, 3}, {true, true, 5}, {true, false, 3},
      {false, false, 0}, {false, true, 3}, {true, true, 5}, {false, false, 0},
      {false, true, 5},
  };
  for (int turn = 0; turn < 200; ++turn) {
    for (std::size_t i = 0; i < round.size(); ++i) {
      set(round[i].extra, round[i].value);
      ASSERT_EQ(s.TrayMenu->ShownItems().size(), round[i].shown)
          << "turn " << turn << ", step " << i;
      // The menu keeps its five entries and owns nothing else; each holds
      // one command identifier, and no toggle makes more.
      ASSERT_EQ(s.TrayMenu->Count(), 5u) << "turn " << turn << ", step " << i;
      ASSERT_EQ(s.TrayMenu->ComponentCount(), 5u) << "turn " << turn << ", step " << i;
      ASSERT_EQ(notilka::platform::MenuCommandIds().InUse() - idsBefore, 5u)
          << "turn " << turn << ", step " << i;
    }
  }
  // A second object takes the menu over: the same five entries, all shown.
  set(false, false);
  set(true, false);
  auto second = std::make_unique<component::TV8Notilka>();
  EXPECT_EQ(s.TrayMenu->ShownItems().size(), 5u);
  EXPECT_EQ(s.TrayMenu->Count(), 5u);
  EXPECT_EQ(notilka::platform::MenuCommandIds().InUse() - idsBefore, 5u);
  object.reset();
  second.reset();
  component::UnloadComponent();
  EXPECT_EQ(notilka::platform::MenuCommandIds().InUse(), idsBefore);
}

}  // namespace
