// notilka-bench: the costs that matter, each measured side by side with its
// floor in one run and printed as a ratio. Nothing here asserts on time.
//
//   lookup     FindMethod (FindProp for a property name) for several names
//              and a miss, against one CompareStringW of the same name
//   property   a property read through GetPropVal, against a call of a
//              table slot that only answers (GetInfo); the read by name, whose
//              extra cost is the name lookup above
//   alert      CreateDesktopAlert with its defaults, against creating and
//              showing a bare layered topmost popup of the same size with
//              the same bitmap
//   idle       timer messages to the add-in's windows over 10 s, with the
//              icon shown and nothing else, against the limit of 0
//   timer      main-timer events at 10 ms against a bare SetTimer at 10 ms,
//              both running at once in the same message loop
//   load       loading the add-in and GetClassObject, against loading an
//              add-in that registers nothing
//   size       each add-in's file size
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "HostEmulator.h"

using notilka::host::Arg;
using notilka::host::Component;
using notilka::host::Host;
using notilka::host::NowMs;
using notilka::host::Value;

namespace {

std::wstring Built(const wchar_t* name) { return Host::ExeDir() + L"\\" + name; }

// The best of several rounds: the least disturbed by the machine's noise.
double BestNsPerOp(int rounds, int ops, const std::function<void()>& op) {
  double best = 1e300;
  for (int r = 0; r < rounds; ++r) {
    LARGE_INTEGER f, a, b;
    QueryPerformanceFrequency(&f);
    QueryPerformanceCounter(&a);
    for (int i = 0; i < ops; ++i) op();
    QueryPerformanceCounter(&b);
    best = std::min(best, static_cast<double>(b.QuadPart - a.QuadPart) * 1e9 /
                              static_cast<double>(f.QuadPart) / ops);
  }
  return best;
}

// A row without a target (target null) has no verdict either.
void Line(const char* what, double ours, double floor, const char* unit, const char* target,
          bool met = false) {
  std::printf("%-34s %12.1f %12.1f %-6s ratio %6.2f  ", what, ours, floor, unit, ours / floor);
  if (target) {
    std::printf("target %-7s %s\n", target, met ? "met" : "MISSED");
  } else {
    std::printf("no target\n");
  }
  std::fflush(stdout);
}

volatile long sink = 0;

void Lookup(Component& c) {
  // Each name against one CompareStringW of it with the name it finds (or
  // with itself for the miss), with the flags of the lookup.
  struct Name {
    const char* label;
    std::wstring asked;
    std::wstring registered;
  };
  const std::wstring last = L"Убить1\u0421";
  const Name names[] = {
      {"lookup, last Russian name", last, last},
      {"lookup, first English name", L"SleepTime", L"SleepTime"},
      {"lookup, a lower-case name", L"показыватьменю", L"ПоказыватьМеню"},
      {"lookup, the longest name", L"ОтключитьГлавныйТаймер", L"ОтключитьГлавныйТаймер"},
      {"lookup, a miss", L"NoSuchMethodAnywhere", L"NoSuchMethodAnywhere"},
  };
  for (const Name& n : names) {
    const wchar_t* text = n.asked.c_str();
    const int length = static_cast<int>(n.asked.size());
    const wchar_t* other = n.registered.c_str();
    const int otherLength = static_cast<int>(n.registered.size());
    const bool property = n.registered == L"ПоказыватьМеню";
    const double ours = BestNsPerOp(7, 20000, [&] {
      sink = sink + (property ? c.FindProp(text) : c.FindMethod(text));
    });
    const double one = BestNsPerOp(7, 20000, [&] {
      sink = sink + CompareStringW(LOCALE_USER_DEFAULT, NORM_IGNORECASE, other, otherLength, text,
                                   length);
    });
    Line(n.label, ours, one, "ns", "<= 3", ours <= 3 * one);
  }
}

void PropertyRead(Host& host, Component& c) {
  const long number = c.FindProp(L"ПоказыватьМеню");
  Value v{};
  const double read = BestNsPerOp(7, 50000, [&] { sink = sink + c.GetPropVal(number, &v); });
  // GetInfo only answers: the cost of a slot call. (Done would take the
  // object out of the event routing.)
  const double empty = BestNsPerOp(7, 50000, [&] { sink = sink + c.GetInfo(); });
  Line("property read (GetPropVal)", read, empty, "ns", "<= 3", read <= 3 * empty);
  const double byName = BestNsPerOp(7, 20000, [&] { sink = sink + host.GetProp(c, L"ПоказыватьМеню").has_value(); });
  Line("property read by name (info)", byName, empty, "ns", nullptr);
}

// A bare alert: a layered topmost tool popup showing the bitmap, made and
// shown the way the add-in's alert is (topmost without activation, alpha).
LRESULT CALLBACK BareProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  if (m == WM_PAINT) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(w, &ps);
    auto bitmap = reinterpret_cast<HBITMAP>(GetWindowLongPtrW(w, GWLP_USERDATA));
    HDC memory = CreateCompatibleDC(dc);
    HGDIOBJ old = SelectObject(memory, bitmap);
    BitBlt(dc, 8, 13, 82, 78, memory, 0, 0, SRCCOPY);
    SelectObject(memory, old);
    DeleteDC(memory);
    EndPaint(w, &ps);
    return 0;
  }
  return DefWindowProcW(w, m, wp, lp);
}

void Alert(Host& host, Component& c) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = &BareProc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"BareAlert";
  RegisterClassW(&wc);
  // Rounds of each alternate, so that the machine's drift reaches both
  // alike; each op replaces the window of the op before it.
  constexpr int kRounds = 15, kOps = 20;
  HWND previous = nullptr;
  HBITMAP previousBitmap = nullptr;
  const auto settle = [] {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
  };
  const auto dropBare = [&] {
    if (previous) DestroyWindow(previous);
    if (previousBitmap) DeleteObject(previousBitmap);
    previous = nullptr;
    previousBitmap = nullptr;
  };
  const auto bareOp = [&] {
    dropBare();
    auto bitmap = static_cast<HBITMAP>(LoadImageW(host.Module(), L"INF", IMAGE_BITMAP, 0, 0, 0));
    HWND w = CreateWindowExW(WS_EX_LAYERED | WS_EX_TOPMOST | WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE,
                             L"BareAlert", L"", WS_POPUP, 674, 620, 350, 108, nullptr, nullptr,
                             GetModuleHandleW(nullptr), nullptr);
    SetWindowLongPtrW(w, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(bitmap));
    SetLayeredWindowAttributes(w, 0, 0, LWA_ALPHA);
    SetWindowPos(w, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOACTIVATE | SWP_NOMOVE | SWP_NOSIZE);
    ShowWindow(w, SW_SHOWNA);
    UpdateWindow(w);
    settle();
    previous = w;
    previousBitmap = bitmap;
  };
  const auto oursOp = [&] {
    host.Call(c, L"CreateDesktopAlert");
    settle();
  };
  double bare = 1e300, ours = 1e300;
  for (int r = 0; r < kRounds; ++r) {
    bare = std::min(bare, BestNsPerOp(1, kOps, bareOp));
    dropBare();
    settle();
    ours = std::min(ours, BestNsPerOp(1, kOps, oursOp));
    host.Call(c, L"RepaintDesktopAlert");  // keeps the last alert; the next round replaces it
    settle();
  }
  Line("CreateDesktopAlert (defaults)", ours / 1e3, bare / 1e3, "us", "<= 1.5", ours <= 1.5 * bare);
  Host::Pump(100);
}

void Timer(Host& host, Component& c) {
  int ours = 0, bare = 0;
  host.onEvent = [&](const notilka::host::ExternalEvent& e) {
    if (e.message == L"MAIN_TIMER_EVENT") ++ours;
  };
  HWND w = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr,
                           GetModuleHandleW(nullptr), nullptr);
  host.Call(c, L"SetMainTimer", {Arg::Int(10)});
  SetTimer(w, 1, 10, nullptr);
  const double end = NowMs() + 5000;
  while (NowMs() < end) {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (msg.message == WM_TIMER && msg.hwnd == w) ++bare;
      DispatchMessageW(&msg);
    }
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
  }
  host.Call(c, L"KillMainTimer");
  KillTimer(w, 1);
  DestroyWindow(w);
  host.onEvent = nullptr;
  host.events.clear();
  // Here the ratio is ours over the floor's ticks: more is better.
  std::printf("%-34s %12d %12d %-6s ratio %6.2f  target %-7s %s\n",
              "main timer 10 ms over 5 s", ours, bare, "ticks",
              static_cast<double>(ours) / bare, ">= 0.95", ours >= 0.95 * bare ? "met" : "MISSED");
}

// Whether a window's class was registered by the add-in's module.
bool AddinWindow(Host& host, HWND w) {
  return w && reinterpret_cast<HMODULE>(GetClassLongPtrW(w, GCLP_HMODULE)) == host.Module();
}

// With the icon shown, no alert and no timer of the script, the add-in's
// windows get no timer messages; the physical limit is 0. Thread timers
// (no window) count too when their callback lies in the add-in.
void Idle(Host& host) {
  constexpr UINT kSysTimer = 0x0118;
  const auto base = reinterpret_cast<std::uintptr_t>(host.Module());
  auto inAddin = [&](LPARAM callback) {
    const auto p = static_cast<std::uintptr_t>(callback);
    const auto dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    return p >= base && p < base + nt->OptionalHeader.SizeOfImage;
  };
  int ticks = 0;
  const double end = NowMs() + 10000;
  while (NowMs() < end) {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (msg.message == WM_TIMER || msg.message == kSysTimer) {
        if (AddinWindow(host, msg.hwnd) || (!msg.hwnd && inAddin(msg.lParam))) ++ticks;
      }
      DispatchMessageW(&msg);
    }
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
  }
  std::printf("%-34s %12d %12d %-6s            target %-7s %s\n", "idle: timer messages, 10 s",
              ticks, 0, "msgs", "0", ticks == 0 ? "met" : "MISSED");
  std::fflush(stdout);
}

void Load() {
  // The main window must exist: unloading without it ends the process.
  Host host;
  const std::wstring notilka = Built(notilka::host::kAddinFileName);
  const std::wstring empty = Built(L"EmptyAddin.dll");
  const double ours = BestNsPerOp(5, 20, [&] {
    host.Load(notilka);
    void* iface = nullptr;
    host.GetClassObject(L"TV8Notilka", &iface);
    host.DestroyObject(&iface);
    host.Unload();
  });
  const double bare = BestNsPerOp(5, 20, [&] {
    host.Load(empty);
    host.Unload();
  });
  Line("load + GetClassObject (+unload)", ours / 1e3, bare / 1e3, "us", nullptr);
}

void Sizes() {
  // Both architectures' builds lie side by side (build/win32, build/win64).
  for (const wchar_t* name : {L"NotilkaWin32.dll", L"NotilkaWin64.dll"}) {
    const std::wstring bits = name[10] == L'3' ? L"win32" : L"win64";
    const std::wstring path = Host::ExeDir() + L"\\..\\..\\" + bits + L"\\bin\\" + name;
    WIN32_FILE_ATTRIBUTE_DATA a{};
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &a)) continue;
    const double kb = static_cast<double>(a.nFileSizeLow) / 1024;
    std::printf("size of %-26ls %12.1f KB   target <= 512 KB  %s\n", name, kb,
                kb <= 512 ? "met" : "MISSED");
  }
}

}  // namespace

int wmain() {
  std::printf("%-34s %12s %12s\n", "measure", "ours", "floor");
  Host host;
  if (!host.Load(Built(notilka::host::kAddinFileName))) {
    std::printf("cannot load the add-in\n");
    return 1;
  }
  Component* c = host.Attach(L"TV8Notilka");
  if (!c) return 1;
  Idle(host);
  Lookup(*c);
  PropertyRead(host, *c);
  Alert(host, *c);
  Timer(host, *c);
  host.Detach(c);
  host.Unload();
  Load();
  Sizes();
  return 0;
}
