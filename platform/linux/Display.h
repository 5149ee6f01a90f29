// The add-in's own X connection on Linux (xcb: Xlib's error handler is
// process-wide and would fight the client's), on the worker thread, and the
// main-window commands on it. Everything here runs on the loop thread; the
// connection is opened when the worker starts and closed when it stops.
#pragma once

struct xcb_connection_t;

namespace notilka::platform {

class TEventLoop;
namespace x11 {
class TEwmhMainWindow;
}

// Opens the add-in's own X connection (DISPLAY from the environment) on the
// loop thread, at the worker's start, and watches its descriptor on `loop`
// so that events and errors are read and dropped as they come (nothing may
// pile up in xcb's queue). False, and no connection, without a display; the
// add-in then works without one (no main window found). True at once when
// the connection is open already. `loop` must outlive the connection:
// CloseWorkerDisplay comes before the loop goes.
bool OpenWorkerDisplay(TEventLoop& loop);
// On the loop thread at the worker's stop: removes the watch and closes the
// connection. Safe when none is open, and twice.
void CloseWorkerDisplay();
// The connection while open, else null. Loop thread only. A connection that
// broke (the X server went away, or closed it) counts as none from then on:
// its watch is dropped, so that its end is not polled again and again.
xcb_connection_t* WorkerDisplay();

// The main window's commands on that connection, while it is open and
// whole; null otherwise. Loop thread only.
x11::TEwmhMainWindow* WorkerMainWindow();
// Reads and drops whatever the connection holds now. For a caller that
// waited for replies: xcb queues the events and errors it reads meanwhile,
// and no readiness of the descriptor announces those again.
void DrainWorkerDisplay();

}  // namespace notilka::platform
