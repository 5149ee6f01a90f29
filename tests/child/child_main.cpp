// notilka-child MODE ADDIN: a short-lived host process for the process
// effects of loading and unloading an add-in. The exit code is the result:
// 0 for a normal end, whatever the add-in forces otherwise, and 10 and up for
// a failed expectation of the mode itself.
#include <windows.h>
#include <shellapi.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "Desktop.h"
#include "HostEmulator.h"

using notilka::host::Host;
using notilka::host::HostOptions;

namespace {

// "Неподдерживаемое 16-разрядное приложение"
const wchar_t kStrayTitle[] = L"Неподдерживаемое 16-разрядное приложение";

DWORD WINAPI StrayBoxThread(LPVOID) {
  MessageBoxW(nullptr, L"Stray", kStrayTitle, MB_OK);
  return 0;
}

LONG CALLBACK EndOnAccessViolation(EXCEPTION_POINTERS* info) {
  if (info->ExceptionRecord->ExceptionCode == EXCEPTION_ACCESS_VIOLATION) {
    TerminateProcess(GetCurrentProcess(), 30);
  }
  return EXCEPTION_CONTINUE_SEARCH;
}

// A window of the stray box's class and title whose thread never pumps.
DWORD WINAPI HungBoxThread(LPVOID ready) {
  HWND box = CreateWindowExW(0, L"#32770", kStrayTitle, WS_POPUP, 0, 0, 100, 50, nullptr, nullptr,
                             GetModuleHandleW(nullptr), nullptr);
  SetEvent(static_cast<HANDLE>(ready));
  if (!box) return 1;
  Sleep(INFINITE);
  return 0;
}

DWORD WINAPI OtherBoxThread(LPVOID) {
  MessageBoxW(nullptr, L"Other", L"Другое окно", MB_OK);
  return 0;
}

int Run(const std::wstring& mode, const std::wstring& addin) {
  if (mode == L"alive-unload" || mode == L"alive-exit") {
    Host host;
    if (!host.Load(addin)) return 11;
    const auto names = host.ClassNames();
    if (!names.empty() && !host.Attach(names[0])) return 12;
    if (mode == L"alive-exit") ExitProcess(0);  // unload happens at process end
    host.Unload();
    return 0;
  }
  if (mode == L"two-objects-exit" || mode == L"two-objects-unload") {
    // Two objects, one icon; then the library goes, at process end or by
    // unloading. Every icon added and deleted is written to a file as the
    // shell sees it ("ADD hwnd id", "DEL hwnd id"), as it happens: at
    // process end nothing of this program runs after the add-in's detach.
    const std::wstring log = Host::ExeDir() + L"\\two-objects.log";
    HANDLE file = CreateFileW(log.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 16;
    auto* host = new Host;  // never destroyed: it must not take the objects down
    if (!host->Load(addin)) return 11;
    auto* spy = new notilka::host::ShellSpy(host->Module());  // outlives the detach
    if (!spy->PatchedW()) return 17;
    spy->onCall = [file](const notilka::host::NotifyCall& call) {
      const char* what = call.message == NIM_ADD ? "ADD" : call.message == NIM_DELETE ? "DEL" : nullptr;
      if (!what) return;
      char line[64];
      const int n = std::snprintf(line, sizeof line, "%s %llx %u\n", what,
                                  static_cast<unsigned long long>(
                                      reinterpret_cast<std::uintptr_t>(call.hWnd)),
                                  call.uID);
      DWORD written = 0;
      WriteFile(file, line, static_cast<DWORD>(n), &written, nullptr);
    };
    if (!host->Attach(L"TV8Notilka") || !host->Attach(L"TV8Notilka")) return 12;
    if (mode == L"two-objects-exit") ExitProcess(0);
    host->Unload();
    CloseHandle(file);
    return 0;
  }
  if (mode == L"destroyed-unload") {
    Host host;
    if (!host.Load(addin)) return 11;
    host.DestroyMainWindow();
    host.Unload();
    return 0;  // not reached: the unload ends the process
  }
  if (mode == L"no-window-unload") {
    HostOptions options;
    options.createMainWindow = false;
    Host host(options);
    if (!host.Load(addin)) return 11;
    host.Unload();
    return 0;
  }
  if (mode == L"stray-box") {
    Host host;
    HANDLE thread = CreateThread(nullptr, 0, &StrayBoxThread, nullptr, 0, nullptr);
    HWND box = nullptr;
    for (int i = 0; i < 500 && !box; ++i) {
      Sleep(10);
      box = FindWindowW(L"#32770", kStrayTitle);
    }
    if (!box) return 12;
    // Let the box settle into its modal loop first: the add-in sends the
    // close while the loader lock is held, and a box thread still loading
    // its own libraries would wait for that lock.
    SendMessageW(box, WM_NULL, 0, 0);
    Sleep(300);
    if (!host.Load(addin)) return 11;
    // The box's own thread ends once the box has been closed.
    if (WaitForSingleObject(thread, 5000) != WAIT_OBJECT_0) return 13;
    if (IsWindow(box)) return 14;
    host.Unload();
    return 0;
  }
  if (mode == L"stray-box-hung") {
    // The box's thread hangs and never takes its messages: the load must
    // not wait for it for ever.
    Host host;
    HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    CreateThread(nullptr, 0, &HungBoxThread, ready, 0, nullptr);
    if (WaitForSingleObject(ready, 5000) != WAIT_OBJECT_0) return 12;
    const DWORD start = GetTickCount();
    if (!host.Load(addin)) return 11;
    if (GetTickCount() - start > 10000) return 13;
    host.Unload();
    ExitProcess(0);  // the hung thread would keep the process
  }
  if (mode == L"alert-exit") {
    // The host ends without destroying its object while an alert shows and
    // timers run: the library's teardown at process end must not fault. The
    // system swallows a fault in a library's detach at process end, so the
    // fault is caught first-hand and becomes the exit code.
    AddVectoredExceptionHandler(1, &EndOnAccessViolation);
    Host host;
    if (!host.Load(addin)) return 11;
    auto* c = host.Attach(L"TV8Notilka");
    if (!c) return 12;
    using notilka::host::Arg;
    host.Call(*c, L"SetMainTimer", {Arg::Int(10)});
    host.Call(*c, L"CreateDesktopAlert", {Arg::Text(L"first")});
    Host::Pump(100);
    host.Call(*c, L"CreateDesktopAlert", {Arg::Text(L"second")});
    Host::Pump(100);
    ExitProcess(0);
  }
  if (mode == L"other-box-stays") {
    // A message box with another title is left alone.
    Host host;
    CreateThread(nullptr, 0, &OtherBoxThread, nullptr, 0, nullptr);
    HWND box = nullptr;
    for (int i = 0; i < 500 && !box; ++i) {
      Sleep(10);
      box = FindWindowW(L"#32770", L"Другое окно");
    }
    if (!box) return 12;
    SendMessageW(box, WM_NULL, 0, 0);
    Sleep(300);
    if (!host.Load(addin)) return 11;
    Sleep(200);
    if (!IsWindow(box)) return 15;
    host.Unload();
    ExitProcess(0);
  }
  if (mode == L"killme") {
    Host host;
    if (!host.Load(addin)) return 11;
    auto* c = host.Attach(L"TV8Notilka");
    if (!c) return 12;
    host.Call(*c, L"Убить1\u0421");
    return 13;  // not reached: the call ends the process
  }
  if (mode == L"unload-busy") {
    // Unloads with timers running and a balloon pending, then goes on
    // pumping: nothing may call into the unmapped library.
    Host host;
    if (!host.Load(addin)) return 11;
    auto* c = host.Attach(L"TV8Notilka");
    if (!c) return 12;
    using notilka::host::Arg;
    host.Call(*c, L"SetMainTimer", {Arg::Int(10)});
    host.Call(*c, L"SetBackTimer", {Arg::Int(50)});
    host.Call(*c, L"ShowBalloon", {Arg::Text(L"text"), Arg::Text(L"title"), Arg::Int(1),
                                   Arg::Int(1)});
    Host::Pump(100);
    host.Detach(c);
    host.Unload();
    Host::Pump(2000);
    return 0;
  }
  if (mode == L"unload-alert") {
    // Unloads with the object still alive: main and back timers running,
    // balloon stop timers on two windows and one without a window, an alert
    // fading in and one released through the queue; then goes on pumping.
    Host host;
    if (!host.Load(addin)) return 11;
    auto* c = host.Attach(L"TV8Notilka");
    if (!c) return 12;
    using notilka::host::Arg;
    const auto balloon = [&] {
      host.Call(*c, L"ShowBalloon", {Arg::Text(L"text"), Arg::Text(L"title"), Arg::Int(1),
                                     Arg::Int(1)});
    };
    HWND other = CreateWindowExW(0, L"STATIC", L"other", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100,
                                 nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    if (!other) return 13;
    ShowWindow(other, SW_SHOWNORMAL);
    SetActiveWindow(other);
    if (GetActiveWindow() != other) return 14;
    balloon();
    ShowWindow(other, SW_HIDE);
    ShowWindow(host.MainWindow(), SW_HIDE);
    SetActiveWindow(nullptr);
    const bool noActive = GetActiveWindow() == nullptr;
    balloon();
    ShowWindow(host.MainWindow(), SW_SHOWNORMAL);
    SetActiveWindow(host.MainWindow());
    balloon();
    host.Call(*c, L"SetMainTimer", {Arg::Int(10)});
    host.Call(*c, L"SetBackTimer", {Arg::Int(300)});
    host.Call(*c, L"CreateDesktopAlert", {Arg::Text(L"first")});
    Host::Pump(150);
    host.Call(*c, L"CreateDesktopAlert", {Arg::Text(L"second")});
    Host::Pump(60);  // fading in; the first one's release is still queued
    host.Call(*c, L"CreateDesktopAlert", {Arg::Text(L"third")});
    // The system swallows a fault in a timer callback, so a timer left
    // behind shows only as a timer message aimed into the unmapped image.
    const auto base = reinterpret_cast<std::uintptr_t>(host.Module());
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const std::uintptr_t end = base + nt->OptionalHeader.SizeOfImage;
    host.Unload();
    int intoImage = 0;
    const DWORD until = GetTickCount() + 2000;
    while (GetTickCount() < until) {
      MSG msg;
      while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        const auto proc = static_cast<std::uintptr_t>(msg.lParam);
        if ((msg.message == WM_TIMER || msg.message == 0x0118 /* WM_SYSTIMER */) && proc >= base && proc < end) {
          ++intoImage;
          continue;
        }
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
      }
      MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
    // A stop timer of the library left on a window of the process.
    const bool leftOnWindow = KillTimer(other, 500) || KillTimer(host.MainWindow(), 500);
    DestroyWindow(other);
    if (intoImage) return 16;
    if (leftOnWindow) return 17;
    return noActive ? 0 : 15;
  }
  return 20;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: notilka-child MODE ADDIN\n");
    return 2;
  }
  return Run(argv[1], argv[2]);
}
