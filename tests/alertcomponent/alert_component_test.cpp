// TDesktopAlert with real windows: stacking, re-showing, custom places,
// options, styles, the close button, AutoFree and the failure messages.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

#include "Desktop.h"
#include "HostEmulator.h"
#include "alerts/DesktopAlert.h"
#include "platform/win32/AlertForm.h"
#include "platform/win32/WideText.h"

using namespace notilka::alerts;
using notilka::host::Host;

namespace {

RECT Bounds(TDesktopAlert& a) { return notilka::platform::WinRect(a.AlertWindow()->BoundsRect()); }

class AlertComponentTest : public testing::Test {
 protected:
  void SetUp() override {
    notilka::host::MoveCursorTo(5, 5);
    work = WorkArea();
  }
  std::unique_ptr<TDesktopAlert> Make() {
    auto a = std::make_unique<TDesktopAlert>(nullptr);
    a->SetHeaderText(u"Header");
    a->SetMessageText(u"Message");
    a->StyleOptions()->SetDisplayDuration(0);  // stays until closed
    return a;
  }
  TRect work;
};

TEST_F(AlertComponentTest, ThreeAlertsStackFromTheCornerAndCloseTheGap) {
  std::vector<std::unique_ptr<TDesktopAlert>> alerts;
  for (int i = 0; i < 3; ++i) {
    alerts.push_back(Make());
    ASSERT_TRUE(alerts.back()->Execute());
  }
  Host::Pump(100);
  for (int i = 0; i < 3; ++i) {
    const RECT r = Bounds(*alerts[static_cast<std::size_t>(i)]);
    EXPECT_EQ(r.right, work.Right) << i;
    EXPECT_EQ(r.bottom - r.top, 76) << i;
    EXPECT_EQ(r.right - r.left, 329) << i;
    EXPECT_EQ(r.top, work.Bottom - 76 * (i + 1)) << i;
  }
  // The middle one leaves: the top one moves down into its place.
  alerts[1]->CloseAlert(true);
  Host::Pump(50);
  EXPECT_FALSE(alerts[1]->IsShowing());
  EXPECT_EQ(Bounds(*alerts[2]).top, work.Bottom - 152);
  EXPECT_EQ(Bounds(*alerts[0]).top, work.Bottom - 76);
  // The first one leaves: the other follows.
  alerts[0]->CloseAlert(true);
  EXPECT_EQ(Bounds(*alerts[2]).top, work.Bottom - 76);
  // Shown again, an alert goes to the end of the column.
  ASSERT_TRUE(alerts[0]->Execute());
  EXPECT_EQ(Bounds(*alerts[0]).top, work.Bottom - 152);
}

TEST_F(AlertComponentTest, ExecuteOnAShowingAlertClosesItFirst) {
  auto a = Make();
  int closes = 0;
  a->OnClose = [&](notilka::platform::TComponent* sender) {
    EXPECT_EQ(sender, a.get());
    ++closes;
  };
  a->Execute();
  a->Execute();
  EXPECT_EQ(closes, 1);
  EXPECT_TRUE(a->IsShowing());
  a->CloseAlert(true);
  EXPECT_EQ(closes, 2);
  // Closing what is not showing does nothing.
  a->CloseAlert(true);
  a->CloseAlert(false);
  EXPECT_EQ(closes, 2);
}

TEST_F(AlertComponentTest, CustomPlaceIsKeptFromTheLastClose) {
  auto a = Make();
  a->Location().SetPosition(dapCustom);
  a->Location().SetTop(100);
  a->Location().SetLeft(120);
  a->Location().SetWidth(200);
  a->Location().SetHeight(90);
  a->Execute();
  RECT r = Bounds(*a);
  EXPECT_EQ(r.left, 120);
  EXPECT_EQ(r.top, 100);
  EXPECT_EQ(r.right - r.left, 200);
  EXPECT_EQ(r.bottom - r.top, 90);
  SetWindowPos(notilka::platform::WindowOf(a->AlertWindow()), nullptr, 300, 250, 0, 0,
               SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  a->CloseAlert(true);
  EXPECT_EQ(a->Location().Left(), 300);
  EXPECT_EQ(a->Location().Top(), 250);
  a->Execute();
  r = Bounds(*a);
  EXPECT_EQ(r.left, 300);
  EXPECT_EQ(r.top, 250);
  a->CloseAlert(true);
  // Back to a corner for the alerts that follow.
  a->Location().SetPosition(dapBottomRight);
}

TEST_F(AlertComponentTest, PropertiesKeepTheirRules) {
  auto a = Make();
  a->SetOptions(OptionBit(daoCanMoveAnywhere) | OptionBit(daoCanClick));
  EXPECT_EQ(a->Options(), OptionBit(daoCanClick));
  // The same style keeps the handler and its settings; another resets them.
  a->StyleOptions()->SetDisplayDuration(5000);
  a->SetAlertStyle(asFade);
  EXPECT_EQ(a->StyleOptions()->DisplayDuration(), 5000u);
  a->SetAlertStyle(asCenterGrow);
  EXPECT_EQ(a->StyleOptions()->DisplayDuration(), 1400u);
  EXPECT_EQ(a->StyleOptions()->Style(), asCenterGrow);
}

TEST_F(AlertComponentTest, FailureMessages) {
  auto a = Make();
  TDesktopAlertLocation location;
  try {
    a->SetColors(&location);
    FAIL() << "no error";
  } catch (const EConvertError& e) {
    EXPECT_STREQ(e.what(), "Cannot assign a TDesktopAlertLocation to a TDesktopAlertColors");
  }
  try {
    a->SetStyleOptions(nullptr);
    FAIL() << "no error";
  } catch (const EConvertError& e) {
    EXPECT_STREQ(e.what(), "Cannot assign a nil to a TFadeAlertStyleHandler");
  }
  TDesktopAlertLocation other;
  EXPECT_THROW(location.Assign(&other), EConvertError);
  // The colours stay as they were.
  EXPECT_EQ(a->Colors().WindowFrom(), 0xFFE7CEu);
}

TEST_F(AlertComponentTest, TheCloseButtonAndItsReplacement) {
  auto a = Make();
  a->Execute();
  Host::Pump(300);
  const RECT r = Bounds(*a);
  ASSERT_TRUE(notilka::host::ClickAt(r.right - 17 + 7, r.top + 10 + 7));
  EXPECT_TRUE(Host::PumpUntil([&] { return !a->IsShowing(); }, 1000));

  int clicks = 0;
  a->OnCloseButtonClick = [&](notilka::platform::TComponent*) { ++clicks; };
  a->Execute();
  Host::Pump(300);
  ASSERT_TRUE(notilka::host::ClickAt(r.right - 17 + 7, r.top + 10 + 7));
  Host::Pump(300);
  EXPECT_EQ(clicks, 1);
  EXPECT_TRUE(a->IsShowing());
  notilka::host::MoveCursorTo(5, 5);
}

TEST_F(AlertComponentTest, WithoutCanClickTheMessageIsPlain) {
  auto a = Make();
  a->SetOptions(OptionBit(daoCanClose));
  int clicks = 0;
  a->OnMessageClick = [&](notilka::platform::TComponent*) { ++clicks; };
  a->Execute();
  Host::Pump(300);
  const RECT m = notilka::platform::WinRect(a->AlertWindow()->MessageRect());
  const RECT r = Bounds(*a);
  notilka::host::ClickAt(r.left + m.left + 3, r.top + m.top + 3);
  Host::Pump(300);
  EXPECT_EQ(clicks, 0);
  a->SetOptions(OptionBit(daoCanClose) | OptionBit(daoCanClick));
  a->Execute();
  Host::Pump(300);
  notilka::host::ClickAt(r.left + m.left + 3, r.top + m.top + 3);
  Host::Pump(300);
  EXPECT_EQ(clicks, 1);
  notilka::host::MoveCursorTo(5, 5);
}

// The visible part of a window with a region, as a rectangle; the whole
// window when it has none.
RECT VisibleBox(HWND w) {
  RECT box{};
  HRGN rgn = CreateRectRgn(0, 0, 0, 0);
  const int kind = GetWindowRgn(w, rgn);
  if (kind == ERROR) {
    RECT r{};
    GetWindowRect(w, &r);
    box = {0, 0, r.right - r.left, r.bottom - r.top};
  } else {
    GetRgnBox(rgn, &box);
  }
  DeleteObject(rgn);
  return box;
}

TEST_F(AlertComponentTest, CenterGrowClipsFromNothingToTheWholeWindow) {
  auto a = Make();
  a->SetAlertStyle(asCenterGrow);
  a->StyleOptions()->SetDisplayDuration(0);
  a->Execute();
  HWND w = notilka::platform::WindowOf(a->AlertWindow());
  // No style of this kind sets an opacity: the layered window is opaque
  // from its first show, or it would not be drawn at all.
  BYTE alpha = 0;
  DWORD flags = 0;
  EXPECT_TRUE(GetLayeredWindowAttributes(w, nullptr, &alpha, &flags));
  EXPECT_EQ(alpha, 255);
  EXPECT_TRUE(flags & LWA_ALPHA);
  const RECT first = VisibleBox(w);
  EXPECT_TRUE(IsRectEmpty(&first));
  bool partial = false;
  for (int i = 0; i < 20; ++i) {
    Host::Pump(15);
    const RECT box = VisibleBox(w);
    if (!IsRectEmpty(&box) && box.right - box.left < 329) {
      partial = true;
      // Centred: equal margins left and right, give or take the halving.
      EXPECT_LE(std::abs(box.left - (329 - box.right)), 1);
    }
  }
  Host::Pump(200);
  EXPECT_TRUE(partial);
  const RECT full = VisibleBox(w);
  EXPECT_EQ(full.right - full.left, 329);
  EXPECT_EQ(full.bottom - full.top, 76);
}

TEST_F(AlertComponentTest, CloseAlertWithoutAtOnceFadesOutFirst) {
  auto a = Make();
  a->Execute();
  Host::Pump(400);
  HWND w = notilka::platform::WindowOf(a->AlertWindow());
  const double start = notilka::host::NowMs();
  a->CloseAlert(false);
  EXPECT_TRUE(a->IsShowing());
  EXPECT_TRUE(Host::PumpUntil([&] { return !a->IsShowing(); }, 2000));
  EXPECT_GE(notilka::host::NowMs() - start, 400.0);
  BYTE alpha = 255;
  GetLayeredWindowAttributes(w, nullptr, &alpha, nullptr);
  EXPECT_EQ(alpha, 0);
}

struct Counted : TDesktopAlert {
  explicit Counted(int* deaths) : TDesktopAlert(nullptr), deaths_(deaths) {}
  ~Counted() override { ++*deaths_; }
  int* deaths_;
};

TEST_F(AlertComponentTest, AutoFreeReleasesAlertAndWindowThroughTheQueue) {
  int deaths = 0;
  auto* a = new Counted(&deaths);
  a->AutoFree = true;
  a->StyleOptions()->SetDisplayDuration(0);
  a->Execute();
  HWND w = notilka::platform::WindowOf(a->AlertWindow());
  a->CloseAlert(true);
  // Handed over: released only when the queue delivers the message.
  EXPECT_EQ(deaths, 0);
  EXPECT_EQ(a->AlertWindow(), nullptr);
  try {
    a->Execute();
    ADD_FAILURE() << "no error";
  } catch (const EAssertionFailed& e) {
    EXPECT_STREQ(e.what(), "Assertion failure (alerts\\DesktopAlert, line 746)");
  }
  Host::PumpUntil([&] { return deaths == 1 && !IsWindow(w); }, 1000);
  EXPECT_EQ(deaths, 1);
  EXPECT_FALSE(IsWindow(w));
}

TEST_F(AlertComponentTest, FlushingFinishesEveryQueuedReleaseAtOnce) {
  // A window whose release the queue delivered is gone: a later form may
  // take its place in memory, and no flush touches that one.
  auto earlier = Make();
  earlier->Execute();
  HWND earlierWindow = notilka::platform::WindowOf(earlier->AlertWindow());
  earlier.reset();
  Host::PumpUntil([&] { return !IsWindow(earlierWindow); }, 1000);
  ASSERT_FALSE(IsWindow(earlierWindow));
  auto later = Make();
  later->Execute();
  // An AutoFree alert handed over to its window, and a destroyed alert whose
  // window waits for its own destruction; the queue is not pumped.
  int deaths = 0;
  auto* freed = new Counted(&deaths);
  freed->AutoFree = true;
  freed->StyleOptions()->SetDisplayDuration(0);
  freed->Execute();
  HWND freedWindow = notilka::platform::WindowOf(freed->AlertWindow());
  freed->CloseAlert(true);
  auto destroyed = Make();
  destroyed->Execute();
  HWND destroyedWindow = notilka::platform::WindowOf(destroyed->AlertWindow());
  destroyed.reset();
  ASSERT_TRUE(IsWindow(freedWindow));
  ASSERT_TRUE(IsWindow(destroyedWindow));
  EXPECT_EQ(deaths, 0);

  FlushReleasedAlertWindows();
  EXPECT_EQ(deaths, 1);
  EXPECT_FALSE(IsWindow(freedWindow));
  EXPECT_FALSE(IsWindow(destroyedWindow));
  EXPECT_TRUE(later->IsShowing());
  EXPECT_TRUE(IsWindow(notilka::platform::WindowOf(later->AlertWindow())));
  // Nothing is left for the queue.
  Host::Pump(50);
  EXPECT_EQ(deaths, 1);
  later.reset();
  FlushReleasedAlertWindows();
}

// A handle's low 16 bits are its table slot. Wine hands freed slots out
// again in no strict order, so one probe moves a little either way; the
// highest slot among many fresh handles grows by exactly what leaked.
TEST_F(AlertComponentTest, NoHandleLeaksOverManyAlerts) {
  auto gdiSlot = [] {
    std::vector<HBRUSH> brushes;
    int highest = 0;
    for (int i = 0; i < 2000; ++i) {
      brushes.push_back(CreateSolidBrush(RGB(1, 2, 3)));
      highest = std::max(highest, static_cast<int>(reinterpret_cast<std::uintptr_t>(brushes.back()) & 0xFFFF));
    }
    for (HBRUSH b : brushes) DeleteObject(b);
    return highest;
  };
  auto userSlot = [] {
    std::vector<HMENU> menus;
    int highest = 0;
    for (int i = 0; i < 2000; ++i) {
      menus.push_back(CreatePopupMenu());
      highest = std::max(highest, static_cast<int>(reinterpret_cast<std::uintptr_t>(menus.back()) & 0xFFFF));
    }
    for (HMENU m : menus) DestroyMenu(m);
    return highest;
  };
  auto cycle = [&](int n) {
    for (int i = 0; i < n; ++i) {
      auto a = Make();
      a->SetHeaderText(u"Header " + notilka::platform::Utf16Text(std::to_wstring(i)));
      a->SetImage(nullptr);
      a->Execute();
      a->AlertWindow()->RepaintNow();
      Host::Pump(2);
    }
    FlushReleasedAlertWindows();
    Host::Pump(30);
  };
  cycle(10);
  const int gdi = gdiSlot(), user = userSlot();
  cycle(150);
  EXPECT_LT(gdiSlot() - gdi, 20);
  EXPECT_LT(userSlot() - user, 20);
}

}  // namespace

namespace {

// ---- The window's facts through the alert's rules ------------------------------------

TEST_F(AlertComponentTest, AnAlertUnderTheCursorStaysWhenTheStackCloses) {
  std::vector<std::unique_ptr<TDesktopAlert>> alerts;
  for (int i = 0; i < 2; ++i) {
    alerts.push_back(Make());
    ASSERT_TRUE(alerts.back()->Execute());
  }
  Host::Pump(100);
  const RECT upper = Bounds(*alerts[1]);
  notilka::host::MoveCursorTo(upper.left + 20, upper.top + 50);
  Host::PumpUntil([&] { return alerts[1]->CursorInside(); }, 1000);
  ASSERT_TRUE(alerts[1]->CursorInside());
  alerts[0]->CloseAlert(true);
  Host::Pump(50);
  EXPECT_EQ(Bounds(*alerts[1]).top, upper.top) << "the stack leaves it under the cursor";
  // Away from the cursor, the next layout moves it down.
  notilka::host::MoveCursorTo(5, 5);
  Host::PumpUntil([&] { return !alerts[1]->CursorInside(); }, 1000);
  auto third = Make();
  ASSERT_TRUE(third->Execute());
  EXPECT_EQ(Bounds(*alerts[1]).top, work.Bottom - 76);
}

// Reads the alert's end interval from inside the open menu's loop.
struct HoldProbe {
  static void CALLBACK Tick(HWND, UINT, UINT_PTR id, DWORD) {
    KillTimer(nullptr, id);
    seen = alert->StyleOptions()->EndInterval();
    EndMenu();
  }
  static inline TDesktopAlert* alert = nullptr;
  static inline std::uint32_t seen = 99;
};

TEST_F(AlertComponentTest, TheOpenDropDownMenuHoldsTheEndPhase) {
  notilka::platform::TPopupMenu menu(nullptr);
  auto* item = new notilka::platform::TMenuItem(&menu);
  item->Caption = u"Item";
  menu.Add(item);
  auto a = Make();
  a->SetDropDownMenu(&menu);
  ASSERT_TRUE(a->Execute());
  Host::Pump(400);  // the start phase is over; no display period follows
  ASSERT_FALSE(a->StyleOptions()->PhaseRunning());
  HoldProbe::alert = a.get();
  HoldProbe::seen = 99;
  ASSERT_NE(SetTimer(nullptr, 0, 150, &HoldProbe::Tick), 0u);
  HWND button = notilka::platform::WindowOf(a->AlertWindow()->DropDownButton());
  SendMessageW(button, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
  SendMessageW(button, WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
  EXPECT_EQ(HoldProbe::seen, 0u) << "held while the menu is open";
  EXPECT_EQ(a->StyleOptions()->EndInterval(), kDefaultEndInterval);
  // The cursor is outside: the end phase starts once the menu has closed.
  EXPECT_EQ(a->StyleOptions()->Phase(), spEnd);
  EXPECT_TRUE(a->StyleOptions()->PhaseRunning());
  a->SetDropDownMenu(nullptr);
}

}  // namespace
