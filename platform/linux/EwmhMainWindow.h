// The host's main window on Linux, through EWMH and ICCCM with plain xcb
// atoms, on an X connection the caller owns (the add-in's own connection,
// on the thread that serves it). Nothing here opens or closes a connection.
#pragma once

#include <cstdint>
#include <set>
#include <vector>

struct xcb_connection_t;

namespace notilka::platform::x11 {

// What the lookup knows of one top-level window the window manager lists.
enum class TWindowType {
  None,    // no _NET_WM_WINDOW_TYPE: normal unless transient, as EWMH reads it
  Normal,  // _NET_WM_WINDOW_TYPE_NORMAL first
  Splash,  // _NET_WM_WINDOW_TYPE_SPLASH first
  Other,   // any other type first (dialog, utility, ...)
};
struct TWindowFacts {
  std::uint32_t window = 0;
  std::uint32_t pid = 0;   // _NET_WM_PID; 0 without one
  bool mapped = false;     // the client has mapped it (normal or iconic)
  TWindowType type = TWindowType::None;
  bool transient = false;  // has WM_TRANSIENT_FOR (for a window, or its group)
};

// The main window among the listed windows, in the window manager's order:
// of the windows of process `pid`, the only one unless it is a splash screen
// (which goes away once the client is up: taken for the main window, it
// would be gone at the unload); or, among several, the first that is
// mapped, normal (or untyped) and transient for no other. 0 when there is
// none.
std::uint32_t ChooseMainWindow(const std::vector<TWindowFacts>& listed, std::uint32_t pid);

class TEwmhMainWindow {
 public:
  // `connection` stays the caller's and must outlive this object; `screen`
  // is the screen number xcb_connect gave.
  TEwmhMainWindow(xcb_connection_t* connection, int screen);
  TEwmhMainWindow(const TEwmhMainWindow&) = delete;
  TEwmhMainWindow& operator=(const TEwmhMainWindow&) = delete;

  // The facts of every window in the root's _NET_CLIENT_LIST, in its order.
  std::vector<TWindowFacts> ListedWindows();
  // The main window of this process; 0 when there is none.
  std::uint32_t Find();

  // Each operation does nothing for window 0 or a window that is gone.
  bool Exists(std::uint32_t window);
  // Maps a withdrawn or iconic window, then asks the window manager to
  // activate it (as a pager would, so that focus-stealing rules let it).
  void ShowForward(std::uint32_t window);
  // Withdraws the window (ICCCM: unmapped, with the synthetic unmap the
  // window manager watches for). The window manager drops its states then;
  // a window taken off the task panel is taken off again when it is shown.
  void Hide(std::uint32_t window);
  // WM_DELETE_WINDOW when the window takes it, else _NET_CLOSE_WINDOW. The
  // request is sent; an X window cannot be waited on to handle it.
  void Close(std::uint32_t window);
  void TakeOffTaskPanel(std::uint32_t window);
  void PutBackOnTaskPanel(std::uint32_t window);

 private:
  std::vector<std::uint32_t> Items(std::uint32_t window, std::uint32_t property,
                                   std::uint32_t type);
  // ICCCM WM_STATE: 0 withdrawn (or none), 1 normal, 3 iconic.
  std::uint32_t WmState(std::uint32_t window);
  // Mapped and viewable, or gone.
  bool Viewable(std::uint32_t window);
  void SendToRoot(std::uint32_t window, std::uint32_t type, const std::uint32_t (&data)[5]);
  void SetSkipTaskbar(std::uint32_t window, bool on);
  void Flush();

  xcb_connection_t* connection_;
  std::uint32_t root_ = 0;
  std::uint32_t netClientList_, netWmPid_, netWmWindowType_, netWmWindowTypeNormal_,
      netWmWindowTypeSplash_, netWmState_, netWmStateSkipTaskbar_, netActiveWindow_,
      netCloseWindow_, wmState_, wmProtocols_, wmDeleteWindow_;
  std::set<std::uint32_t> offTaskPanel_;
};

}  // namespace notilka::platform::x11
