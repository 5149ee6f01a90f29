// The add-in's own X connection on the worker thread.
#include "platform/linux/Display.h"
#include "platform/linux/XEvents.h"

#include <fcntl.h>
#include <poll.h>
#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <utility>

#include "platform/Guard.h"
#include "platform/linux/EventLoop.h"
#include "platform/linux/EwmhMainWindow.h"
#include "platform/linux/XPaint.h"
#include "platform/linux/XRequests.h"

namespace notilka::platform {

namespace {

struct TDisconnect {
  // Also frees a connection that broke, and closes its descriptor.
  void operator()(xcb_connection_t* connection) const noexcept {
    ForgetCairoConnection(connection);
    ForgetAtoms(connection);
    xcb_disconnect(connection);
  }
};
using TConnection = std::unique_ptr<xcb_connection_t, TDisconnect>;

// A descriptor's watch on a loop, removed with its owner.
class TWatch {
 public:
  TWatch() = default;
  TWatch(const TWatch&) = delete;
  TWatch& operator=(const TWatch&) = delete;
  ~TWatch() { Reset(); }

  void Set(TEventLoop& loop, std::uint32_t id) noexcept {
    Reset();
    loop_ = &loop;
    id_ = id;
  }
  explicit operator bool() const noexcept { return id_ != 0; }
  void Reset() noexcept {
    if (!id_) return;
    const std::uint32_t id = std::exchange(id_, 0);
    GuardedVoid("display: watch", [&] { loop_->RemoveWatch(id); });
  }

 private:
  TEventLoop* loop_ = nullptr;
  std::uint32_t id_ = 0;
};

// The one owner of the worker's connection, of its watch and of what lives
// on the connection. Members go in reverse order: what uses the connection,
// then the watch, then the connection.
class TWorkerDisplay {
 public:
  TWorkerDisplay(TConnection connection, int screen)
      : connection_(std::move(connection)),
        mainWindow_(std::make_unique<x11::TEwmhMainWindow>(connection_.get(), screen)) {}
  TWorkerDisplay(const TWorkerDisplay&) = delete;
  TWorkerDisplay& operator=(const TWorkerDisplay&) = delete;

  bool Watch(TEventLoop& loop) {
    const int fd = xcb_get_file_descriptor(connection_.get());
    const std::uint32_t id = loop.AddWatch(fd, POLLIN, [this](short revents) { Ready(revents); });
    if (!id) return false;
    watch_.Set(loop, id);
    // What came with the connection's setup is queued already.
    Drain();
    return true;
  }

  // The connection while whole; a broken one loses its watch here.
  xcb_connection_t* Whole() noexcept {
    if (!broken_ && xcb_connection_has_error(connection_.get())) broken_ = true;
    if (broken_) {
      watch_.Reset();
      return nullptr;
    }
    return connection_.get();
  }

  x11::TEwmhMainWindow* MainWindow() noexcept { return Whole() ? mainWindow_.get() : nullptr; }

  void Drain() noexcept {
    xcb_connection_t* connection = Whole();
    if (!connection) return;
    // Every event goes to the routes of its window (XEvents.h), which read
    // until xcb's queue and the descriptor are both empty; errors go to none.
    ReadXEvents(connection);
    Whole();
  }

 private:
  void Ready(short revents) noexcept {
    Drain();
    // A hang-up or a socket error that xcb has not read as the end yet
    // would make the descriptor ready in every round.
    if (revents & (POLLHUP | POLLERR)) broken_ = true;
    Whole();
  }

  TConnection connection_;
  TWatch watch_;
  std::unique_ptr<x11::TEwmhMainWindow> mainWindow_;
  bool broken_ = false;
};

// Made and destroyed on the loop thread only.
std::unique_ptr<TWorkerDisplay> workerDisplay;

}  // namespace

bool OpenWorkerDisplay(TEventLoop& loop) {
  if (workerDisplay) return true;
  return Guarded("display: open", false, [&] {
    int screen = 0;
    TConnection connection(xcb_connect(nullptr, &screen));
    if (!connection || xcb_connection_has_error(connection.get())) return false;
    // Programs the client starts do not inherit the add-in's connection.
    const int fd = xcb_get_file_descriptor(connection.get());
    const int flags = ::fcntl(fd, F_GETFD);
    if (flags >= 0) ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
    auto display = std::make_unique<TWorkerDisplay>(std::move(connection), screen);
    if (!display->Watch(loop)) return false;
    workerDisplay = std::move(display);
    return true;
  });
}

void CloseWorkerDisplay() {
  DropXEventRoutes();
  workerDisplay.reset();
}

xcb_connection_t* WorkerDisplay() { return workerDisplay ? workerDisplay->Whole() : nullptr; }

x11::TEwmhMainWindow* WorkerMainWindow() {
  return workerDisplay ? workerDisplay->MainWindow() : nullptr;
}

void DrainWorkerDisplay() {
  if (workerDisplay) workerDisplay->Drain();
}

}  // namespace notilka::platform
