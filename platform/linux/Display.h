// The add-in's own X connection, owned on the worker thread.
#pragma once

#include <xcb/xcb.h>

namespace notilka::platform {

class TEventLoop;

// Opens the add-in's own X connection (DISPLAY from the environment) on the
// loop thread, at the worker's start, and watches its descriptor on `loop`
// so that events and errors are read and dropped as they come. False, and
// no connection, without a display; the add-in then works without one (no
// main window found).
bool OpenWorkerDisplay(TEventLoop& loop);
// On the loop thread at the worker's stop: removes the watch and closes the
// connection. Safe when none is open, and twice.
void CloseWorkerDisplay();
// The connection while open, else null. Loop thread only.
xcb_connection_t* WorkerDisplay();

}  // namespace notilka::platform
