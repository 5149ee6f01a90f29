#include "Desktop.h"

#include <shellapi.h>

#include <fstream>

#include "../platform/win32/Handles.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <utility>

#include "HostEmulator.h"

namespace notilka::host {

namespace {

// ---- ShellSpy plumbing ------------------------------------------------------------

using NotifyIconFn = BOOL(WINAPI*)(DWORD, void*);

// Held while a call is recorded, so that a spy is not destroyed under a call
// in flight; recursive because a decide or onCall callback may create or
// destroy spies.
std::recursive_mutex& SpyMutex() {
  static std::recursive_mutex m;
  return m;
}
// The modules that have a spy.
std::map<HMODULE, ShellSpy*>& Spies() {
  static std::map<HMODULE, ShellSpy*> r;
  return r;
}

HMODULE ModuleOfAddress(const void* address) {
  HMODULE m = nullptr;
  if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                              GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                          static_cast<LPCWSTR>(address), &m)) {
    return nullptr;
  }
  return m;
}

}  // namespace

// One patched import: what its thunk hands the recorder. Bindings and their
// thunks are never freed, so that an import table still pointing at a thunk
// (a call in flight, or a table patched over by someone else) stays callable;
// once the spy is gone, the call goes straight to the original.
struct ShellSpyBinding {
  std::atomic<ShellSpy*> spy{nullptr};
  void* original = nullptr;
  bool wide = false;
  void* thunk = nullptr;
};

namespace {

BOOL Forward(ShellSpyBinding* b, DWORD message, void* data) {
  {
    std::lock_guard<std::recursive_mutex> lock(SpyMutex());
    if (ShellSpy* spy = b->spy.load()) return spy->Record(message, data, b->wide, b->original);
  }
  auto real = reinterpret_cast<NotifyIconFn>(b->original);
  if (!real) {
    SetLastError(ERROR_PROC_NOT_FOUND);
    return FALSE;
  }
  return real(message, data);
}

// The import table entry points at a thunk of its own that adds the binding
// to the caller's arguments and jumps here. A thunk rather than the caller's
// return address tells the modules apart: a module may reach the shell by a
// tail call, from code that is not its own.
#if defined(__x86_64__) || defined(_M_X64)
BOOL ThunkTarget(DWORD message, void* data, ShellSpyBinding* b) { return Forward(b, message, data); }
constexpr std::size_t kThunkSize = 32;
void WriteThunk(unsigned char* at, ShellSpyBinding* b) {
  // mov r8, b; mov rax, ThunkTarget; jmp rax
  const std::uint64_t binding = reinterpret_cast<std::uint64_t>(b);
  const std::uint64_t target = reinterpret_cast<std::uint64_t>(&ThunkTarget);
  at[0] = 0x49, at[1] = 0xB8;
  std::memcpy(at + 2, &binding, 8);
  at[10] = 0x48, at[11] = 0xB8;
  std::memcpy(at + 12, &target, 8);
  at[20] = 0xFF, at[21] = 0xE0;
}
#elif defined(__i386__) || defined(_M_IX86)
BOOL __stdcall ThunkTarget(ShellSpyBinding* b, DWORD message, void* data) {
  return Forward(b, message, data);
}
constexpr std::size_t kThunkSize = 16;
void WriteThunk(unsigned char* at, ShellSpyBinding* b) {
  // pop eax; push b; push eax; mov eax, ThunkTarget; jmp eax
  // (the binding becomes ThunkTarget's first stdcall argument, and its
  // ret 12 removes it together with the caller's two)
  const std::uint32_t binding = reinterpret_cast<std::uint32_t>(b);
  const std::uint32_t target = reinterpret_cast<std::uint32_t>(&ThunkTarget);
  at[0] = 0x58;
  at[1] = 0x68;
  std::memcpy(at + 2, &binding, 4);
  at[6] = 0x50;
  at[7] = 0xB8;
  std::memcpy(at + 8, &target, 4);
  at[12] = 0xFF, at[13] = 0xE0;
}
#else
#error "ShellSpy thunks are written for x86 and x86-64"
#endif

// Thunks come from pages that are never released.
void* NewThunk(ShellSpyBinding* b) {
  static std::mutex m;
  static unsigned char* page = nullptr;
  static std::size_t used = 0;
  constexpr std::size_t kPage = 4096;
  std::lock_guard<std::mutex> lock(m);
  if (!page || used + kThunkSize > kPage) {
    page = static_cast<unsigned char*>(
        VirtualAlloc(nullptr, kPage, MEM_COMMIT | MEM_RESERVE, PAGE_EXECUTE_READWRITE));
    used = 0;
    if (!page) return nullptr;
  }
  unsigned char* at = page + used;
  used += kThunkSize;
  WriteThunk(at, b);
  FlushInstructionCache(GetCurrentProcess(), at, kThunkSize);
  return at;
}

bool WriteSlot(void** slot, void* value) {
  DWORD old = 0;
  if (!VirtualProtect(slot, sizeof(void*), PAGE_READWRITE, &old)) return false;
  InterlockedExchangePointer(slot, value);
  DWORD ignored = 0;
  VirtualProtect(slot, sizeof(void*), old, &ignored);
  return true;
}

// How many of the n bytes at p can be read, by the protection of their pages.
std::size_t ReadableBytes(const void* p, std::size_t n) {
  std::size_t ok = 0;
  auto at = static_cast<const unsigned char*>(p);
  while (ok < n) {
    MEMORY_BASIC_INFORMATION mbi{};
    if (!VirtualQuery(at + ok, &mbi, sizeof mbi)) break;
    const DWORD prot = mbi.Protect & 0xFF;
    const bool readable = mbi.State == MEM_COMMIT && !(mbi.Protect & PAGE_GUARD) &&
                          prot != PAGE_NOACCESS && prot != 0;
    if (!readable) break;
    const auto regionEnd = static_cast<const unsigned char*>(mbi.BaseAddress) + mbi.RegionSize;
    ok = static_cast<std::size_t>(regionEnd - at);
  }
  return std::min(ok, n);
}

template <class T>
bool Reaches(std::size_t size, std::size_t offset) {
  return size >= offset + sizeof(T);
}

template <class T>
T ReadAt(const std::vector<unsigned char>& bytes, std::size_t offset) {
  T v{};
  if (Reaches<T>(bytes.size(), offset)) std::memcpy(&v, bytes.data() + offset, sizeof v);
  return v;
}

template <class Char>
std::basic_string<Char> TextAt(const std::vector<unsigned char>& bytes, std::size_t offset,
                               std::size_t fieldChars) {
  std::basic_string<Char> s;
  for (std::size_t i = 0; i < fieldChars; ++i) {
    const std::size_t at = offset + i * sizeof(Char);
    if (at + sizeof(Char) > bytes.size()) break;
    Char c;
    std::memcpy(&c, bytes.data() + at, sizeof c);
    if (c == 0) break;
    s.push_back(c);
  }
  return s;
}

// Fills the decoded fields of a record of the layout Nid (NOTIFYICONDATAA or
// NOTIFYICONDATAW) from its bytes.
template <class Nid, class Char>
void Decode(NotifyCall& c, std::basic_string<Char>& tip, std::basic_string<Char>& info,
            std::basic_string<Char>& title) {
  const auto& b = c.bytes;
  c.hWnd = ReadAt<HWND>(b, offsetof(Nid, hWnd));
  c.uID = ReadAt<UINT>(b, offsetof(Nid, uID));
  c.uFlags = ReadAt<UINT>(b, offsetof(Nid, uFlags));
  c.uCallbackMessage = ReadAt<UINT>(b, offsetof(Nid, uCallbackMessage));
  c.hIcon = ReadAt<HICON>(b, offsetof(Nid, hIcon));
  tip = TextAt<Char>(b, offsetof(Nid, szTip), sizeof(Nid::szTip) / sizeof(Char));
  c.dwState = ReadAt<DWORD>(b, offsetof(Nid, dwState));
  c.dwStateMask = ReadAt<DWORD>(b, offsetof(Nid, dwStateMask));
  info = TextAt<Char>(b, offsetof(Nid, szInfo), sizeof(Nid::szInfo) / sizeof(Char));
  c.uTimeout = ReadAt<UINT>(b, offsetof(Nid, uTimeout));
  title = TextAt<Char>(b, offsetof(Nid, szInfoTitle), sizeof(Nid::szInfoTitle) / sizeof(Char));
  c.dwInfoFlags = ReadAt<DWORD>(b, offsetof(Nid, dwInfoFlags));
  c.hasGuid = Reaches<GUID>(b.size(), offsetof(Nid, guidItem));
  c.guidItem = ReadAt<GUID>(b, offsetof(Nid, guidItem));
  c.hBalloonIcon = ReadAt<HICON>(b, offsetof(Nid, hBalloonIcon));
}

}  // namespace

// ---- ShellSpy ------------------------------------------------------------------------

ShellSpy::ShellSpy(HMODULE module) : module_(module) {
  if (!module) return;
  if (HMODULE shell = GetModuleHandleW(L"shell32.dll")) {
    realA_ = reinterpret_cast<void*>(GetProcAddress(shell, "Shell_NotifyIconA"));
    realW_ = reinterpret_cast<void*>(GetProcAddress(shell, "Shell_NotifyIconW"));
  }

  std::lock_guard<std::recursive_mutex> lock(SpyMutex());
  if (Spies().count(module)) return;  // another spy has this module

  auto base = reinterpret_cast<unsigned char*>(module);
  auto dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  if (dos->e_magic != IMAGE_DOS_SIGNATURE) return;
  auto nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  if (nt->Signature != IMAGE_NT_SIGNATURE ||
      nt->OptionalHeader.Magic != IMAGE_NT_OPTIONAL_HDR_MAGIC) {
    return;
  }
  const IMAGE_DATA_DIRECTORY& dir =
      nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  if (!dir.VirtualAddress || !dir.Size) return;

  for (auto desc = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + dir.VirtualAddress);
       desc->Name; ++desc) {
    const char* dll = reinterpret_cast<const char*>(base + desc->Name);
    const bool fromShell = _stricmp(dll, "shell32.dll") == 0 || _stricmp(dll, "shell32") == 0;
    auto iat = reinterpret_cast<IMAGE_THUNK_DATA*>(base + desc->FirstThunk);
    auto names = desc->OriginalFirstThunk
                     ? reinterpret_cast<const IMAGE_THUNK_DATA*>(base + desc->OriginalFirstThunk)
                     : nullptr;
    for (std::size_t i = 0; iat[i].u1.Function; ++i) {
      void** slot = reinterpret_cast<void**>(&iat[i].u1.Function);
      void* current = *slot;
      std::optional<bool> wide;
      if (fromShell && names && !IMAGE_SNAP_BY_ORDINAL(names[i].u1.Ordinal)) {
        auto byName =
            reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names[i].u1.AddressOfData);
        const char* fn = reinterpret_cast<const char*>(byName->Name);
        if (std::strcmp(fn, "Shell_NotifyIconA") == 0) wide = false;
        if (std::strcmp(fn, "Shell_NotifyIconW") == 0) wide = true;
      }
      // Imports bound by ordinal, or through another name, are recognised by
      // the address the loader wrote.
      if (!wide && current && current == realA_) wide = false;
      if (!wide && current && current == realW_) wide = true;
      if (!wide) continue;
      auto binding = new ShellSpyBinding;
      binding->original = current;
      binding->wide = *wide;
      binding->thunk = NewThunk(binding);
      if (!binding->thunk) {
        delete binding;
        continue;
      }
      binding->spy.store(this);
      if (WriteSlot(slot, binding->thunk)) {
        slots_.push_back(Slot{slot, binding});
      } else {
        binding->spy.store(nullptr);  // its thunk stays; the binding with it
      }
    }
  }
  if (!slots_.empty()) Spies()[module] = this;
}

ShellSpy::~ShellSpy() { Uninstall(); }

void ShellSpy::Uninstall() {
  std::lock_guard<std::recursive_mutex> lock(SpyMutex());
  for (const Slot& s : slots_) {
    s.binding->spy.store(nullptr);
    // After FreeLibrary the table is gone with its module: nothing to restore.
    if (ModuleOfAddress(s.address) != module_) continue;
    if (*s.address == s.binding->thunk) WriteSlot(s.address, s.binding->original);
  }
  if (!slots_.empty()) {
    auto it = Spies().find(module_);
    if (it != Spies().end() && it->second == this) Spies().erase(it);
  }
  slots_.clear();
}

bool ShellSpy::PatchedA() const {
  return std::any_of(slots_.begin(), slots_.end(), [](const Slot& s) { return !s.binding->wide; });
}
bool ShellSpy::PatchedW() const {
  return std::any_of(slots_.begin(), slots_.end(), [](const Slot& s) { return s.binding->wide; });
}

BOOL ShellSpy::Record(DWORD message, const void* data, bool wide, void* original) {
  NotifyCall c;
  c.message = message;
  c.wide = wide;
  c.threadId = GetCurrentThreadId();
  c.timeMs = NowMs();
  c.nullData = data == nullptr;
  if (data && ReadableBytes(data, sizeof(DWORD)) == sizeof(DWORD)) {
    std::memcpy(&c.cbSize, data, sizeof(DWORD));
    const std::size_t want = std::min<std::size_t>(c.cbSize, NotifyCall::kMaxRecord);
    const std::size_t n = ReadableBytes(data, want);
    auto p = static_cast<const unsigned char*>(data);
    c.bytes.assign(p, p + n);
    if (wide) {
      Decode<NOTIFYICONDATAW, wchar_t>(c, c.szTipW, c.szInfoW, c.szInfoTitleW);
    } else {
      Decode<NOTIFYICONDATAA, char>(c, c.szTip, c.szInfo, c.szInfoTitle);
    }
  }

  std::optional<BOOL> answer;
  if (decide) {
    try {
      answer = decide(c);
    } catch (...) {
      answer.reset();
    }
  }
  BOOL result;
  DWORD error;
  if (answer) {
    c.forwarded = false;
    result = *answer;
    error = result ? ERROR_SUCCESS : failError;
  } else {
    auto real = reinterpret_cast<NotifyIconFn>(original ? original : (wide ? realW_ : realA_));
    if (real) {
      result = real(message, const_cast<void*>(data));
      error = GetLastError();
    } else {
      result = FALSE;
      error = ERROR_PROC_NOT_FOUND;
    }
  }
  c.result = result;
  c.lastError = error;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.push_back(c);
  }
  if (onCall) {
    try {
      onCall(c);
    } catch (...) {
    }
  }
  SetLastError(error);
  return result;
}

std::vector<NotifyCall> ShellSpy::Calls() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return calls_;
}
std::size_t ShellSpy::Count() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return calls_.size();
}
void ShellSpy::Clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  calls_.clear();
}
std::vector<NotifyCall> ShellSpy::CallsOf(DWORD message) const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<NotifyCall> out;
  for (const auto& c : calls_) {
    if (c.message == message) out.push_back(c);
  }
  return out;
}
std::optional<NotifyCall> ShellSpy::Last(std::optional<DWORD> message) const {
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto it = calls_.rbegin(); it != calls_.rend(); ++it) {
    if (!message || it->message == *message) return *it;
  }
  return std::nullopt;
}
bool ShellSpy::WaitForCount(std::size_t n, double timeoutMs) const {
  return Host::PumpUntil([&] { return Count() >= n; }, timeoutMs);
}

// ---- Tray icons ------------------------------------------------------------------------

HWND TrayWindow() { return FindWindowW(L"Shell_TrayWnd", nullptr); }

namespace {

int CellWidth() { return GetSystemMetrics(SM_CXSMICON) + 4; }
int CellHeight() { return GetSystemMetrics(SM_CYSMICON) + 4; }

// What a hover probe waits for: the icon's WM_MOUSEMOVE callback at its owner.
struct Probe {
  std::atomic<HWND> owner{nullptr};
  std::atomic<UINT> id{0};
  std::atomic<UINT> callbackMessage{0};
  std::atomic<int> hits{0};
};
Probe g_probe;

void ProbeSee(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (hwnd != g_probe.owner.load()) return;
  const UINT want = g_probe.callbackMessage.load();
  if (want ? msg != want : msg < WM_USER) return;
  const UINT id = g_probe.id.load();
  const bool classic = wp == id && static_cast<UINT>(lp) == WM_MOUSEMOVE;
  const bool version4 = LOWORD(lp) == WM_MOUSEMOVE && HIWORD(lp) == LOWORD(id);
  if (classic || version4) g_probe.hits.fetch_add(1);
}

LRESULT CALLBACK ProbeCallWndProc(int code, WPARAM wp, LPARAM lp) {
  if (code == HC_ACTION && lp) {
    auto* s = reinterpret_cast<const CWPSTRUCT*>(lp);
    ProbeSee(s->hwnd, s->message, s->wParam, s->lParam);
  }
  return CallNextHookEx(nullptr, code, wp, lp);
}

LRESULT CALLBACK ProbeGetMessage(int code, WPARAM wp, LPARAM lp) {
  if (code == HC_ACTION && lp && wp == PM_REMOVE) {
    auto* m = reinterpret_cast<const MSG*>(lp);
    ProbeSee(m->hwnd, m->message, m->wParam, m->lParam);
  }
  return CallNextHookEx(nullptr, code, wp, lp);
}

std::mutex& ProbeMutex() {
  static std::mutex m;
  return m;
}
// The cell where an icon was last found; probed first next time.
std::map<std::pair<HWND, UINT>, int>& LastCell() {
  static std::map<std::pair<HWND, UINT>, int> m;
  return m;
}

// Moves the cursor into the cell by two different points, so that the last
// move changes the position even when the cursor already stood there.
bool Hover(const RECT& cell) {
  const POINT c = CenterOf(cell);
  return MoveCursorTo(c.x - 2, c.y) && MoveCursorTo(c.x, c.y);
}

bool HoverHits(const RECT& cell, double waitMs) {
  Host::Pump(5);
  g_probe.hits.store(0);
  if (!Hover(cell)) return false;
  return Host::PumpUntil([] { return g_probe.hits.load() > 0; }, waitMs);
}

}  // namespace

std::vector<RECT> TrayCells(int maxCells) {
  std::vector<RECT> cells;
  HWND tray = TrayWindow();
  if (!tray || !IsWindowVisible(tray)) return cells;
  RECT client{};
  GetClientRect(tray, &client);
  const int width = client.right - client.left;
  const int height = client.bottom - client.top;
  const int cx = CellWidth();
  const int cy = CellHeight();
  // Painted from (height - cy) / 2, hit-tested over rows 0..cy-1.
  const int top = std::max(0, (height - cy) / 2);
  const int bottom = std::min({top + cy, cy, height});
  if (bottom <= top) return cells;
  // The start button stands at the left edge; no cell reaches into it.
  int leftLimit = 0;
  for (HWND child = GetWindow(tray, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
    if (!IsWindowVisible(child)) continue;
    RECT r{};
    GetWindowRect(child, &r);
    MapWindowPoints(nullptr, tray, reinterpret_cast<POINT*>(&r), 2);
    if (r.left <= 0) leftLimit = std::max(leftLimit, static_cast<int>(r.right));
  }
  for (int k = 0; k < maxCells; ++k) {
    RECT r{width - cx * (k + 1), top, width - cx * k, bottom};
    if (r.left < leftLimit) break;
    MapWindowPoints(tray, nullptr, reinterpret_cast<POINT*>(&r), 2);
    cells.push_back(r);
  }
  return cells;
}

std::optional<RECT> TrayIconRect(HWND owner, UINT uID, const TrayLocateOptions& options) {
  if (!owner || !IsWindow(owner)) return std::nullopt;

  if (HMODULE shell = GetModuleHandleW(L"shell32.dll")) {
    using GetRectFn = HRESULT(WINAPI*)(const NOTIFYICONIDENTIFIER*, RECT*);
    if (auto getRect = reinterpret_cast<GetRectFn>(
            reinterpret_cast<void*>(GetProcAddress(shell, "Shell_NotifyIconGetRect")))) {
      NOTIFYICONIDENTIFIER nii{};
      nii.cbSize = sizeof nii;
      nii.hWnd = owner;
      nii.uID = uID;
      RECT r{};
      if (getRect(&nii, &r) == S_OK && r.right > r.left && r.bottom > r.top) return r;
    }
  }

  DWORD pid = 0;
  const DWORD tid = GetWindowThreadProcessId(owner, &pid);
  if (!tid || pid != GetCurrentProcessId()) return std::nullopt;
  const std::vector<RECT> cells = TrayCells(options.maxCells);
  if (cells.empty()) return std::nullopt;

  std::lock_guard<std::mutex> lock(ProbeMutex());
  g_probe.owner.store(owner);
  g_probe.id.store(uID);
  g_probe.callbackMessage.store(options.callbackMessage);
  g_probe.hits.store(0);
  HHOOK callHook = SetWindowsHookExW(WH_CALLWNDPROC, &ProbeCallWndProc, nullptr, tid);
  HHOOK getHook = SetWindowsHookExW(WH_GETMESSAGE, &ProbeGetMessage, nullptr, tid);

  std::vector<int> order;
  const auto key = std::make_pair(owner, uID);
  if (auto it = LastCell().find(key);
      it != LastCell().end() && it->second < static_cast<int>(cells.size())) {
    order.push_back(it->second);
  }
  for (int k = 0; k < static_cast<int>(cells.size()); ++k) {
    if (order.empty() || order.front() != k) order.push_back(k);
  }

  std::optional<RECT> found;
  for (int k : order) {
    if (!HoverHits(cells[static_cast<std::size_t>(k)], options.perCellMs)) continue;
    // A late callback from the previous cell would look like a hit here;
    // a second hover of the same cell settles it.
    if (!HoverHits(cells[static_cast<std::size_t>(k)], options.perCellMs * 2)) continue;
    found = cells[static_cast<std::size_t>(k)];
    LastCell()[key] = k;
    break;
  }
  if (!found) LastCell().erase(key);

  if (callHook) UnhookWindowsHookEx(callHook);
  if (getHook) UnhookWindowsHookEx(getHook);
  g_probe.owner.store(nullptr);
  return found;
}

// ---- User input ---------------------------------------------------------------------------

namespace {

// Absolute input maps 0..65535 over the primary screen; aiming at the middle
// of the pixel makes the result independent of whether the system divides by
// 65535 or 65536.
LONG Normalize(int v, int extent) {
  if (extent <= 0) return 0;
  return static_cast<LONG>((static_cast<long long>(2 * v + 1) * 65536) / (2LL * extent));
}

bool SendMouse(DWORD flags, int x, int y) {
  INPUT in{};
  in.type = INPUT_MOUSE;
  in.mi.dx = Normalize(x, GetSystemMetrics(SM_CXSCREEN));
  in.mi.dy = Normalize(y, GetSystemMetrics(SM_CYSCREEN));
  in.mi.dwFlags = flags | MOUSEEVENTF_ABSOLUTE | MOUSEEVENTF_MOVE;
  return SendInput(1, &in, sizeof in) == 1;
}

DWORD DownFlag(MouseButton b) {
  switch (b) {
    case MouseButton::Right: return MOUSEEVENTF_RIGHTDOWN;
    case MouseButton::Middle: return MOUSEEVENTF_MIDDLEDOWN;
    default: return MOUSEEVENTF_LEFTDOWN;
  }
}
DWORD UpFlag(MouseButton b) {
  switch (b) {
    case MouseButton::Right: return MOUSEEVENTF_RIGHTUP;
    case MouseButton::Middle: return MOUSEEVENTF_MIDDLEUP;
    default: return MOUSEEVENTF_LEFTUP;
  }
}

constexpr DWORD kInputGapMs = 15;

}  // namespace

bool MoveCursorTo(int x, int y) {
  for (int attempt = 0; attempt < 5; ++attempt) {
    if (!SendMouse(0, x, y)) return false;
    POINT p{};
    if (GetCursorPos(&p) && p.x == x && p.y == y) return true;
    Sleep(5);
    if (GetCursorPos(&p) && p.x == x && p.y == y) return true;
  }
  return false;
}

bool PressButton(int x, int y, MouseButton button) {
  if (!MoveCursorTo(x, y)) return false;
  Sleep(kInputGapMs);
  return SendMouse(DownFlag(button), x, y);
}

bool ReleaseButton(int x, int y, MouseButton button) { return SendMouse(UpFlag(button), x, y); }

bool ClickAt(int x, int y, MouseButton button) {
  if (!PressButton(x, y, button)) return false;
  Sleep(kInputGapMs);
  return ReleaseButton(x, y, button);
}

bool RightClickAt(int x, int y) { return ClickAt(x, y, MouseButton::Right); }

bool DoubleClickAt(int x, int y, MouseButton button) {
  if (!ClickAt(x, y, button)) return false;
  Sleep(kInputGapMs);
  return SendMouse(DownFlag(button), x, y) && (Sleep(kInputGapMs), SendMouse(UpFlag(button), x, y));
}

POINT CenterOf(const RECT& r) { return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2}; }

bool ClickCenter(const RECT& r, MouseButton button) {
  const POINT c = CenterOf(r);
  return ClickAt(c.x, c.y, button);
}

bool TapKey(WORD vk) {
  INPUT in[2]{};
  in[0].type = INPUT_KEYBOARD;
  in[0].ki.wVk = vk;
  in[0].ki.wScan = static_cast<WORD>(MapVirtualKeyW(vk, MAPVK_VK_TO_VSC));
  in[1] = in[0];
  in[1].ki.dwFlags = KEYEVENTF_KEYUP;
  if (SendInput(1, &in[0], sizeof(INPUT)) != 1) return false;
  Sleep(kInputGapMs);
  return SendInput(1, &in[1], sizeof(INPUT)) == 1;
}

namespace {

// Puts the cursor at (x, y) and reports whether the window sets the hand
// there; nullopt when the cursor would not stay there for the question.
// Under Wine the position can move back for a moment after a move (the
// virtual desktop's process echoes earlier moves), so the cursor is checked
// before and after the window reads it.
std::optional<bool> HandAt(HWND window, int x, int y, HCURSOR hand) {
  for (int attempt = 0; attempt < 4; ++attempt) {
    POINT at{};
    if (!SetCursorPos(x, y)) return std::nullopt;
    if (!GetCursorPos(&at) || at.x != x || at.y != y) {
      Sleep(1);
      continue;
    }
    SetCursor(nullptr);
    const LRESULT hit = SendMessageW(window, WM_NCHITTEST, 0, MAKELPARAM(x, y));
    SendMessageW(window, WM_SETCURSOR, reinterpret_cast<WPARAM>(window),
                 MAKELPARAM(static_cast<WORD>(hit), WM_MOUSEMOVE));
    const bool shown = GetCursor() == hand;
    if (GetCursorPos(&at) && at.x == x && at.y == y) return shown;
  }
  return std::nullopt;
}

}  // namespace

std::optional<RECT> HandCursorArea(HWND window, int step) {
  RECT bounds{};
  if (!IsWindow(window) || !GetWindowRect(window, &bounds) || IsRectEmpty(&bounds)) {
    return std::nullopt;
  }
  if (step < 1) step = 1;
  const HCURSOR hand = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_HAND));
  const HCURSOR before = GetCursor();
  POINT home{};
  const bool hadHome = GetCursorPos(&home) != FALSE;
  const auto handAt = [&](int x, int y) { return HandAt(window, x, y, hand).value_or(false); };

  // The grid's points, nearest the window's middle first.
  const POINT middle = CenterOf(bounds);
  std::vector<POINT> grid;
  for (int y = bounds.top + step / 2; y < bounds.bottom; y += step) {
    for (int x = bounds.left + step / 2; x < bounds.right; x += step) grid.push_back({x, y});
  }
  const auto distance = [&](const POINT& p) {
    const long long dx = p.x - middle.x, dy = p.y - middle.y;
    return dx * dx + dy * dy;
  };
  std::stable_sort(grid.begin(), grid.end(),
                   [&](const POINT& a, const POINT& b) { return distance(a) < distance(b); });
  std::optional<POINT> seed;
  for (const POINT& p : grid) {
    if (handAt(p.x, p.y)) {
      seed = p;
      break;
    }
  }
  std::optional<RECT> area;
  if (seed) {
    // The last coordinate from `inside` towards `outside` where the hand
    // still shows, by halving.
    const auto edge = [&](int inside, int outside, const std::function<bool(int)>& shows) {
      while (inside - outside > 1 || outside - inside > 1) {
        const int half = inside + (outside - inside) / 2;
        (shows(half) ? inside : outside) = half;
      }
      return inside;
    };
    const auto inRow = [&](int x) { return handAt(x, seed->y); };
    const auto inColumn = [&](int y) { return handAt(seed->x, y); };
    area = RECT{edge(seed->x, bounds.left - 1, inRow), edge(seed->y, bounds.top - 1, inColumn),
                edge(seed->x, bounds.right, inRow) + 1, edge(seed->y, bounds.bottom, inColumn) + 1};
  }
  // Moved back the way every other move is, and checked until it stays:
  // Wine carries each move out through the X server, and the position of one
  // of the search's moves may still come back after the move home.
  if (hadHome) {
    int steady = 0;
    for (int round = 0; round < 100 && steady < 3; ++round) {
      POINT now{};
      if (GetCursorPos(&now) && now.x == home.x && now.y == home.y) {
        ++steady;
      } else {
        steady = 0;
        MoveCursorTo(home.x, home.y);
      }
      Sleep(10);
    }
  }
  SetCursor(before);
  return area;
}

// ---- Windows ----------------------------------------------------------------------------------

std::wstring ClassNameOf(HWND hwnd) {
  wchar_t name[256] = {};
  const int n = GetClassNameW(hwnd, name, 256);
  return std::wstring(name, n > 0 ? static_cast<std::size_t>(n) : 0);
}

namespace {

BOOL CALLBACK CollectWindow(HWND hwnd, LPARAM lp) {
  try {
    reinterpret_cast<std::vector<HWND>*>(lp)->push_back(hwnd);
    return TRUE;
  } catch (...) {
    return FALSE;
  }
}

// Top-level windows in z-order, topmost first.
std::vector<HWND> TopLevelWindows() {
  std::vector<HWND> out;
  EnumWindows(&CollectWindow, reinterpret_cast<LPARAM>(&out));
  return out;
}

DWORD ProcessOf(HWND hwnd) {
  DWORD pid = 0;
  GetWindowThreadProcessId(hwnd, &pid);
  return pid;
}

std::wstring TextOf(HWND hwnd) {
  wchar_t buffer[512] = {};
  DWORD_PTR length = 0;
  if (!SendMessageTimeoutW(hwnd, WM_GETTEXT, 512, reinterpret_cast<LPARAM>(buffer),
                           SMTO_ABORTIFHUNG | SMTO_BLOCK, 500, &length)) {
    return std::wstring();
  }
  buffer[511] = 0;
  return std::wstring(buffer);
}

void DescribeOne(std::string& out, HWND hwnd, int depth) {
  RECT r{};
  GetWindowRect(hwnd, &r);
  wchar_t text[128] = {};
  InternalGetWindowText(hwnd, text, 128);
  char line[512];
  std::snprintf(line, sizeof line, "%*s%p [%s] \"%s\" (%ld,%ld)-(%ld,%ld) %s pid %lu\n",
                depth * 2, "", static_cast<void*>(hwnd), ToUtf8(ClassNameOf(hwnd)).c_str(),
                ToUtf8(text).c_str(), static_cast<long>(r.left), static_cast<long>(r.top),
                static_cast<long>(r.right), static_cast<long>(r.bottom),
                IsWindowVisible(hwnd) ? "visible" : "hidden",
                static_cast<unsigned long>(ProcessOf(hwnd)));
  out += line;
}

}  // namespace

std::vector<HWND> ProcessWindowsOfClass(const wchar_t* className) {
  std::vector<HWND> out;
  const DWORD self = GetCurrentProcessId();
  for (HWND w : TopLevelWindows()) {
    if (ProcessOf(w) == self && ClassNameOf(w) == className) out.push_back(w);
  }
  return out;
}

std::string DescribeWindows(bool children) {
  std::string out;
  for (HWND w : TopLevelWindows()) {
    DescribeOne(out, w, 0);
    if (!children) continue;
    for (HWND c = GetWindow(w, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
      DescribeOne(out, c, 1);
    }
  }
  return out;
}

// ---- Popup menus -----------------------------------------------------------------------------

std::vector<HWND> OpenPopupMenuWindows() {
  std::vector<HWND> out;
  const DWORD self = GetCurrentProcessId();
  for (HWND w : TopLevelWindows()) {
    if (IsWindowVisible(w) && ProcessOf(w) == self && ClassNameOf(w) == L"#32768") {
      out.push_back(w);
    }
  }
  return out;
}

namespace {
constexpr UINT kMnGetHMenu = 0x01E1;

HMENU MenuOfWindow(HWND w) {
  DWORD_PTR result = 0;
  if (SendMessageTimeoutW(w, kMnGetHMenu, 0, 0, SMTO_ABORTIFHUNG | SMTO_BLOCK, 1000, &result) &&
      result && IsMenu(reinterpret_cast<HMENU>(result))) {
    return reinterpret_cast<HMENU>(result);
  }
  return nullptr;
}
}  // namespace

HMENU FindOpenPopupMenu() {
  for (HWND w : OpenPopupMenuWindows()) {
    if (HMENU m = MenuOfWindow(w)) return m;
  }
  return nullptr;
}

HMENU WaitForOpenPopupMenu(double timeoutMs) {
  HMENU menu = nullptr;
  Host::PumpUntil([&] { return (menu = FindOpenPopupMenu()) != nullptr; }, timeoutMs);
  return menu;
}

std::vector<MenuItem> MenuItems(HMENU menu) {
  std::vector<MenuItem> items;
  const int count = GetMenuItemCount(menu);
  for (int i = 0; i < count; ++i) {
    MenuItem item;
    MENUITEMINFOA a{};
    a.cbSize = sizeof a;
    a.fMask = MIIM_ID | MIIM_STATE | MIIM_FTYPE | MIIM_SUBMENU | MIIM_STRING;
    if (!GetMenuItemInfoA(menu, static_cast<UINT>(i), TRUE, &a)) continue;
    item.id = a.wID;
    item.state = a.fState;
    item.type = a.fType;
    item.submenu = a.hSubMenu;
    if (a.cch > 0) {
      std::string text(a.cch + 1, '\0');
      a.fMask = MIIM_STRING;
      a.dwTypeData = text.data();
      a.cch = static_cast<UINT>(text.size());
      if (GetMenuItemInfoA(menu, static_cast<UINT>(i), TRUE, &a)) {
        text.resize(std::strlen(text.c_str()));
        item.text = std::move(text);
      }
    }
    MENUITEMINFOW w{};
    w.cbSize = sizeof w;
    w.fMask = MIIM_STRING;
    if (GetMenuItemInfoW(menu, static_cast<UINT>(i), TRUE, &w) && w.cch > 0) {
      std::wstring text(w.cch + 1, L'\0');
      w.dwTypeData = text.data();
      w.cch = static_cast<UINT>(text.size());
      if (GetMenuItemInfoW(menu, static_cast<UINT>(i), TRUE, &w)) {
        text.resize(std::wcslen(text.c_str()));
        item.wtext = std::move(text);
      }
    }
    items.push_back(std::move(item));
  }
  return items;
}

std::optional<RECT> MenuItemRect(HMENU menu, int index) {
  RECT r{};
  if (!menu || !GetMenuItemRect(nullptr, menu, static_cast<UINT>(index), &r)) return std::nullopt;
  if (r.right <= r.left || r.bottom <= r.top) return std::nullopt;
  return r;
}

bool ClickMenuItem(HMENU menu, int index) {
  auto r = MenuItemRect(menu, index);
  return r && ClickCenter(*r);
}

bool ClickMenuItem(int index) { return ClickMenuItem(FindOpenPopupMenu(), index); }

bool CloseOpenMenus(double timeoutMs) {
  const double end = NowMs() + timeoutMs;
  auto noneOpen = [] { return OpenPopupMenuWindows().empty(); };
  while (!noneOpen()) {
    const double left = end - NowMs();
    if (left <= 0) break;
    const std::vector<HWND> open = OpenPopupMenuWindows();
    HWND top = open.front();
    if (GetWindowThreadProcessId(top, nullptr) == GetCurrentThreadId()) {
      EndMenu();
    } else {
      PostMessageW(top, WM_KEYDOWN, VK_ESCAPE, 0x00010001);
      PostMessageW(top, WM_KEYUP, VK_ESCAPE, static_cast<LPARAM>(0xC0010001u));
    }
    const std::size_t before = open.size();
    if (Host::PumpUntil([&] { return OpenPopupMenuWindows().size() < before; },
                        std::min(left, 500.0))) {
      continue;
    }
    // Escape did not take: the menu's owner ends the menu on WM_CANCELMODE.
    if (HWND owner = GetWindow(top, GW_OWNER)) PostMessageW(owner, WM_CANCELMODE, 0, 0);
    Host::PumpUntil([&] { return OpenPopupMenuWindows().size() < before; },
                    std::min(end - NowMs(), 500.0));
  }
  return noneOpen();
}

// ---- Balloons -------------------------------------------------------------------------------

std::vector<BalloonWindow> VisibleBalloons() {
  std::vector<BalloonWindow> out;
  for (HWND w : TopLevelWindows()) {
    if (!IsWindowVisible(w) || ClassNameOf(w) != L"tooltips_class32") continue;
    if (!(GetWindowLongW(w, GWL_STYLE) & 0x40 /* TTS_BALLOON */)) continue;
    BalloonWindow b;
    b.hwnd = w;
    GetWindowRect(w, &b.rect);
    b.text = TextOf(w);
    b.processId = ProcessOf(w);
    out.push_back(std::move(b));
  }
  return out;
}

// ---- UserActor ---------------------------------------------------------------------------------

UserActor::UserActor(std::function<void()> script)
    : thread_([this, script = std::move(script)] {
        try {
          script();
        } catch (const std::exception& e) {
          failure_ = e.what();
        } catch (...) {
          failure_ = "unknown exception";
        }
        done_.store(true);
      }) {}

UserActor::~UserActor() {
  Wait(30000);
  if (thread_.joinable()) thread_.join();
}

bool UserActor::Wait(double timeoutMs) {
  return Host::PumpUntil([this] { return done_.load(); }, timeoutMs);
}

bool SaveScreenshot(const std::wstring& path) {
  return SaveScreenshot(
      path, RECT{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)});
}

bool SaveScreenshot(const std::wstring& path, const RECT& area) {
  using namespace notilka::platform;
  const RECT screenRect{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  RECT shot{};
  if (!IntersectRect(&shot, &area, &screenRect)) return false;
  const int w = shot.right - shot.left, h = shot.bottom - shot.top;
  WindowDc screen(nullptr);
  UniqueMemoryDc mem(CreateCompatibleDC(screen.get()));
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = w;
  info.bmiHeader.biHeight = h;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 24;
  void* bits = nullptr;
  UniqueBitmap dib(CreateDIBSection(screen.get(), &info, DIB_RGB_COLORS, &bits, nullptr, 0));
  if (!mem || !dib) return false;
  {
    SelectionScope selected(mem.get(), dib.get());
    BitBlt(mem.get(), 0, 0, w, h, screen.get(), shot.left, shot.top, SRCCOPY);
  }
  const DWORD size = ((static_cast<DWORD>(w) * 3 + 3) & ~3u) * static_cast<DWORD>(h);
  BITMAPFILEHEADER file{};
  file.bfType = 0x4D42;
  file.bfOffBits = sizeof file + sizeof info.bmiHeader;
  file.bfSize = file.bfOffBits + size;
  std::ofstream out(ToUtf8(path).c_str(), std::ios::binary);
  out.write(reinterpret_cast<const char*>(&file), sizeof file);
  out.write(reinterpret_cast<const char*>(&info.bmiHeader), sizeof info.bmiHeader);
  out.write(static_cast<const char*>(bits), size);
  return static_cast<bool>(out);
}

std::optional<RECT> ShownSubject(std::optional<RECT> icon, int margin) {
  const DWORD self = GetCurrentProcessId();
  RECT subject{};
  bool alerts = false, beside = false;
  auto add = [&subject](const RECT& r) { UnionRect(&subject, &subject, &r); };
  for (HWND w : TopLevelWindows()) {
    if (!IsWindowVisible(w)) continue;
    const std::wstring cls = ClassNameOf(w);
    const bool alert = cls == L"NotilkaDesktopAlert" && ProcessOf(w) == self;
    const bool menu = cls == L"#32768" && ProcessOf(w) == self;
    const bool tip = cls == L"tooltips_class32";  // the shell's hint and balloon
    if (!alert && !menu && !tip) continue;
    RECT r{};
    GetWindowRect(w, &r);
    add(r);
    alerts = alerts || alert;
    beside = beside || menu || tip;
  }
  if (!alerts && !beside) return std::nullopt;
  if (beside && icon) add(*icon);
  InflateRect(&subject, margin, margin);
  const RECT screen{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  RECT shown{};
  if (!IntersectRect(&shown, &subject, &screen)) return std::nullopt;
  return shown;
}

// ---- ImportPatch -------------------------------------------------------------------

ImportPatch::ImportPatch(HMODULE module, const char* dll, const char* function,
                         void* replacement) {
  auto base = reinterpret_cast<unsigned char*>(module);
  auto dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  if (!base || dos->e_magic != IMAGE_DOS_SIGNATURE) return;
  auto nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  if (!dir.VirtualAddress) return;
  for (auto desc = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + dir.VirtualAddress);
       desc->Name; ++desc) {
    if (_stricmp(reinterpret_cast<const char*>(base + desc->Name), dll) != 0) continue;
    if (!desc->OriginalFirstThunk) continue;
    auto names = reinterpret_cast<const IMAGE_THUNK_DATA*>(base + desc->OriginalFirstThunk);
    auto iat = reinterpret_cast<IMAGE_THUNK_DATA*>(base + desc->FirstThunk);
    for (std::size_t i = 0; names[i].u1.AddressOfData; ++i) {
      if (IMAGE_SNAP_BY_ORDINAL(names[i].u1.Ordinal)) continue;
      auto byName =
          reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names[i].u1.AddressOfData);
      if (std::strcmp(reinterpret_cast<const char*>(byName->Name), function) != 0) continue;
      slot_ = reinterpret_cast<void**>(&iat[i].u1.Function);
      original_ = *slot_;
      Write(replacement);
      return;
    }
  }
}

ImportPatch::~ImportPatch() {
  if (slot_) Write(original_);
}

void ImportPatch::Write(void* value) {
  DWORD old = 0;
  VirtualProtect(slot_, sizeof(void*), PAGE_READWRITE, &old);
  *slot_ = value;
  VirtualProtect(slot_, sizeof(void*), old, &old);
}

}  // namespace notilka::host
