// The host's main window on Linux: an X window of this process, found and
// driven through EWMH on the add-in's own connection (Display.h), on the
// worker thread. A reference holds the X window's id. Without a display the
// lookup finds nothing and every command does nothing.
#include "platform/MainWindow.h"

#include <cstdint>
#include <limits>

#include "platform/linux/Display.h"
#include "platform/linux/EwmhMainWindow.h"

namespace notilka::platform {

namespace {

// Runs `command` on the window's X id, then drops what the connection read
// while the command waited for its replies.
template <class F>
void OnWindow(TWindowRef window, F&& command) {
  x11::TEwmhMainWindow* main = WorkerMainWindow();
  // X ids are 32 bits wide; a wider value names no X window.
  if (!main || !window || window.Value() > std::numeric_limits<std::uint32_t>::max()) return;
  command(*main, static_cast<std::uint32_t>(window.Value()));
  DrainWorkerDisplay();
}

}  // namespace

bool HostWindowsVisible() { return WorkerMainWindow() != nullptr; }

bool WindowExists(TWindowRef window) {
  bool exists = false;
  OnWindow(window, [&](x11::TEwmhMainWindow& main, std::uint32_t w) { exists = main.Exists(w); });
  return exists;
}

void ShowWindowForward(TWindowRef window) {
  OnWindow(window, [](x11::TEwmhMainWindow& main, std::uint32_t w) { main.ShowForward(w); });
}

void HideWindow(TWindowRef window) {
  OnWindow(window, [](x11::TEwmhMainWindow& main, std::uint32_t w) { main.Hide(w); });
}

// X has no way to wait until another client has handled a request: this one
// returns once the request is sent.
void CloseWindow(TWindowRef window) {
  OnWindow(window, [](x11::TEwmhMainWindow& main, std::uint32_t w) { main.Close(w); });
}

void TakeOffTaskPanel(TWindowRef window) {
  OnWindow(window, [](x11::TEwmhMainWindow& main, std::uint32_t w) { main.TakeOffTaskPanel(w); });
}

void PutBackOnTaskPanel(TWindowRef window) {
  OnWindow(window,
           [](x11::TEwmhMainWindow& main, std::uint32_t w) { main.PutBackOnTaskPanel(w); });
}

// The top-level window the window manager lists for this process (no class
// name is needed on X); see ChooseMainWindow for a process with several.
TWindowRef FindHostMainWindow() {
  x11::TEwmhMainWindow* main = WorkerMainWindow();
  if (!main) return TWindowRef();
  const std::uint32_t found = main->Find();
  DrainWorkerDisplay();
  return TWindowRef::FromValue(found);
}

// The box is the Windows loader's, shown when the client starts a program
// Windows cannot run; no such box exists on Linux.
void CloseStrayStartupBox() {}

}  // namespace notilka::platform
