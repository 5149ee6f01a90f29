// The desktop toolkit against Wine's real taskbar. The test program plays
// the add-in's part itself: a hidden window owns the icons, and ShellCaller.dll
// calls the shell through imports of its own.
#include <gtest/gtest.h>
#include <windows.h>

#include <shellapi.h>

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "Desktop.h"
#include "HostEmulator.h"

namespace notilka::test {
namespace {

using host::Host;

constexpr UINT kCallback = WM_APP + 7;

struct Seen {
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
};

// A hidden window that owns tray icons and records what reaches it. With a
// menu set, the icon's right-button release opens it, as tray programs do.
class IconOwner {
 public:
  IconOwner() {
    static const bool registered = [] {
      WNDCLASSEXW wc{};
      wc.cbSize = sizeof wc;
      wc.lpfnWndProc = &IconOwner::Proc;
      wc.hInstance = GetModuleHandleW(nullptr);
      wc.lpszClassName = L"NotilkaDesktopTestOwner";
      return RegisterClassExW(&wc) != 0;
    }();
    (void)registered;
    hwnd = CreateWindowExW(0, L"NotilkaDesktopTestOwner", L"owner", WS_POPUP, 0, 0, 10, 10,
                           nullptr, nullptr, GetModuleHandleW(nullptr), this);
  }
  IconOwner(const IconOwner&) = delete;
  IconOwner& operator=(const IconOwner&) = delete;
  ~IconOwner() {
    for (UINT id : icons) Delete(id);
    if (menu) DestroyMenu(menu);
    DestroyWindow(hwnd);
  }

  BOOL Add(UINT id, const char* tip = "Notilka test", bool version4 = false) {
    NOTIFYICONDATAA nid = Record(id);
    nid.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    std::strncpy(nid.szTip, tip, sizeof nid.szTip - 1);
    const BOOL ok = Shell_NotifyIconA(NIM_ADD, &nid);
    if (ok) icons.push_back(id);
    if (ok && version4) {
      nid.uVersion = NOTIFYICON_VERSION_4;
      Shell_NotifyIconA(NIM_SETVERSION, &nid);
    }
    return ok;
  }
  BOOL Delete(UINT id) {
    NOTIFYICONDATAA nid = Record(id);
    std::erase(icons, id);
    return Shell_NotifyIconA(NIM_DELETE, &nid);
  }
  NOTIFYICONDATAA Record(UINT id) const {
    NOTIFYICONDATAA nid{};
    nid.cbSize = NOTIFYICONDATAA_V2_SIZE;
    nid.hWnd = hwnd;
    nid.uID = id;
    nid.uCallbackMessage = kCallback;
    nid.hIcon = LoadIconW(nullptr, reinterpret_cast<LPCWSTR>(IDI_APPLICATION));
    return nid;
  }

  // The mouse messages the icon id reported, in order (classic callbacks).
  std::vector<UINT> MouseCallbacks(UINT id) const {
    std::vector<UINT> out;
    for (const Seen& s : seen) {
      if (s.message == kCallback && s.wParam == id && s.lParam != WM_MOUSEMOVE) {
        out.push_back(static_cast<UINT>(s.lParam));
      }
    }
    return out;
  }
  bool SawCallback(UINT id, UINT mouse) const {
    for (UINT m : MouseCallbacks(id)) {
      if (m == mouse) return true;
    }
    return false;
  }
  std::vector<UINT> Commands() const {
    std::vector<UINT> out;
    for (const Seen& s : seen) {
      if (s.message == WM_COMMAND) out.push_back(LOWORD(s.wParam));
    }
    return out;
  }

  HWND hwnd = nullptr;
  std::vector<UINT> icons;
  std::vector<Seen> seen;
  HMENU menu = nullptr;
  int menusShown = 0;

 private:
  static LRESULT CALLBACK Proc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    try {
      if (m == WM_NCCREATE) {
        auto cs = reinterpret_cast<const CREATESTRUCTW*>(lp);
        SetWindowLongPtrW(w, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
      }
      auto self = reinterpret_cast<IconOwner*>(GetWindowLongPtrW(w, GWLP_USERDATA));
      if (self && (m == kCallback || m == WM_COMMAND)) {
        self->seen.push_back(Seen{m, wp, lp});
        if (m == kCallback && lp == WM_RBUTTONUP && self->menu) {
          POINT pt{};
          GetCursorPos(&pt);
          SetForegroundWindow(w);
          ++self->menusShown;
          TrackPopupMenu(self->menu, TPM_RIGHTBUTTON | TPM_BOTTOMALIGN, pt.x,
                                           pt.y, 0, w, nullptr);
          PostMessageW(w, WM_NULL, 0, 0);
        }
        return 0;
      }
    } catch (...) {
    }
    return DefWindowProcW(w, m, wp, lp);
  }
};

std::wstring ExeDirFile(const wchar_t* name) { return Host::ExeDir() + L"\\" + name; }

struct ShellCaller {
  ShellCaller() : module(LoadLibraryW(ExeDirFile(L"ShellCaller.dll").c_str())) {
    if (!module) return;
    callA = reinterpret_cast<decltype(callA)>(GetProcAddress(module, "CallNotifyA"));
    callW = reinterpret_cast<decltype(callW)>(GetProcAddress(module, "CallNotifyW"));
    importedA = reinterpret_cast<decltype(importedA)>(GetProcAddress(module, "ImportedA"));
    importedW = reinterpret_cast<decltype(importedW)>(GetProcAddress(module, "ImportedW"));
    deleteOnDetach =
        reinterpret_cast<decltype(deleteOnDetach)>(GetProcAddress(module, "DeleteOnDetach"));
  }
  ~ShellCaller() { Unload(); }
  void Unload() {
    if (module) FreeLibrary(module);
    module = nullptr;
  }
  HMODULE module;
  BOOL (*callA)(DWORD, NOTIFYICONDATAA*) = nullptr;
  BOOL (*callW)(DWORD, NOTIFYICONDATAW*) = nullptr;
  void* (*importedA)() = nullptr;
  void* (*importedW)() = nullptr;
  void (*deleteOnDetach)(HWND, UINT) = nullptr;
};

void* ShellExport(const char* name) {
  return reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"shell32.dll"), name));
}

std::string Bytes(const std::string& s) {
  std::string out;
  char hex[4];
  for (unsigned char c : s) {
    std::snprintf(hex, sizeof hex, "%02X ", c);
    out += hex;
  }
  return out;
}

// ---- The rig itself ----------------------------------------------------------------------

// The rig's desktop runs Wine's shell: its taskbar stands along the bottom
// edge, as wide as the screen, with or without an icon, and holds the icons
// from its right edge.
TEST(DesktopRig, AnsiCodePageIs1251AndTheTaskbarStaysAlongTheBottom) {
  EXPECT_EQ(GetACP(), 1251u);
  HWND tray = host::TrayWindow();
  ASSERT_NE(tray, nullptr) << host::DescribeWindows();
  EXPECT_TRUE(IsWindowVisible(tray));
  IconOwner owner;
  ASSERT_TRUE(owner.Add(40));
  EXPECT_TRUE(IsWindowVisible(tray));
  RECT r{};
  GetWindowRect(tray, &r);
  EXPECT_EQ(r.bottom, GetSystemMetrics(SM_CYSCREEN));
  EXPECT_EQ(r.right - r.left, GetSystemMetrics(SM_CXSCREEN));
  const auto cells = host::TrayCells();
  ASSERT_FALSE(cells.empty()) << host::DescribeWindows(true);
  EXPECT_EQ(cells[0].right, r.right);
  EXPECT_EQ(cells[0].right - cells[0].left, GetSystemMetrics(SM_CXSMICON) + 4);
}

// As on Windows, the work area is the screen without the taskbar: what the
// system reports (SPI_GETWORKAREA, the monitor's rcWork) ends where the
// taskbar begins, so that alerts placed in the work area stand above it.
TEST(DesktopRig, TheWorkAreaLeavesOutTheTaskbar) {
  HWND tray = host::TrayWindow();
  ASSERT_NE(tray, nullptr) << host::DescribeWindows();
  // With an icon the taskbar shows even on a desktop without the shell,
  // whose work area is then the whole screen all the same.
  IconOwner owner;
  ASSERT_TRUE(owner.Add(41));
  ASSERT_TRUE(IsWindowVisible(tray));
  RECT taskbar{};
  GetWindowRect(tray, &taskbar);
  ASSERT_GT(taskbar.top, 0);
  const RECT expected{0, 0, GetSystemMetrics(SM_CXSCREEN), taskbar.top};

  RECT work{};
  ASSERT_TRUE(SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0));
  EXPECT_TRUE(EqualRect(&work, &expected))
      << "work area " << work.left << "," << work.top << "," << work.right << "," << work.bottom
      << ", taskbar from y " << taskbar.top;

  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  ASSERT_TRUE(GetMonitorInfoW(MonitorFromWindow(tray, MONITOR_DEFAULTTOPRIMARY), &monitor));
  EXPECT_TRUE(EqualRect(&monitor.rcWork, &expected));
  const RECT screen{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  EXPECT_TRUE(EqualRect(&monitor.rcMonitor, &screen));
}

// ---- Screenshots ---------------------------------------------------------------------------

// A 24-bit bottom-up BMP as SaveScreenshot writes it: its size and pixels.
struct Shot {
  int width = 0, height = 0;
  std::vector<unsigned char> bits;
  COLORREF At(int x, int y) const {
    const std::size_t row = (static_cast<std::size_t>(width) * 3 + 3) & ~std::size_t{3};
    const std::size_t i = static_cast<std::size_t>(height - 1 - y) * row + std::size_t(x) * 3;
    return RGB(bits[i + 2], bits[i + 1], bits[i]);
  }
};
std::optional<Shot> ReadShot(const std::wstring& path) {
  std::ifstream in(path.c_str(), std::ios::binary);
  BITMAPFILEHEADER file{};
  BITMAPINFOHEADER info{};
  if (!in.read(reinterpret_cast<char*>(&file), sizeof file) ||
      !in.read(reinterpret_cast<char*>(&info), sizeof info) || file.bfType != 0x4D42 ||
      info.biBitCount != 24) {
    return std::nullopt;
  }
  Shot shot{info.biWidth, info.biHeight, {}};
  shot.bits.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (shot.bits.size() < ((static_cast<std::size_t>(shot.width) * 3 + 3) & ~std::size_t{3}) *
                             static_cast<std::size_t>(shot.height)) {
    return std::nullopt;
  }
  return shot;
}

// A part of the screen is saved at its own size, from its own place, clipped
// to the screen; an area off the screen gives no file.
TEST(Screenshot, SavesThePartOfTheScreenAsked) {
  const COLORREF red = RGB(255, 0, 0);
  HBRUSH brush = CreateSolidBrush(red);
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = DefWindowProcW;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.hbrBackground = brush;
  wc.lpszClassName = L"NotilkaScreenshotPatch";
  RegisterClassExW(&wc);
  HWND patch = CreateWindowExW(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, wc.lpszClassName, L"", WS_POPUP,
                               200, 300, 50, 30, nullptr, nullptr, wc.hInstance, nullptr);
  ASSERT_NE(patch, nullptr);
  ShowWindow(patch, SW_SHOWNOACTIVATE);
  UpdateWindow(patch);
  Host::Pump(300);

  const std::wstring path = Host::ExeDir() + L"\\desktop_test_shot.bmp";
  ASSERT_TRUE(host::SaveScreenshot(path, RECT{190, 290, 260, 340}));
  auto shot = ReadShot(path);
  ASSERT_TRUE(shot.has_value());
  EXPECT_EQ(shot->width, 70);
  EXPECT_EQ(shot->height, 50);
  EXPECT_EQ(shot->At(10, 10), red);   // the patch's top-left corner
  EXPECT_EQ(shot->At(59, 39), red);   // its bottom-right one
  EXPECT_NE(shot->At(9, 10), red);
  EXPECT_NE(shot->At(60, 39), red);
  EXPECT_NE(shot->At(59, 40), red);

  const int cx = GetSystemMetrics(SM_CXSCREEN), cy = GetSystemMetrics(SM_CYSCREEN);
  ASSERT_TRUE(host::SaveScreenshot(path, RECT{cx - 24, cy - 28, cx + 100, cy + 50}));
  shot = ReadShot(path);
  ASSERT_TRUE(shot.has_value());
  EXPECT_EQ(shot->width, 24);
  EXPECT_EQ(shot->height, 28);
  EXPECT_FALSE(host::SaveScreenshot(path, RECT{cx + 10, 0, cx + 50, 40}));

  DestroyWindow(patch);
  UnregisterClassW(wc.lpszClassName, wc.hInstance);
  DeleteObject(brush);
  DeleteFileW(path.c_str());
}

// ---- ShellSpy ------------------------------------------------------------------------------

TEST(ShellSpy, RecordsTheAnsiRecordByteExactlyAndForwardsIt) {
  ShellCaller dll;
  ASSERT_NE(dll.module, nullptr);
  IconOwner owner;
  host::ShellSpy spy(dll.module);
  ASSERT_TRUE(spy.Installed());
  EXPECT_TRUE(spy.PatchedA());
  EXPECT_TRUE(spy.PatchedW());
  EXPECT_NE(dll.importedA(), ShellExport("Shell_NotifyIconA"));

  // Latin C and Cyrillic С side by side: 0x43 and 0xD1 in code page 1251.
  const std::string tip = "C\xD1 \xCD\xEE\xF2\xE8\xEB\xEA\xE0";
  const std::string info = "\xD1\xEE\xEE\xE1\xF9\xE5\xED\xE8\xE5 C";
  const std::string title = "\xC7\xE0\xE3\xEE\xEB\xEE\xE2\xEE\xEA";
  NOTIFYICONDATAA nid = owner.Record(41);
  nid.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
  std::strcpy(nid.szTip, tip.c_str());
  ASSERT_TRUE(dll.callA(NIM_ADD, &nid));
  nid.uFlags = NIF_INFO;
  std::strcpy(nid.szInfo, info.c_str());
  std::strcpy(nid.szInfoTitle, title.c_str());
  nid.uTimeout = 12345;
  nid.dwInfoFlags = NIIF_WARNING;
  EXPECT_TRUE(dll.callA(NIM_MODIFY, &nid));
  EXPECT_TRUE(dll.callA(NIM_DELETE, &nid));
  // The shell's own answer comes back: the icon is gone now.
  EXPECT_FALSE(dll.callA(NIM_DELETE, &nid));

  const auto calls = spy.Calls();
  ASSERT_EQ(calls.size(), 4u);
  const host::NotifyCall& add = calls[0];
  EXPECT_EQ(add.message, static_cast<DWORD>(NIM_ADD));
  EXPECT_FALSE(add.wide);
  EXPECT_EQ(add.cbSize, static_cast<DWORD>(NOTIFYICONDATAA_V2_SIZE));
  EXPECT_EQ(add.bytes.size(), NOTIFYICONDATAA_V2_SIZE);  // 488 in PE32, 504 in PE32+
  EXPECT_EQ(add.hWnd, owner.hwnd);
  EXPECT_EQ(add.uID, 41u);
  EXPECT_EQ(add.uFlags, static_cast<UINT>(NIF_MESSAGE | NIF_ICON | NIF_TIP));
  EXPECT_EQ(add.uCallbackMessage, kCallback);
  EXPECT_EQ(add.hIcon, nid.hIcon);
  EXPECT_EQ(Bytes(add.szTip), Bytes(tip));
  EXPECT_TRUE(add.result);
  EXPECT_EQ(add.threadId, GetCurrentThreadId());

  const host::NotifyCall& modify = calls[1];
  EXPECT_EQ(modify.message, static_cast<DWORD>(NIM_MODIFY));
  EXPECT_EQ(Bytes(modify.szInfo), Bytes(info));
  EXPECT_EQ(Bytes(modify.szInfoTitle), Bytes(title));
  EXPECT_EQ(modify.uTimeout, 12345u);
  EXPECT_EQ(modify.dwInfoFlags, static_cast<DWORD>(NIIF_WARNING));
  EXPECT_EQ(0, std::memcmp(modify.bytes.data(), &nid, NOTIFYICONDATAA_V2_SIZE));
  EXPECT_FALSE(modify.hasGuid);

  EXPECT_EQ(calls[2].message, static_cast<DWORD>(NIM_DELETE));
  EXPECT_TRUE(calls[2].result);
  EXPECT_FALSE(calls[3].result);
  EXPECT_EQ(spy.CallsOf(NIM_DELETE).size(), 2u);
  EXPECT_EQ(spy.Last()->message, static_cast<DWORD>(NIM_DELETE));
}

// What is decoded follows cbSize: nothing is read beyond it.
TEST(ShellSpy, DecodesOnlyWhatTheRecordSizeCovers) {
  constexpr DWORD kThroughHwnd = offsetof(NOTIFYICONDATAA, hWnd) + sizeof(HWND);
  struct Case {
    DWORD cbSize;
    std::size_t tipChars;  // of a tip of 127 characters and no zero before
    bool info;
    bool guid;
  };
  const Case cases[] = {
      {NOTIFYICONDATAA_V1_SIZE, 64, false, false},
      {NOTIFYICONDATAA_V2_SIZE, 127, true, false},
      {NOTIFYICONDATAA_V3_SIZE, 127, true, true},
      {sizeof(NOTIFYICONDATAA), 127, true, true},
      {kThroughHwnd, 0, false, false},
      {kThroughHwnd - 1, 0, false, false},
  };
  ShellCaller dll;
  IconOwner owner;
  host::ShellSpy spy(dll.module);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cbSize);
    NOTIFYICONDATAA nid = owner.Record(42);
    nid.cbSize = c.cbSize;
    nid.uFlags = NIF_INFO;
    std::memset(nid.szTip, 'T', sizeof nid.szTip - 1);
    std::strcpy(nid.szInfo, "info");
    spy.Clear();
    dll.callA(NIM_MODIFY, &nid);  // no such icon; only the record matters
    auto last = spy.Last();
    ASSERT_TRUE(last.has_value());
    EXPECT_EQ(last->cbSize, c.cbSize);
    EXPECT_EQ(last->bytes.size(), c.cbSize);
    EXPECT_EQ(last->szTip.size(), c.tipChars);
    EXPECT_EQ(last->szInfo, c.info ? "info" : "");
    EXPECT_EQ(last->hasGuid, c.guid);
    EXPECT_EQ(last->hWnd, c.cbSize >= kThroughHwnd ? owner.hwnd : nullptr);
  }
}

TEST(ShellSpy, RecordsWideCallsInTheirOwnFields) {
  ShellCaller dll;
  IconOwner owner;
  host::ShellSpy spy(dll.module);
  NOTIFYICONDATAW nid{};
  nid.cbSize = NOTIFYICONDATAW_V2_SIZE;
  nid.hWnd = owner.hwnd;
  nid.uID = 43;
  nid.uFlags = NIF_TIP;
  wcscpy(nid.szTip, L"\u0421\u0432\u043E\u0439\u0441\u0442\u0432\u0430");
  dll.callW(NIM_MODIFY, &nid);
  auto last = spy.Last();
  ASSERT_TRUE(last.has_value());
  EXPECT_TRUE(last->wide);
  EXPECT_EQ(last->szTipW, std::wstring(nid.szTip));
  EXPECT_TRUE(last->szTip.empty());
  EXPECT_EQ(last->uID, 43u);
}

TEST(ShellSpy, WatchesOnlyItsModuleAndRestoresTheTable) {
  ShellCaller dll;
  IconOwner owner;
  void* const real = ShellExport("Shell_NotifyIconA");
  ASSERT_EQ(dll.importedA(), real);
  NOTIFYICONDATAA nid = owner.Record(44);
  {
    host::ShellSpy dllSpy(dll.module);
    host::ShellSpy exeSpy(GetModuleHandleW(nullptr));
    host::ShellSpy second(dll.module);  // the module is taken
    EXPECT_TRUE(exeSpy.Installed());
    EXPECT_FALSE(second.Installed());
    dll.callA(NIM_MODIFY, &nid);
    Shell_NotifyIconA(NIM_MODIFY, &nid);
    Shell_NotifyIconA(NIM_MODIFY, &nid);
    EXPECT_EQ(dllSpy.Count(), 1u);
    EXPECT_EQ(exeSpy.Count(), 2u);
    EXPECT_EQ(second.Count(), 0u);
  }
  EXPECT_EQ(dll.importedA(), real);
  EXPECT_EQ(dll.importedW(), ShellExport("Shell_NotifyIconW"));
}

TEST(ShellSpy, DecideAnswersInsteadOfTheShell) {
  ShellCaller dll;
  IconOwner owner;
  host::ShellSpy spy(dll.module);
  spy.decide = [](const host::NotifyCall& c) -> std::optional<BOOL> {
    if (c.message == NIM_ADD) return FALSE;
    return std::nullopt;
  };
  spy.failError = ERROR_TIMEOUT;
  NOTIFYICONDATAA nid = owner.Record(45);
  nid.uFlags = NIF_ICON | NIF_MESSAGE;
  SetLastError(0);
  EXPECT_FALSE(dll.callA(NIM_ADD, &nid));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_TIMEOUT));
  // The shell never saw the icon.
  EXPECT_FALSE(dll.callA(NIM_DELETE, &nid));
  const auto calls = spy.Calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_FALSE(calls[0].forwarded);
  EXPECT_TRUE(calls[1].forwarded);
}

// The add-in may delete its icon from DllMain detach: a spy that outlives
// FreeLibrary records that call, and one destroyed before it is harmless.
TEST(ShellSpy, SurvivesTheModuleUnloadingEitherWay) {
  IconOwner owner;
  NOTIFYICONDATAA nid = owner.Record(46);
  nid.uFlags = NIF_ICON | NIF_MESSAGE;
  {
    ShellCaller dll;
    host::ShellSpy spy(dll.module);
    ASSERT_TRUE(dll.callA(NIM_ADD, &nid));
    dll.deleteOnDetach(owner.hwnd, 46);
    dll.Unload();
    ASSERT_EQ(spy.Count(), 2u);
    EXPECT_EQ(spy.Last()->message, static_cast<DWORD>(NIM_DELETE));
    EXPECT_TRUE(spy.Last()->result);
  }
  {
    ShellCaller dll;
    ASSERT_TRUE(dll.callA(NIM_ADD, &nid));
    dll.deleteOnDetach(owner.hwnd, 46);
    { host::ShellSpy spy(dll.module); }
    dll.Unload();
    // The detach reached the shell: the icon is gone.
    EXPECT_FALSE(Shell_NotifyIconA(NIM_DELETE, &nid));
  }
}

// ---- Input -------------------------------------------------------------------------------

TEST(Input, MovesTheCursorToExactPixels) {
  const int w = GetSystemMetrics(SM_CXSCREEN);
  const int h = GetSystemMetrics(SM_CYSCREEN);
  const POINT points[] = {{0, 0}, {w - 1, h - 1}, {1, 2}, {w / 2, h / 2}, {517, 383}, {w - 1, 0}};
  for (POINT p : points) {
    SCOPED_TRACE(std::to_string(p.x) + "," + std::to_string(p.y));
    EXPECT_TRUE(host::MoveCursorTo(p.x, p.y));
    POINT now{};
    GetCursorPos(&now);
    EXPECT_EQ(now.x, p.x);
    EXPECT_EQ(now.y, p.y);
  }
}

// A popup window that shows the hand over one rectangle of its client area,
// as a link does.
class LinkWindow {
 public:
  explicit LinkWindow(const RECT& link) : link_(link) {
    static const bool registered = [] {
      WNDCLASSEXW wc{};
      wc.cbSize = sizeof wc;
      wc.lpfnWndProc = &LinkWindow::Proc;
      wc.hInstance = GetModuleHandleW(nullptr);
      wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
      wc.lpszClassName = L"NotilkaDesktopTestLink";
      return RegisterClassExW(&wc) != 0;
    }();
    (void)registered;
    hwnd = CreateWindowExW(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, L"NotilkaDesktopTestLink", L"link",
                           WS_POPUP | WS_VISIBLE, 300, 200, 300, 120, nullptr, nullptr,
                           GetModuleHandleW(nullptr), this);
    Host::Pump(100);
  }
  LinkWindow(const LinkWindow&) = delete;
  LinkWindow& operator=(const LinkWindow&) = delete;
  ~LinkWindow() { DestroyWindow(hwnd); }
  HWND hwnd = nullptr;

 private:
  static LRESULT CALLBACK Proc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    if (m == WM_NCCREATE) {
      auto cs = reinterpret_cast<const CREATESTRUCTW*>(lp);
      SetWindowLongPtrW(w, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
    }
    auto self = reinterpret_cast<LinkWindow*>(GetWindowLongPtrW(w, GWLP_USERDATA));
    if (self && m == WM_SETCURSOR && LOWORD(lp) == HTCLIENT) {
      POINT at{};
      GetCursorPos(&at);
      ScreenToClient(w, &at);
      if (PtInRect(&self->link_, at)) {
        SetCursor(LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_HAND)));
        return TRUE;
      }
    }
    return DefWindowProcW(w, m, wp, lp);
  }
  RECT link_;
};

TEST(Input, HandCursorAreaIsTheLinkAsTheWindowShowsIt) {
  const struct {
    RECT link;  // client coordinates; empty: no link
    int step;
  } cases[] = {
      {{150, 60, 290, 110}, 4},  // away from the middle
      {{100, 40, 200, 80}, 4},   // over the middle
      {{3, 4, 15, 12}, 4},       // small, in a corner
      {{0, 0, 300, 120}, 6},     // the whole window
      {{0, 0, 0, 0}, 4},         // none
  };
  ASSERT_TRUE(host::MoveCursorTo(7, 9));
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.link.left) + "," + std::to_string(c.link.top) + "-" +
                 std::to_string(c.link.right) + "," + std::to_string(c.link.bottom));
    LinkWindow window(c.link);
    ASSERT_NE(window.hwnd, nullptr);
    const auto area = host::HandCursorArea(window.hwnd, c.step);
    if (IsRectEmpty(&c.link)) {
      EXPECT_FALSE(area.has_value());
    } else {
      ASSERT_TRUE(area.has_value());
      EXPECT_EQ(area->left, 300 + c.link.left);
      EXPECT_EQ(area->top, 200 + c.link.top);
      EXPECT_EQ(area->right, 300 + c.link.right);
      EXPECT_EQ(area->bottom, 200 + c.link.bottom);
    }
    // The cursor goes back where it was.
    POINT now{};
    GetCursorPos(&now);
    EXPECT_EQ(now.x, 7);
    EXPECT_EQ(now.y, 9);
  }
}

// ---- Tray icons ---------------------------------------------------------------------------

class Tray : public testing::Test {
 protected:
  void TearDown() override { host::CloseOpenMenus(); }
  IconOwner owner;
};

TEST_F(Tray, ShellNotifyIconGetRectIsNotImplementedByWine) {
  ASSERT_TRUE(owner.Add(50));
  NOTIFYICONIDENTIFIER nii{};
  nii.cbSize = sizeof nii;
  nii.hWnd = owner.hwnd;
  nii.uID = 50;
  RECT r{};
  using Fn = HRESULT(WINAPI*)(const NOTIFYICONIDENTIFIER*, RECT*);
  auto fn = reinterpret_cast<Fn>(ShellExport("Shell_NotifyIconGetRect"));
  ASSERT_NE(fn, nullptr);
  EXPECT_EQ(fn(&nii, &r), E_NOTIMPL);
}

TEST_F(Tray, LocatesEachIconAndClicksReachTheirOwners) {
  ASSERT_TRUE(owner.Add(51));
  ASSERT_TRUE(owner.Add(52));
  auto first = host::TrayIconRect(owner.hwnd, 51);
  auto second = host::TrayIconRect(owner.hwnd, 52);
  ASSERT_TRUE(first.has_value()) << host::DescribeWindows(true);
  ASSERT_TRUE(second.has_value());
  // Shown later, placed further left, in the next cell.
  EXPECT_EQ(second->right, first->left);
  RECT tray{};
  GetWindowRect(host::TrayWindow(), &tray);
  RECT inside{};
  EXPECT_TRUE(IntersectRect(&inside, &*first, &tray) && EqualRect(&inside, &*first));

  owner.seen.clear();
  ASSERT_TRUE(host::ClickCenter(*second));
  ASSERT_TRUE(Host::PumpUntil([&] { return owner.SawCallback(52, WM_LBUTTONUP); }, 3000));
  EXPECT_EQ(owner.MouseCallbacks(52), (std::vector<UINT>{WM_LBUTTONDOWN, WM_LBUTTONUP}));
  EXPECT_TRUE(owner.MouseCallbacks(51).empty());

  owner.seen.clear();
  ASSERT_TRUE(host::ClickCenter(*first, host::MouseButton::Right));
  ASSERT_TRUE(Host::PumpUntil([&] { return owner.SawCallback(51, WM_RBUTTONUP); }, 3000));
  EXPECT_EQ(owner.MouseCallbacks(51), (std::vector<UINT>{WM_RBUTTONDOWN, WM_RBUTTONUP}));

  owner.seen.clear();
  const POINT c = host::CenterOf(*first);
  ASSERT_TRUE(host::DoubleClickAt(c.x, c.y));
  ASSERT_TRUE(Host::PumpUntil([&] { return owner.MouseCallbacks(51).size() >= 4; }, 3000));
  EXPECT_EQ(owner.MouseCallbacks(51),
            (std::vector<UINT>{WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK, WM_LBUTTONUP}));
}

TEST_F(Tray, AnIconThatIsGoneIsNotFound) {
  ASSERT_TRUE(owner.Add(53));
  ASSERT_TRUE(owner.Add(56));
  auto before = host::TrayIconRect(owner.hwnd, 56);
  ASSERT_TRUE(host::TrayIconRect(owner.hwnd, 53).has_value());
  ASSERT_TRUE(owner.Delete(53));
  EXPECT_FALSE(host::TrayIconRect(owner.hwnd, 53).has_value());
  EXPECT_FALSE(host::TrayIconRect(owner.hwnd, 99).has_value());
  // The icons shown after the deleted one move one cell to the right.
  auto after = host::TrayIconRect(owner.hwnd, 56);
  ASSERT_TRUE(before && after);
  EXPECT_EQ(after->left, before->right);
  ASSERT_TRUE(owner.Delete(56));
  // No icon left: the taskbar stays, and the answer comes once every cell
  // has been probed (16 cells of 60 ms by default, on a slow machine).
  ASSERT_TRUE(IsWindowVisible(host::TrayWindow()));
  const double start = host::NowMs();
  EXPECT_FALSE(host::TrayIconRect(owner.hwnd, 56).has_value());
  EXPECT_LT(host::NowMs() - start, 10000.0);
}

TEST_F(Tray, LocatesAVersion4Icon) {
  ASSERT_TRUE(owner.Add(54, "v4", true));
  auto r = host::TrayIconRect(owner.hwnd, 54, {kCallback});
  ASSERT_TRUE(r.has_value());
  owner.seen.clear();
  ASSERT_TRUE(host::ClickCenter(*r));
  auto sawSelect = [&] {
    for (const Seen& s : owner.seen) {
      if (s.message == kCallback && LOWORD(s.lParam) == NIN_SELECT) return true;
    }
    return false;
  };
  ASSERT_TRUE(Host::PumpUntil(sawSelect, 3000));
  for (const Seen& s : owner.seen) {
    EXPECT_EQ(HIWORD(s.lParam), 54u);
  }
}

TEST_F(Tray, ShowsABalloonWithTheInfoText) {
  ASSERT_TRUE(owner.Add(55));
  NOTIFYICONDATAA nid = owner.Record(55);
  nid.uFlags = NIF_INFO;
  std::strcpy(nid.szInfo, "\xD2\xE5\xEA\xF1\xF2 balloon");
  std::strcpy(nid.szInfoTitle, "Title");
  nid.uTimeout = 10000;
  ASSERT_TRUE(Shell_NotifyIconA(NIM_MODIFY, &nid));
  std::vector<host::BalloonWindow> balloons;
  ASSERT_TRUE(Host::PumpUntil(
      [&] { return !(balloons = host::VisibleBalloons()).empty(); }, 8000));
  EXPECT_EQ(balloons[0].text, L"\u0422\u0435\u043A\u0441\u0442 balloon");
  EXPECT_NE(balloons[0].processId, GetCurrentProcessId());
}

// ---- Popup menus -------------------------------------------------------------------------------

class TrayMenu : public Tray {
 protected:
  void SetUp() override {
    owner.menu = CreatePopupMenu();
    AppendMenuA(owner.menu, MF_STRING, 101, "\xCE\xF2\xEA\xF0\xFB\xF2\xFC");      // Открыть
    AppendMenuA(owner.menu, MF_STRING, 102, "C\xE2\xEE\xE9\xF1\xF2\xE2\xE0");     // Latin C
    AppendMenuA(owner.menu, MF_STRING, 103, "\xD1\xE2\xEE\xE9\xF1\xF2\xE2\xE0");  // Cyrillic С
    AppendMenuA(owner.menu, MF_SEPARATOR, 0, nullptr);
    AppendMenuA(owner.menu, MF_STRING | MF_GRAYED, 104, "\xC2\xFB\xF5\xEE\xE4");  // Выход
    ASSERT_TRUE(owner.Add(60));
    auto r = host::TrayIconRect(owner.hwnd, 60);
    ASSERT_TRUE(r.has_value());
    icon = *r;
  }
  RECT icon{};
};

TEST_F(TrayMenu, ReadsTheOpenMenuAndClicksAnItem) {
  std::vector<host::MenuItem> items;
  bool clicked = false;
  std::size_t windows = 0;
  host::UserActor actor([&] {
    HMENU menu = host::WaitForOpenPopupMenu(5000);
    if (!menu) return;
    windows = host::OpenPopupMenuWindows().size();
    items = host::MenuItems(menu);
    clicked = host::ClickMenuItem(2);
  });
  ASSERT_TRUE(host::ClickCenter(icon, host::MouseButton::Right));
  ASSERT_TRUE(actor.Wait(10000));
  ASSERT_TRUE(Host::PumpUntil([&] { return !owner.Commands().empty(); }, 3000));
  EXPECT_EQ(owner.Commands(), (std::vector<UINT>{103}));
  EXPECT_EQ(owner.menusShown, 1);
  EXPECT_TRUE(clicked);
  EXPECT_EQ(windows, 1u);
  EXPECT_TRUE(actor.Failure().empty());

  ASSERT_EQ(items.size(), 5u);
  struct Want {
    const char* text;
    UINT id;
    bool separator;
    bool grayed;
  };
  const Want want[] = {
      {"\xCE\xF2\xEA\xF0\xFB\xF2\xFC", 101, false, false},
      {"C\xE2\xEE\xE9\xF1\xF2\xE2\xE0", 102, false, false},
      {"\xD1\xE2\xEE\xE9\xF1\xF2\xE2\xE0", 103, false, false},
      {"", 0, true, true},  // Wine reports separators grayed
      {"\xC2\xFB\xF5\xEE\xE4", 104, false, true},
  };
  for (std::size_t i = 0; i < items.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(Bytes(items[i].text), Bytes(want[i].text));
    EXPECT_EQ(items[i].id, want[i].id);
    EXPECT_EQ(items[i].Separator(), want[i].separator);
    EXPECT_EQ(items[i].Grayed(), want[i].grayed);
  }
  EXPECT_EQ(items[1].wtext, L"C\u0432\u043E\u0439\u0441\u0442\u0432\u0430");
  EXPECT_EQ(items[2].wtext, L"\u0421\u0432\u043E\u0439\u0441\u0442\u0432\u0430");
  EXPECT_TRUE(host::OpenPopupMenuWindows().empty());
}

// A submenu window lies above its parent: it is the one found first, and
// closing ends both levels.
TEST_F(TrayMenu, FindsTheSubmenuAboveItsParent) {
  HMENU sub = CreatePopupMenu();
  AppendMenuA(sub, MF_STRING, 201, "\xCF\xEE\xE4\xEF\xF3\xED\xEA\xF2");  // Подпункт
  AppendMenuA(owner.menu, MF_POPUP, reinterpret_cast<UINT_PTR>(sub), "\xC5\xF9\xB8");  // Ещё
  HMENU parent = nullptr, top = nullptr;
  std::size_t levels = 0;
  std::vector<host::MenuItem> subItems;
  bool clicked = false;
  host::UserActor actor([&] {
    if (!(parent = host::WaitForOpenPopupMenu(5000))) return;
    host::ClickMenuItem(parent, 5);
    Host::PumpUntil([] { return host::OpenPopupMenuWindows().size() == 2; }, 3000);
    levels = host::OpenPopupMenuWindows().size();
    top = host::FindOpenPopupMenu();
    subItems = host::MenuItems(top);
    clicked = host::ClickMenuItem(0);
  });
  ASSERT_TRUE(host::ClickCenter(icon, host::MouseButton::Right));
  ASSERT_TRUE(actor.Wait(10000));
  ASSERT_TRUE(Host::PumpUntil([&] { return !owner.Commands().empty(); }, 3000));
  EXPECT_EQ(parent, owner.menu);
  EXPECT_EQ(levels, 2u);
  EXPECT_EQ(top, sub);
  ASSERT_EQ(subItems.size(), 1u);
  EXPECT_EQ(Bytes(subItems[0].text), Bytes("\xCF\xEE\xE4\xEF\xF3\xED\xEA\xF2"));
  EXPECT_TRUE(clicked);
  EXPECT_EQ(owner.Commands(), (std::vector<UINT>{201}));
}

TEST_F(TrayMenu, CloseOpenMenusEndsEveryLevel) {
  HMENU sub = CreatePopupMenu();
  AppendMenuA(sub, MF_STRING, 201, "x");
  AppendMenuA(owner.menu, MF_POPUP, reinterpret_cast<UINT_PTR>(sub), "y");
  std::size_t levels = 0;
  bool closed = false;
  host::UserActor actor([&] {
    HMENU parent = host::WaitForOpenPopupMenu(5000);
    if (!parent) return;
    host::ClickMenuItem(parent, 5);
    Host::PumpUntil([] { return host::OpenPopupMenuWindows().size() == 2; }, 3000);
    levels = host::OpenPopupMenuWindows().size();
    closed = host::CloseOpenMenus(3000);
  });
  ASSERT_TRUE(host::ClickCenter(icon, host::MouseButton::Right));
  ASSERT_TRUE(actor.Wait(10000));
  Host::Pump(200);
  EXPECT_EQ(levels, 2u);
  EXPECT_TRUE(closed);
  EXPECT_TRUE(owner.Commands().empty());
  EXPECT_TRUE(host::OpenPopupMenuWindows().empty());
}

TEST_F(TrayMenu, CloseOpenMenusEndsTheMenuWithoutACommand) {
  bool opened = false;
  bool closed = false;
  host::UserActor actor([&] {
    opened = host::WaitForOpenPopupMenu(5000) != nullptr;
    closed = host::CloseOpenMenus(3000);
  });
  ASSERT_TRUE(host::ClickCenter(icon, host::MouseButton::Right));
  ASSERT_TRUE(actor.Wait(10000));
  Host::Pump(200);
  EXPECT_TRUE(opened);
  EXPECT_TRUE(closed);
  EXPECT_EQ(owner.menusShown, 1);
  EXPECT_TRUE(owner.Commands().empty());
  EXPECT_FALSE(host::FindOpenPopupMenu());
}

TEST_F(TrayMenu, AGrayedItemDoesNotCommand) {
  bool clicked = false;
  host::UserActor actor([&] {
    if (!host::WaitForOpenPopupMenu(5000)) return;
    clicked = host::ClickMenuItem(4);
    Sleep(300);
    host::CloseOpenMenus(3000);
  });
  ASSERT_TRUE(host::ClickCenter(icon, host::MouseButton::Right));
  ASSERT_TRUE(actor.Wait(10000));
  Host::Pump(200);
  EXPECT_TRUE(clicked);
  EXPECT_TRUE(owner.Commands().empty());
}

// What a screenshot of an open menu holds: the menu and the icon it was
// opened from, with the margin (a hint of the icon may be shown as well).
TEST_F(TrayMenu, AScreenshotOfTheMenuHoldsTheMenuAndItsIcon) {
  std::optional<RECT> subject;
  RECT menu{};
  host::UserActor actor([&] {
    if (!host::WaitForOpenPopupMenu(5000)) return;
    const auto windows = host::OpenPopupMenuWindows();
    if (windows.empty()) return;
    GetWindowRect(windows[0], &menu);
    subject = host::ShownSubject(icon, 12);
    host::CloseOpenMenus(3000);
  });
  ASSERT_TRUE(host::ClickCenter(icon, host::MouseButton::Right));
  ASSERT_TRUE(actor.Wait(10000));
  Host::Pump(200);
  ASSERT_TRUE(subject.has_value());
  RECT expected{};
  UnionRect(&expected, &menu, &icon);
  InflateRect(&expected, 12, 12);
  const RECT screen{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  IntersectRect(&expected, &expected, &screen);
  RECT inside{};
  IntersectRect(&inside, &*subject, &expected);
  EXPECT_TRUE(EqualRect(&inside, &expected));
  // Nothing of the add-in's kind is shown once the menu is closed and the
  // cursor is away from the icon.
  host::MoveCursorTo(5, 5);
  EXPECT_TRUE(Host::PumpUntil([&] { return !host::ShownSubject(icon, 12); }, 3000));
}

}  // namespace
}  // namespace notilka::test
