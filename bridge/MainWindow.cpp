// Finding the host's main window at load, and the unload check.
#include <cstring>

#include "BridgeInternals.h"

namespace notilka::bridge {

HWND FoundMainWindow = nullptr;

HWND HostMainWindow() { return FoundMainWindow; }

namespace {

// "Неподдерживаемое 16-разрядное приложение" in code page 1251.
const char kStrayBoxTitle[] =
    "\xCD\xE5\xEF\xEE\xE4\xE4\xE5\xF0\xE6\xE8\xE2\xE0\xE5\xEC\xEE\xE5 16-"
    "\xF0\xE0\xE7\xF0\xFF\xE4\xED\xEE\xE5 \xEF\xF0\xE8\xEB\xEE\xE6\xE5\xED\xE8\xE5";

// How long start-up waits for the stray box to handle its close.
constexpr UINT kStrayBoxCloseTimeoutMs = 2000;

BOOL CALLBACK VisitThreadWindow(HWND window, LPARAM) {
  return Guarded("EnumThreadWindows callback", TRUE, [&]() -> BOOL {
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    if (process != GetCurrentProcessId()) return TRUE;
    char name[255] = {};
    GetClassNameA(window, name, sizeof name);
    if (IsHostMainWindowClass(name)) FoundMainWindow = window;
    return TRUE;
  });
}

}  // namespace

bool IsHostMainWindowClass(const char* className) {
  if (!className) return false;
  return std::strcmp(className, "V8TopLevelFrameSDI") == 0 ||
         std::strcmp(className, "V8TopLevelFrame") == 0;
}

void FindHostMainWindow() {
  FoundMainWindow = nullptr;
  EnumThreadWindows(GetCurrentThreadId(), &VisitThreadWindow, 0);
  if (!FoundMainWindow) FoundMainWindow = GetActiveWindow();
  if (HWND box = FindWindowA("#32770", kStrayBoxTitle)) {
    // This runs inside the loader lock while the host starts: a box whose
    // thread or process hangs must not freeze it. The wait is bounded, and
    // a box that did not answer in time stays.
    SendMessageTimeoutA(box, WM_CLOSE, 0, 0, SMTO_NORMAL | SMTO_ABORTIFHUNG,
                        kStrayBoxCloseTimeoutMs, nullptr);
  }
}

void CheckHostMainWindowOnUnload() {
  if (FoundMainWindow && IsWindow(FoundMainWindow)) return;
  KillHostProcess();
}

void KillHostProcess() {
  HANDLE self = OpenProcess(PROCESS_TERMINATE, FALSE, GetCurrentProcessId());
  TerminateProcess(self ? self : GetCurrentProcess(), kKilledHostExitCode);
}

}  // namespace notilka::bridge
