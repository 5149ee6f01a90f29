// Desktop toolkit of the host emulator: observing what an add-in hands the
// shell, finding tray icons, clicking like a user, reading popup menus.
//
// Everything here works on the add-in from outside: the add-in's code is not
// touched, only its import table (ShellSpy) and the input a user would give.
//
// Threads. An add-in that shows a popup menu from its icon's callback runs
// the menu's modal loop inside that callback, on the UI thread; the UI thread
// is then busy until the menu closes. Menus are therefore driven from another
// thread: UserActor runs a script of user actions there while the UI thread
// pumps (UserActor::Wait). The menu and input functions below work from any
// thread of the process.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace notilka::host {

// ---- ShellSpy ----------------------------------------------------------------

struct ShellSpyBinding;

// One call of Shell_NotifyIconA/W as the shell received it.
struct NotifyCall {
  DWORD message = 0;            // NIM_ADD, NIM_MODIFY, NIM_DELETE, NIM_SETFOCUS, NIM_SETVERSION
  bool wide = false;            // made through Shell_NotifyIconW
  bool nullData = false;        // the record pointer was null
  DWORD cbSize = 0;             // as the caller set it
  std::vector<unsigned char> bytes;  // the record, cbSize bytes (capped at kMaxRecord)
  // Decoded fields; each is left zero/empty when cbSize does not reach it.
  HWND hWnd = nullptr;
  UINT uID = 0;
  UINT uFlags = 0;
  UINT uCallbackMessage = 0;
  HICON hIcon = nullptr;
  DWORD dwState = 0;
  DWORD dwStateMask = 0;
  UINT uTimeout = 0;            // also uVersion (the same field)
  DWORD dwInfoFlags = 0;
  bool hasGuid = false;         // cbSize reaches guidItem
  GUID guidItem{};
  HICON hBalloonIcon = nullptr;
  // Texts up to their zero, bounded by the field and by cbSize. For an ANSI
  // call these are the caller's bytes exactly (code page 1251 in the rig);
  // for a wide call they are empty and the w-fields hold the text.
  std::string szTip, szInfo, szInfoTitle;
  std::wstring szTipW, szInfoW, szInfoTitleW;
  // The outcome.
  BOOL result = FALSE;
  DWORD lastError = 0;          // GetLastError right after the call
  bool forwarded = true;        // false when ShellSpy::decide answered instead
  DWORD threadId = 0;
  double timeMs = 0;            // NowMs() at the call

  static constexpr std::size_t kMaxRecord = 4096;
};

// Patches the import address table of one loaded module so that its calls of
// shell32's Shell_NotifyIconA (and Shell_NotifyIconW, when imported) are
// recorded and then forwarded to the shell. Several spies on different
// modules may live at once; a second spy on the same module is not installed.
//
// Each patched entry points at a small thunk of its own, so calls are told
// apart by the entry they came through, not by the caller's return address
// (a module may reach the shell by a tail call).
//
// Unloading. The spy may outlive its module: calls the module makes from its
// DllMain detach are recorded as long as the spy lives, and the destructor
// leaves the table alone when the module is gone. Destroying the spy before
// FreeLibrary is equally safe: the detach calls then go to the shell
// unrecorded. Not safe: destroying the spy on one thread while another
// thread unloads its module (the detach call under the loader lock would wait
// for the spy, the spy for the loader lock).
class ShellSpy {
 public:
  explicit ShellSpy(HMODULE module);
  ShellSpy(const ShellSpy&) = delete;
  ShellSpy& operator=(const ShellSpy&) = delete;
  ~ShellSpy();  // restores the table (Uninstall)

  // True when at least one import was redirected.
  bool Installed() const { return !slots_.empty(); }
  bool PatchedA() const;
  bool PatchedW() const;
  void Uninstall();

  // A copy of the calls so far, oldest first; Clear forgets them.
  std::vector<NotifyCall> Calls() const;
  std::size_t Count() const;
  void Clear();
  // The calls with the given message; the last one of them.
  std::vector<NotifyCall> CallsOf(DWORD message) const;
  std::optional<NotifyCall> Last(std::optional<DWORD> message = std::nullopt) const;
  // Pumps this thread's messages until the count of calls reaches n.
  bool WaitForCount(std::size_t n, double timeoutMs) const;

  // When set and it answers, the shell is not called: the call returns the
  // answer, with SetLastError(failError) when the answer is FALSE. Called on
  // the caller's thread, outside the spy's lock; must not throw.
  std::function<std::optional<BOOL>(const NotifyCall&)> decide;
  DWORD failError = ERROR_TIMEOUT;
  // Called after each recorded call on the caller's thread; must not throw.
  std::function<void(const NotifyCall&)> onCall;

  // Internal: the recorder, reached from the patched imports; original is
  // the function the import held before.
  BOOL Record(DWORD message, const void* data, bool wide, void* original);

 private:
  struct Slot {
    void** address;             // the import table entry
    ShellSpyBinding* binding;   // its thunk, original and owner
  };
  HMODULE module_;
  std::vector<Slot> slots_;
  mutable std::mutex mutex_;
  std::vector<NotifyCall> calls_;
  void* realA_ = nullptr;
  void* realW_ = nullptr;
};

// ---- Tray icons --------------------------------------------------------------

// Wine's taskbar window (class "Shell_TrayWnd" of explorer.exe), or null.
// The rig runs Wine's shell: the taskbar stands along the bottom edge of the
// screen for the whole run, as wide as the screen and 20 pixels high (at
// 96 DPI), the start button and a button per application window at its left.
HWND TrayWindow();

// The screen rectangle of the icon that owner/uID put into the notification
// area, nullopt when it is not shown there. Shell_NotifyIconGetRect is asked
// first (Wine 8 answers E_NOTIMPL). Otherwise the icon is found by hovering:
// Wine's explorer draws all icons into the one Shell_TrayWnd window, in
// cells of SM_CXSMICON+4 pixels from its right edge in the order they were
// shown, so the cursor is moved over each cell in turn until the owner's
// thread receives the icon's callback (wParam uID and lParam WM_MOUSEMOVE,
// or for NOTIFYICON_VERSION_4 lParam MAKELPARAM(WM_MOUSEMOVE, uID)).
// Side effects: the cursor moves, and the owner receives WM_MOUSEMOVE
// callbacks for its icon (other icons' owners for theirs).
// callbackMessage: the icon's uCallbackMessage, or 0 for any message at or
// above WM_USER. The owner window must belong to this process, and its thread
// must be pumping messages meanwhile (it is when that is the calling thread:
// the probe pumps). An icon that is not shown costs maxCells x perCellMs;
// a hidden taskbar (no icon at all) answers at once.
// The rectangle returned is the part of the cell where a click reaches the
// icon: Wine paints the icon vertically centred in the taskbar but hit-tests
// only the top SM_CYSMICON+4 rows.
struct TrayLocateOptions {
  UINT callbackMessage = 0;
  int maxCells = 16;          // cells probed from the right edge
  double perCellMs = 60;      // wait for the callback at each cell
};
std::optional<RECT> TrayIconRect(HWND owner, UINT uID, const TrayLocateOptions& options = {});

// The cell rectangles of Wine's notification area, right to left, as many as
// fit beside the start button (screen coordinates, clickable part).
std::vector<RECT> TrayCells(int maxCells = 64);

// ---- User input ----------------------------------------------------------------

enum class MouseButton { Left, Right, Middle };

// Input through SendInput with absolute coordinates over the primary screen
// (MOUSEEVENTF_ABSOLUTE | MOUSEEVENTF_MOVE, 0..65535, aimed at the middle of
// the pixel). Each press is preceded by a move of its own and the move is
// checked with GetCursorPos; the press and release carry the same
// coordinates. False when SendInput refuses or the cursor did not arrive.
// Wine 8 behaviour: a press that carries MOUSEEVENTF_MOVE with it needs no
// move before it, but one without MOUSEEVENTF_MOVE ignores its coordinates
// and presses where the cursor is; a move to where the cursor already is
// produces no WM_MOUSEMOVE at all; moves are not coalesced away (each reaches
// the window under the cursor, and tooltips showing add more WM_MOUSEMOVE).
// The cursor position is updated before SendInput returns. The double-click
// time is 500 ms and SM_CXDOUBLECLK/SM_CYDOUBLECLK are 4.
bool MoveCursorTo(int x, int y);
bool ClickAt(int x, int y, MouseButton button = MouseButton::Left);
bool RightClickAt(int x, int y);
// Two clicks within the double-click time and distance; a window of a class
// with CS_DBLCLKS sees DOWN, UP, DBLCLK, UP.
bool DoubleClickAt(int x, int y, MouseButton button = MouseButton::Left);
bool PressButton(int x, int y, MouseButton button);    // down only
bool ReleaseButton(int x, int y, MouseButton button);  // up only
POINT CenterOf(const RECT& r);
bool ClickCenter(const RECT& r, MouseButton button = MouseButton::Left);
// A key press and release (virtual-key code) through SendInput; it goes to
// the thread that has the keyboard focus.
bool TapKey(WORD vk);

// The rectangle of a window where it shows the hand cursor, the sign of a
// link, in screen coordinates; nullopt when the hand shows nowhere. The
// window is asked for its cursor as the system asks after a move
// (WM_NCHITTEST, then WM_SETCURSOR with its answer), with the cursor put at
// each point in turn: first on a grid `step` pixels apart, nearest the
// window's middle first, until the hand shows; then the edges are found by
// halving along the row and the column through that point. Exact for a
// link that is one rectangle, whose middle is then the middle of the link.
// The window must belong to the calling thread: the cursor a window sets is
// its thread's. Side effects: the cursor moves over the window and goes
// back where it was, and the window gets the moves when the thread next
// pumps. A step below 1 counts as 1.
std::optional<RECT> HandCursorArea(HWND window, int step);

// ---- Popup menus -----------------------------------------------------------------

// Wine reports a separator's state as MFS_GRAYED.
struct MenuItem {
  std::string text;     // the caption as GetMenuItemInfoA gives it (ANSI bytes)
  std::wstring wtext;   // the caption as GetMenuItemInfoW gives it
  UINT id = 0;
  UINT state = 0;       // MFS_* (MFS_GRAYED, MFS_CHECKED, MFS_DEFAULT, ...)
  UINT type = 0;        // MFT_* (MFT_SEPARATOR, MFT_STRING, ...)
  HMENU submenu = nullptr;
  bool Separator() const { return (type & MFT_SEPARATOR) != 0; }
  bool Grayed() const { return (state & MFS_GRAYED) != 0; }
  bool Checked() const { return (state & MFS_CHECKED) != 0; }
};

// Visible popup menu windows (class "#32768") of this process, topmost first
// (so a submenu comes before its parent).
std::vector<HWND> OpenPopupMenuWindows();
// The menu of the topmost one (MN_GETHMENU), or null when none is open.
HMENU FindOpenPopupMenu();
// Pumps this thread's messages until a popup menu of this process is open.
HMENU WaitForOpenPopupMenu(double timeoutMs);
std::vector<MenuItem> MenuItems(HMENU menu);
// The screen rectangle of item index of an open menu.
std::optional<RECT> MenuItemRect(HMENU menu, int index);
// Clicks item index of the topmost open menu (or of the given open menu) at
// the centre of its rectangle. False when no menu is open or the index has
// no rectangle.
bool ClickMenuItem(int index);
bool ClickMenuItem(HMENU menu, int index);
// Closes every open popup menu of this process: Escape is posted to each
// menu window's thread (the menu loop reads its keys from the queue, so the
// keyboard focus does not matter), then, when that does not suffice, the
// owner gets WM_CANCELMODE. True when no menu is left open.
bool CloseOpenMenus(double timeoutMs = 2000);

// ---- Balloons ----------------------------------------------------------------------

// Visible balloon tooltips (class "tooltips_class32" with TTS_BALLOON) of any
// process, topmost first; Wine's explorer shows NIF_INFO balloons this way
// about two seconds after the call. Text: the window text (the balloon's
// body as WM_GETTEXT gives it).
struct BalloonWindow {
  HWND hwnd = nullptr;
  RECT rect{};
  std::wstring text;
  DWORD processId = 0;
};
std::vector<BalloonWindow> VisibleBalloons();

// ---- Windows -----------------------------------------------------------------------

// Top-level windows of this process (visible or not) of the given class.
std::vector<HWND> ProcessWindowsOfClass(const wchar_t* className);
std::wstring ClassNameOf(HWND hwnd);
// A line per top-level window (and, with children, per child): handle, class,
// text, rectangle, visibility, process. For diagnostics in failed tests.
std::string DescribeWindows(bool children = false);
// The whole screen, or the part of it inside area, as a 24-bit BMP file;
// false when it cannot be written or area lies off the screen.
bool SaveScreenshot(const std::wstring& path);
bool SaveScreenshot(const std::wstring& path, const RECT& area);
// The part of the screen that shows what a screenshot of the add-in is of:
// the visible desktop alerts and popup menus of this process and the shell's
// visible hint and balloon windows, with the tray icon's rectangle (icon,
// when known) where a menu, hint or balloon is shown; widened by margin on
// each side and clipped to the screen. Nullopt when none of them is shown.
std::optional<RECT> ShownSubject(std::optional<RECT> icon, int margin);

// ---- Acting as the user from another thread ---------------------------------------

// Runs script on a thread of its own, while the UI thread keeps pumping (see
// the note at the top). The script must not use gtest assertions (the tests
// are built without gtest's thread support); it records what it sees into
// variables that the test checks after Wait. Exceptions are caught and
// reported by Failure().
class UserActor {
 public:
  explicit UserActor(std::function<void()> script);
  UserActor(const UserActor&) = delete;
  UserActor& operator=(const UserActor&) = delete;
  ~UserActor();  // pumps until the script ends, then joins

  bool Done() const { return done_.load(); }
  // Pumps this thread's messages until the script has ended.
  bool Wait(double timeoutMs);
  const std::string& Failure() const { return failure_; }

 private:
  std::atomic<bool> done_{false};
  std::string failure_;
  std::thread thread_;
};

// Redirects one function that a module imports by name from a DLL, while
// the patch lives; for tests that count or refuse the system's calls.
class ImportPatch {
 public:
  ImportPatch(HMODULE module, const char* dll, const char* function, void* replacement);
  ~ImportPatch();
  ImportPatch(const ImportPatch&) = delete;
  ImportPatch& operator=(const ImportPatch&) = delete;
  bool Installed() const { return slot_ != nullptr; }
  void* Original() const { return original_; }

 private:
  void Write(void* value);
  void** slot_ = nullptr;
  void* original_ = nullptr;
};

}  // namespace notilka::host
