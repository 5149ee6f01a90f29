// The host's main window on Windows: its lookup at load, the stray box, and
// the window commands.
#include "platform/MainWindow.h"

#include "platform/Guard.h"
#include "platform/win32/ClassLibrary.h"
#include "platform/win32/WindowOwner.h"

namespace notilka::platform {

bool HostWindowsVisible() { return true; }

bool WindowExists(TWindowRef window) { return window && IsWindow(WindowOf(window)); }

void ShowWindowForward(TWindowRef window) {
  const HWND w = WindowOf(window);
  ShowWindow(w, SW_SHOWNORMAL);
  SetForegroundWindow(w);
  BringWindowToTop(w);
}

void HideWindow(TWindowRef window) { ShowWindow(WindowOf(window), SW_HIDE); }

void CloseWindow(TWindowRef window) { SendMessageW(WindowOf(window), WM_CLOSE, 0, 0); }

void TakeOffTaskPanel(TWindowRef window) { AddDesktopOwner(WindowOf(window)); }

void PutBackOnTaskPanel(TWindowRef window) { RemoveDesktopOwner(WindowOf(window)); }

namespace {

struct TLookup {
  HWND found;
};

BOOL CALLBACK VisitThreadWindow(HWND window, LPARAM data) {
  return Guarded("EnumThreadWindows callback", TRUE, [&]() -> BOOL {
    auto* lookup = reinterpret_cast<TLookup*>(data);
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    if (process != GetCurrentProcessId()) return TRUE;
    char name[255] = {};
    GetClassNameA(window, name, sizeof name);
    if (IsHostMainWindowClass(name)) lookup->found = window;
    return TRUE;
  });
}

// "Неподдерживаемое 16-разрядное приложение" in code page 1251.
const char kStrayBoxTitle[] =
    "\xCD\xE5\xEF\xEE\xE4\xE4\xE5\xF0\xE6\xE8\xE2\xE0\xE5\xEC\xEE\xE5 16-"
    "\xF0\xE0\xE7\xF0\xFF\xE4\xED\xEE\xE5 \xEF\xF0\xE8\xEB\xEE\xE6\xE5\xED\xE8\xE5";

// How long start-up waits for the stray box to handle its close.
constexpr UINT kStrayBoxCloseTimeoutMs = 2000;

}  // namespace

TWindowRef FindHostMainWindow() {
  TLookup lookup{nullptr};
  EnumThreadWindows(GetCurrentThreadId(), &VisitThreadWindow, reinterpret_cast<LPARAM>(&lookup));
  if (!lookup.found) lookup.found = GetActiveWindow();
  return WindowRefOf(lookup.found);
}

void CloseStrayStartupBox() {
  if (HWND box = FindWindowA("#32770", kStrayBoxTitle)) {
    // This runs inside the loader lock while the host starts: a box whose
    // thread or process hangs must not freeze it. The wait is bounded, and
    // a box that did not answer in time stays.
    SendMessageTimeoutA(box, WM_CLOSE, 0, 0, SMTO_NORMAL | SMTO_ABORTIFHUNG,
                        kStrayBoxCloseTimeoutMs, nullptr);
  }
}

}  // namespace notilka::platform
