// The worker's X connection for the alert window's tests: a real connection
// on the loop whose reader hands every event to the windows' routes
// (XEvents.h), as the add-in's connection is to do. Stands in for
// platform/linux/Display.cpp in these tests only.
#include <poll.h>
#include <xcb/xcb.h>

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
  xcb_connection_t* made = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(made)) {
    xcb_disconnect(made);
    return false;
  }
  connection = made;
  watchLoop = &loop;
  watch = loop.AddWatch(xcb_get_file_descriptor(made), POLLIN,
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

xcb_connection_t* WorkerDisplay() {
  return connection && !xcb_connection_has_error(connection) ? connection : nullptr;
}

}  // namespace notilka::platform
