// The host's main window on Linux: a top-level X window of this process, on
// a connection of its own (xcb), with what a window manager needs to manage
// it as the client's main window: _NET_WM_PID with WM_CLIENT_MACHINE, a
// normal window type, a title, and WM_DELETE_WINDOW so that a close asks
// instead of ending the connection.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct xcb_connection_t;

namespace notilka::host {

struct MainWindowState;
enum class OtherWindow;

class MainWindow {
 public:
  MainWindow() = default;
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;
  ~MainWindow();

  // Connects to $DISPLAY; false with the reason in *error.
  bool Connect(std::string* error);
  // Makes the main window (mapped when shown).
  void Create(const std::u16string& title, bool show);
  // Makes a further top-level window of the process, of the given kind;
  // mapped unless the kind says otherwise.
  std::uint32_t MakeOther(OtherWindow kind);
  void Destroy();  // the main window goes; the connection stays for State()
  std::uint32_t Id() const { return window_; }
  int Fd() const;
  void DrainEvents();
  MainWindowState State();
  MainWindowState StateOf(std::uint32_t window);

 private:
  std::uint32_t Atom(const char* name);
  std::uint32_t Make(const char* title, const char* type, std::uint32_t pid,
                     std::uint32_t transientFor, bool map);

  xcb_connection_t* connection_ = nullptr;
  std::uint32_t root_ = 0;
  std::uint32_t rootVisual_ = 0;
  std::uint32_t white_ = 0;
  std::uint32_t window_ = 0;
  std::uint32_t id_ = 0;      // kept after Destroy, to report the window gone
  std::uint32_t leader_ = 0;  // an unmapped window the transient ones are transient for
  std::size_t closeRequests_ = 0;
  std::uint32_t protocols_ = 0, deleteWindow_ = 0;  // the atoms of a close request
};

}  // namespace notilka::host
