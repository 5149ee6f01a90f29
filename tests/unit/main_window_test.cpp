// The host main-window lookup, with real windows on the test's own thread.
#include <gtest/gtest.h>

#include <vector>

#include "bridge/BridgeInternals.h"
#include "platform/MainWindow.h"
#include "platform/win32/ClassLibrary.h"

using namespace notilka::bridge;

namespace {

TEST(MainWindowClass, OnlyTheTwoExactNames) {
  struct Case {
    const char* name;
    bool expected;
  } cases[] = {{"V8TopLevelFrame", true},     {"V8TopLevelFrameSDI", true},
               {"v8toplevelframe", false},    {"V8TopLevelFramesdi", false},
               {"V8TopLevelFrameX", false},   {"V8TopLevelFram", false},
               {" V8TopLevelFrame", false},   {"", false},
               {nullptr, false}};
  for (const auto& c : cases) {
    EXPECT_EQ(IsHostMainWindowClass(c.name), c.expected) << (c.name ? c.name : "(null)");
  }
}

LRESULT CALLBACK Plain(HWND w, UINT m, WPARAM wp, LPARAM lp) { return DefWindowProcA(w, m, wp, lp); }

class ThreadWindows : public testing::Test {
 protected:
  HWND Make(const char* cls, bool show = false) {
    WNDCLASSA wc{};
    wc.lpfnWndProc = &Plain;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = cls;
    RegisterClassA(&wc);
    HWND w = CreateWindowExA(0, cls, "w", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr, nullptr,
                             GetModuleHandleA(nullptr), nullptr);
    if (show) ShowWindow(w, SW_SHOW);
    windows.push_back(w);
    classes.push_back(cls);
    return w;
  }
  // Class names are case-insensitive, so each test unregisters its classes:
  // otherwise "v8toplevelframe" would reuse an earlier "V8TopLevelFrame".
  void TearDown() override {
    for (HWND w : windows) DestroyWindow(w);
    for (const char* c : classes) UnregisterClassA(c, GetModuleHandleA(nullptr));
    FoundMainWindow = nullptr;
  }
  std::vector<HWND> windows;
  std::vector<const char*> classes;
};

TEST_F(ThreadWindows, FindsTopLevelFrame) {
  Make("SomethingElse");
  HWND main = Make("V8TopLevelFrame");
  FindHostMainWindow();
  EXPECT_EQ(FoundMainWindow, main);
}

TEST_F(ThreadWindows, TakesEitherOfBothNames) {
  HWND a = Make("V8TopLevelFrame");
  HWND b = Make("V8TopLevelFrameSDI");
  FindHostMainWindow();
  EXPECT_TRUE(FoundMainWindow == a || FoundMainWindow == b);
}

TEST_F(ThreadWindows, NearMissesFallBackToActiveWindow) {
  Make("v8toplevelframe");
  Make("V8TopLevelFrameSDIx");
  HWND active = Make("PlainActive", true);
  SetForegroundWindow(active);
  SetActiveWindow(active);
  ASSERT_EQ(GetActiveWindow(), active);  // else the check below could hold for null
  FindHostMainWindow();
  EXPECT_EQ(FoundMainWindow, active);
  EXPECT_NE(FoundMainWindow, windows[0]);
  EXPECT_NE(FoundMainWindow, windows[1]);
}

// The commands on the main window, on a real top-level window.
TEST_F(ThreadWindows, CommandsShowHideAndClose) {
  HWND main = Make("V8TopLevelFrame");
  const notilka::platform::TWindowRef ref = notilka::platform::WindowRefOf(main);
  notilka::platform::ShowWindowForward(ref);
  EXPECT_TRUE(IsWindowVisible(main));
  EXPECT_FALSE(IsIconic(main));
  notilka::platform::HideWindow(ref);
  EXPECT_FALSE(IsWindowVisible(main));
  ShowWindow(main, SW_MINIMIZE);
  notilka::platform::ShowWindowForward(ref);
  EXPECT_TRUE(IsWindowVisible(main));
  EXPECT_FALSE(IsIconic(main)) << "shown in its normal state";
  EXPECT_TRUE(notilka::platform::WindowExists(ref));
  // The plain window procedure destroys the window on WM_CLOSE.
  notilka::platform::CloseWindow(ref);
  EXPECT_FALSE(IsWindow(main));
  EXPECT_FALSE(notilka::platform::WindowExists(ref));
  EXPECT_FALSE(notilka::platform::WindowExists(notilka::platform::TWindowRef()));
  // Commands on a null or gone window do nothing.
  notilka::platform::ShowWindowForward(ref);
  notilka::platform::HideWindow(notilka::platform::TWindowRef());
  notilka::platform::TakeOffTaskPanel(ref);
}

// A window without an owner gets the desktop as its owner and loses it
// again. (An owner of its own ORed with the desktop's bits may be no window,
// which the system then need not keep: not checked here.)
TEST_F(ThreadWindows, TaskPanelTakesTheDesktopOwnerInAndOut) {
  HWND plain = Make("PlainTop");
  const notilka::platform::TWindowRef ref = notilka::platform::WindowRefOf(plain);
  const LONG_PTR desktop = reinterpret_cast<LONG_PTR>(GetDesktopWindow());
  ASSERT_EQ(GetWindowLongPtrW(plain, GWLP_HWNDPARENT), 0);
  notilka::platform::TakeOffTaskPanel(ref);
  EXPECT_EQ(GetWindowLongPtrW(plain, GWLP_HWNDPARENT), desktop);
  notilka::platform::PutBackOnTaskPanel(ref);
  EXPECT_EQ(GetWindowLongPtrW(plain, GWLP_HWNDPARENT), 0);
}

}  // namespace
