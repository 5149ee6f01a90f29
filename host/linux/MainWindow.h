// The host's main window on Linux: a top-level X window of this process, on
// a connection of its own (xcb), with what a window manager needs to manage
// it as the client's main window: _NET_WM_PID with WM_CLIENT_MACHINE, a
// normal window type, a title, and WM_DELETE_WINDOW so that a close asks
// instead of ending the connection.
#pragma once

#include <cstdint>
#include <string>

struct xcb_connection_t;

namespace notilka::host {

struct MainWindowState;

class MainWindow {
 public:
  MainWindow() = default;
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;
  ~MainWindow();

  // Connects to $DISPLAY and makes the window (mapped when shown); false
  // with the reason in *error.
  bool Create(const std::u16string& title, bool show, std::string* error);
  void Destroy();  // the window goes; the connection stays for State()
  std::uint32_t Id() const { return window_; }
  int Fd() const;
  void DrainEvents();
  MainWindowState State();

 private:
  std::uint32_t Atom(const char* name);

  xcb_connection_t* connection_ = nullptr;
  std::uint32_t root_ = 0;
  std::uint32_t window_ = 0;
  std::uint32_t id_ = 0;  // kept after Destroy, to report the window gone
};

}  // namespace notilka::host
