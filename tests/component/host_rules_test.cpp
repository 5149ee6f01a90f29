// The component under a host as strict as the client: texts the host frees,
// connections that die with their objects, a queue of events that a busy
// script holds, handlers that run inside the event, and short parameter
// arrays.
#include <windows.h>
#include <shellapi.h>

#include <cwchar>
#include <memory>
#include <string>
#include <vector>

#include "Desktop.h"
#include "support.h"

using namespace notilka;
using notilka::host::Arg;
using notilka::host::Host;
using notilka::host::NowMs;
using notilka::test::BuiltFile;
using notilka::test::VisibleAlerts;

namespace {

const std::wstring kExt1Event = L"EXT_MESSAGE1_CLICK";
// The queue depth the add-in asks the host for at Init.
constexpr long kAskedDepth = 100;

std::vector<std::wstring> Messages(const std::vector<host::ExternalEvent>& events) {
  std::vector<std::wstring> out;
  for (const auto& e : events) out.push_back(e.message);
  return out;
}

class HostRulesTest : public test::ShellNotilkaTest {
 protected:
  HWND ShowAlert(const std::wstring& message) {
    EXPECT_TRUE(Call(L"CreateDesktopAlert", {Arg::Text(L"Заголовок"), Arg::Text(message)}).ok);
    Host::Pump(300);
    auto shown = VisibleAlerts();
    EXPECT_EQ(shown.size(), 1u);
    return shown.empty() ? nullptr : shown[0];
  }
  bool ClickAlert(HWND w) {
    RECT r{};
    GetWindowRect(w, &r);
    return host::ClickAt(r.left + 110, r.top + 36);
  }
  // Picks a menu entry with a real right click on the icon. A new icon may
  // not be laid out yet: a click that opened no menu is tried once more.
  bool PickMenuEntry(int index) {
    for (int attempt = 0; attempt < 2; ++attempt) {
      Host::Pump(300);
      host::TrayLocateOptions options;
      options.callbackMessage = added_.uCallbackMessage;
      auto rect = host::TrayIconRect(added_.hWnd, added_.uID, options);
      if (!rect) continue;
      const POINT at = host::CenterOf(*rect);
      bool picked = false;
      host::UserActor actor([&] {
        host::RightClickAt(at.x, at.y);
        HMENU menu = nullptr;
        for (int i = 0; i < 100 && !menu; ++i) {
          Sleep(20);
          menu = host::FindOpenPopupMenu();
        }
        if (!menu) return;
        picked = true;
        host::ClickMenuItem(menu, index);
      });
      const bool done = actor.Wait(10000);
      Host::Pump(200);
      if (picked) return done;
      host::CloseOpenMenus(500);
    }
    return false;
  }

};

// ---- Texts the host frees ---------------------------------------------------------------------

TEST_F(HostRulesTest, DefaultTextsComeAsFreshHostCopies) {
  // Each call leaves its text parameters to their defaults; the host frees
  // every default text after the call, as the client does.
  struct Case {
    const wchar_t* method;
    std::vector<Arg> args;
    std::size_t texts;  // default texts that are not null
  };
  const std::vector<Case> cases = {
      {L"SetHint", {}, 1},
      {L"ShowBalloon", {}, 2},
      {L"ShowBalloon", {Arg::Text(L"текст")}, 1},
      {L"SetTrayIcon", {}, 1},
      {L"CreateDesktopAlert", {}, 1},
      {L"RepaintDesktopAlert", {}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << std::string(c.method, c.method + std::wcslen(c.method))
                                    << " with " << c.args.size() << " arguments");
    const std::size_t freed = host.memory.hostFrees;
    EXPECT_TRUE(host.Call(*notilka, c.method, c.args).ok);
    EXPECT_EQ(host.memory.hostFrees - freed, c.texts + c.args.size());
    EXPECT_EQ(host.memory.LiveCount(), 0u);
  }
  // The default still arrives as the text the library registered.
  ASSERT_TRUE(Call(L"SetHint").ok);
  EXPECT_EQ(spy->Last(NIM_MODIFY)->szTipW, L"1\u0421:Предприятие");
}

// ---- Events after the object is gone ------------------------------------------------------------

TEST_F(HostRulesTest, EventsFollowTheNewestObjectStillInitialisedAndStopWithTheLast) {
  // A second object, say of a form, is the newest: events go through it.
  host::Component* form = host.Attach(L"TV8Notilka");
  ASSERT_NE(form, nullptr);
  host::Connection* formConnection = host.ConnectionOf(*form);
  host::Connection* mainConnection = host.ConnectionOf(*notilka);
  ASSERT_TRUE(host.Call(*form, L"SetBackTimer", {Arg::Int(30)}).ok);
  ASSERT_TRUE(host.WaitForEvent(L"BACK_TIMER_EVENT"));
  EXPECT_EQ(formConnection->events.size(), 1u);
  // The form closes; a tick and a click afterwards go through the object
  // that is still there, never through the dead connection.
  host.Detach(form);
  ASSERT_TRUE(formConnection->Poisoned());
  ASSERT_TRUE(Call(L"SetBackTimer", {Arg::Int(30)}).ok);
  ASSERT_TRUE(host.WaitForEvent(L"BACK_TIMER_EVENT"));
  PostIconNotice(WM_LBUTTONDBLCLK);
  ASSERT_TRUE(host.WaitForEvent(L"TRAY_ICON_DBLCLICK"));
  EXPECT_EQ(Messages(mainConnection->events),
            (std::vector<std::wstring>{L"BACK_TIMER_EVENT", L"TRAY_ICON_DBLCLICK"}));
  // With no object left, events are dropped; the icon and the timers stay.
  ASSERT_TRUE(Call(L"SetMainTimer", {Arg::Int(20)}).ok);
  host.Detach(notilka);
  notilka = nullptr;
  const std::size_t before = host.events.size();
  Host::Pump(200);
  PostIconNotice(WM_LBUTTONDBLCLK);
  Host::Pump(200);
  EXPECT_EQ(host.events.size(), before);
  EXPECT_FALSE(spy->Last(NIM_DELETE).has_value());
  EXPECT_EQ(host::BreachCount(), 0u);
}

// ---- The event queue -----------------------------------------------------------------------------

TEST_F(HostRulesTest, ABurstWhileTheScriptIsBusyArrivesWholeAndInOrder) {
  host::Connection* connection = host.ConnectionOf(*notilka);
  EXPECT_EQ(connection->depth, kAskedDepth);
  host.SetScriptBusy(true);
  ASSERT_TRUE(Call(L"ShowBalloon", {Arg::Text(L"текст"), Arg::Text(L"Заголовок")}).ok);
  ASSERT_TRUE(Call(L"SetMainTimer", {Arg::Int(15)}).ok);
  ASSERT_TRUE(Call(L"SetBackTimer", {Arg::Int(40)}).ok);
  // Clicks, double clicks and balloon clicks between the ticks.
  for (int i = 0; i < 6; ++i) {
    PostIconNotice(i % 2 ? NIN_BALLOONUSERCLICK : WM_LBUTTONDBLCLK);
    Host::Pump(30);
  }
  ASSERT_TRUE(PickMenuEntry(3));  // the first extra entry
  ASSERT_TRUE(Call(L"KillMainTimer").ok);
  Host::Pump(100);
  const std::size_t queued = connection->Queued();
  EXPECT_GE(queued, 12u);
  EXPECT_TRUE(host.events.empty()) << "a handler ran while the script was busy";
  host.SetScriptBusy(false);
  ASSERT_TRUE(host.DeliverEvents());
  EXPECT_EQ(host.LostEvents(), 0u);
  ASSERT_EQ(host.events.size(), queued);
  // In the order raised, every kind there.
  std::size_t ticks = 0, backs = 0, doubles = 0, balloons = 0, picks = 0;
  for (std::size_t i = 0; i < host.events.size(); ++i) {
    const auto& e = host.events[i];
    if (i) {
      EXPECT_LE(host.events[i - 1].timeMs, e.timeMs);
    }
    ticks += e.message == L"MAIN_TIMER_EVENT";
    backs += e.message == L"BACK_TIMER_EVENT";
    doubles += e.message == L"TRAY_ICON_DBLCLICK";
    balloons += e.message == L"Заголовок";
    picks += e.message == kExt1Event;
  }
  EXPECT_GE(ticks, 5u);
  EXPECT_EQ(backs, 1u);
  EXPECT_EQ(doubles, 3u);
  EXPECT_EQ(balloons, 3u);
  EXPECT_EQ(picks, 1u);
}

// ---- Handlers that run inside the event ------------------------------------------------------------

TEST_F(HostRulesTest, AnAlertClickHandlerMayDestroyTheObjectOrShowANewAlert) {
  struct Case {
    const char* name;
    bool destroy;  // else the handler shows a new alert
  } cases[] = {{"destroys the object", true}, {"shows a new alert", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (!notilka) notilka = host.Attach(L"TV8Notilka");
    ASSERT_NE(notilka, nullptr);
    host.SetSynchronousEvents(true);
    int clicks = 0;
    host.onEvent = [&](const host::ExternalEvent& e) {
      if (e.message != L"DESKTOP_ALERT_CLICK") return;
      ++clicks;
      if (c.destroy) {
        host.Detach(notilka);
        notilka = nullptr;
      } else {
        EXPECT_TRUE(host.Call(*notilka, L"CreateDesktopAlert",
                              {Arg::Text(L"Новое"), Arg::Text(L"Второе сообщение")})
                        .ok);
      }
    };
    HWND first = ShowAlert(L"Первое сообщение");
    ASSERT_NE(first, nullptr);
    ASSERT_TRUE(ClickAlert(first));
    ASSERT_TRUE(Host::PumpUntil([&] { return clicks > 0; }, 2000));
    Host::Pump(300);
    host.onEvent = nullptr;
    host.SetSynchronousEvents(false);
    EXPECT_EQ(clicks, 1);
    // As a queued handler would leave it: the clicked alert closed, and the
    // new one, if any, showing.
    EXPECT_FALSE(IsWindow(first) && IsWindowVisible(first));
    const auto shown = VisibleAlerts();
    if (c.destroy) {
      EXPECT_TRUE(shown.empty());
    } else {
      ASSERT_EQ(shown.size(), 1u);
      EXPECT_NE(shown[0], first);
      // It is the current alert now.
      ASSERT_TRUE(Call(L"RepaintDesktopAlert", {Arg::Text(L"Ещё"), Arg::Text(L"Третье")}).ok);
      EXPECT_TRUE(IsWindowVisible(shown[0]));
    }
    host::MoveCursorTo(5, 5);
  }
}

TEST_F(HostRulesTest, ABackTimerHandlerMaySetTheNextBackTimer) {
  host.SetSynchronousEvents(true);
  int backs = 0;
  host.onEvent = [&](const host::ExternalEvent& e) {
    if (e.message != L"BACK_TIMER_EVENT") return;
    if (++backs == 1) {
      EXPECT_TRUE(host.Call(*notilka, L"SetBackTimer", {Arg::Int(40)}).ok);
    }
  };
  ASSERT_TRUE(Call(L"SetBackTimer", {Arg::Int(20)}).ok);
  EXPECT_TRUE(Host::PumpUntil([&] { return backs >= 2; }, 2000));
  Host::Pump(200);
  EXPECT_EQ(backs, 2);  // the second timer fires once and is gone
  host.onEvent = nullptr;
}

TEST_F(HostRulesTest, IconAndMenuHandlersMayDestroyTheObjectOrChangeTheMenu) {
  host.SetSynchronousEvents(true);
  // A double-click handler that destroys the object: the main window is
  // shown, the event was reported once, the icon stays.
  int doubles = 0;
  host.onEvent = [&](const host::ExternalEvent& e) {
    if (e.message != L"TRAY_ICON_DBLCLICK") return;
    ++doubles;
    host.Detach(notilka);
    notilka = nullptr;
  };
  ShowWindow(host.MainWindow(), SW_HIDE);
  PostIconNotice(WM_LBUTTONDBLCLK);
  Host::Pump(200);
  EXPECT_EQ(doubles, 1);
  EXPECT_TRUE(IsWindowVisible(host.MainWindow()));
  EXPECT_FALSE(spy->Last(NIM_DELETE).has_value());
  // A new object: a menu handler hides the whole menu from inside the pick,
  // then shows it again.
  notilka = host.Attach(L"TV8Notilka");
  ASSERT_NE(notilka, nullptr);
  auto added = spy->Last(NIM_ADD);
  ASSERT_TRUE(added.has_value());
  added_ = *added;
  std::vector<bool> seen;  // the extra entries as the handler reads them
  const auto extraShown = [&] {
    auto v = host.GetProp(*notilka, L"ПоказыватьДополнительныеПунктыМеню");
    return v && v->BoolByte();
  };
  host.onEvent = [&](const host::ExternalEvent& e) {
    if (e.message != kExt1Event) return;
    EXPECT_TRUE(host.SetProp(*notilka, L"ПоказыватьМеню", Arg::Bool(false)));
    seen.push_back(extraShown());
    EXPECT_TRUE(host.SetProp(*notilka, L"ПоказыватьМеню", Arg::Bool(true)));
    seen.push_back(extraShown());
    EXPECT_TRUE(host.SetProp(*notilka, L"ПоказыватьДополнительныеПунктыМеню", Arg::Bool(false)));
  };
  ASSERT_TRUE(PickMenuEntry(3));
  // The extra entries' flag is a flag of its own: hiding the whole menu
  // leaves it as it was.
  EXPECT_EQ(seen, (std::vector<bool>{true, true}));
  // The menu is as the handler left it: shown, without the extras.
  EXPECT_FALSE(extraShown());
  host.onEvent = nullptr;
}

// ---- Short parameter arrays ----------------------------------------------------------------------

TEST_F(HostRulesTest, ShortParameterArraysAreRefusedWithoutReadingPastThem) {
  // The page after the last record is unreadable: a handler that read its
  // parameters from a short array would fault.
  const wchar_t* methods[] = {L"SleepTime",          L"SetHint",      L"ShowBalloon",
                              L"SetTrayIcon",        L"CreateDesktopAlert",
                              L"RepaintDesktopAlert", L"SetMainTimer", L"SetBackTimer"};
  for (const wchar_t* method : methods) {
    const long number = notilka->FindMethod(method);
    ASSERT_GE(number, 0);
    const long params = notilka->GetNParams(number);
    for (long count = 0; count < params; ++count) {
      SCOPED_TRACE(testing::Message() << number << " with " << count << " of " << params);
      std::vector<Arg> args(static_cast<std::size_t>(count), Arg::Int(1));
      auto r = host.CallShort(*notilka, method, args, count);
      EXPECT_TRUE(r.found);
      EXPECT_FALSE(r.ok);
    }
  }
  EXPECT_TRUE(VisibleAlerts().empty());
  EXPECT_TRUE(Call(L"SetHint", {Arg::Text(L"всё ещё")}).ok);
  EXPECT_EQ(host.memory.LiveCount(), 0u);
}

}  // namespace
