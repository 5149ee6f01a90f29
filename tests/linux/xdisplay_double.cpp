// The worker's X connection for the tests of our own X windows, in place of
// platform/linux/Display.cpp: the same contract (opened on the loop at the
// worker's start, its descriptor watched, closed at the worker's stop), and
// its reader hands the events to their routes (XEvents.h).
#include <poll.h>
#include <xcb/xcb.h>

#include <cstdint>

#include "platform/linux/Display.h"
#include "platform/linux/EventLoop.h"
#include "platform/linux/XEvents.h"

namespace notilka::platform {

namespace {
xcb_connection_t* connection = nullptr;
TEventLoop* watchLoop = nullptr;
std::uint32_t watch = 0;
}  // namespace

bool OpenWorkerDisplay(TEventLoop& loop) {
  if (connection) return true;
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(c)) {
    xcb_disconnect(c);
    return false;
  }
  connection = c;
  watchLoop = &loop;
  watch = loop.AddWatch(xcb_get_file_descriptor(c), POLLIN,
                        [](short) { ReadXEvents(connection); });
  ReadXEvents(connection);
  return true;
}

void CloseWorkerDisplay() {
  if (!connection) return;
  if (watch) watchLoop->RemoveWatch(watch);
  watch = 0;
  DropXEventRoutes();
  xcb_disconnect(connection);
  connection = nullptr;
}

xcb_connection_t* WorkerDisplay() { return connection; }

}  // namespace notilka::platform
