// What the add-in does to the host's main window: show it and bring it
// forward, hide it, ask it to close, take it off the task panel and put it
// back, and find it at load.
#pragma once

#include "platform/WindowRef.h"

namespace notilka::platform {

// Each operation does nothing (and fails quietly) for a null window or one
// that is gone.

// Whether the window still exists.
bool WindowExists(TWindowRef window);
// Shows the window in its normal state and brings it to the foreground and
// to the top.
void ShowWindowForward(TWindowRef window);
void HideWindow(TWindowRef window);
// Asks the window to close, as its close box would; returns once the window
// has handled the request.
void CloseWindow(TWindowRef window);
// A top-level window off the task panel, and back on it. Taking a window off
// keeps every other state of it; putting it back takes off what taking it
// off added.
void TakeOffTaskPanel(TWindowRef window);
void PutBackOnTaskPanel(TWindowRef window);

// Whether the add-in can see the host's windows at all: always on Windows;
// on Linux while its X connection is open (a client without an X display,
// such as one running natively on Wayland, shows it none). The unload's
// check of the main window applies only where it can.
bool HostWindowsVisible();
// At load: the host's main window. On Windows the last top-level window of
// this process on the calling thread whose class IsHostMainWindowClass
// accepts, else the thread's active window; the null reference when there
// is neither.
TWindowRef FindHostMainWindow();
// The two window classes of the host's main window on Windows, compared
// exactly: "V8TopLevelFrameSDI" and "V8TopLevelFrame".
bool IsHostMainWindowClass(const char* className);
// At load: closes the stray message box of the system that the host may
// leave behind at its start ("Неподдерживаемое 16-разрядное приложение"),
// waiting a bounded time for it; a box that does not answer stays.
void CloseStrayStartupBox();

}  // namespace notilka::platform
