/*
 * Connects the worker's event loop to a private libdbus connection. Open registers with the bus by
 * a blocking Hello, then hands libdbus's watches and timeouts to the loop; when one fires, libdbus
 * reads or writes bytes, and a deferred Dispatch delivers the queued messages to filters, objects
 * and awaited replies. The small owner classes at the end each hold one name, match rule, filter
 * or object path on a TBus and give it back in their destructors. They refer to the bus, so they
 * must end before it does.
 */
#include "platform/linux/Bus.h"

#include <poll.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <fcntl.h>

#include <map>
#include <utility>

#include "platform/Guard.h"
#include "platform/linux/EventLoop.h"
#include "platform/linux/Worker.h"

namespace notilka::platform {

namespace {

// The loop's timers for libdbus's timeouts, by number: above the callback
// timers' numbers, below the interval timers'.
constexpr std::uint32_t kFirstBusTimerId = 0x8000;
// Ids run from 0x8000 to 0xFFFF: nextTimer 0x7FFF gives 0xFFFF, and the one after wraps to 0x8000.
constexpr std::uint32_t kBusTimerIds = 0x8000;

// The reply of a blocking call that nothing answers: well within the
// host's patience, since the host's thread waits with the loop.
constexpr int kRegisterTimeoutMs = 5000;

// A watch with neither flag gives 0; poll still reports errors and hang-ups for it, since those
// need not be asked for.
short PollEventsOf(unsigned flags) {
  short events = 0;
  if (flags & DBUS_WATCH_READABLE) events |= POLLIN;
  if (flags & DBUS_WATCH_WRITABLE) events |= POLLOUT;
  return events;
}

// One poll result can set several flags: POLLIN with POLLHUP gives readable and hang-up together,
// so the last bytes can still be read. A descriptor that poll calls invalid counts as a hang-up.
unsigned WatchFlagsOf(short revents) {
  unsigned flags = 0;
  if (revents & POLLIN) flags |= DBUS_WATCH_READABLE;
  if (revents & POLLOUT) flags |= DBUS_WATCH_WRITABLE;
  if (revents & POLLERR) flags |= DBUS_WATCH_ERROR;
  if (revents & (POLLHUP | POLLNVAL)) flags |= DBUS_WATCH_HANGUP;
  return flags;
}

// The session bus's address: the session's own, else the user's bus where
// systemd keeps it. Never libdbus's autolaunch, which would start a bus
// daemon inside the client's session.
std::string SessionBusAddress() {
  // A variable that is set but empty counts as unset, here and for XDG_RUNTIME_DIR. An empty
  // result means there is no bus to try.
  if (const char* address = getenv("DBUS_SESSION_BUS_ADDRESS"); address && *address)
    return address;
  const char* runtime = getenv("XDG_RUNTIME_DIR");
  if (!runtime || !*runtime) return {};
  const std::string path = std::string(runtime) + "/bus";
  struct statx info {};
  // A leftover plain file or directory at that path is not a bus, so anything but a socket gives
  // no address.
  if (statx(AT_FDCWD, path.c_str(), 0, STATX_TYPE, &info) != 0 || !S_ISSOCK(info.stx_mode))
    return {};
  std::string escaped;
  for (char c : path) {
    // A D-Bus address gives characters such as ',', ';' and '=' a meaning of their own, so
    // whatever is outside this plain set is written as % and two hex digits. A space (0x20)
    // becomes %20; /run/user/1000/bus stays as it is.
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '/' || c == '-' || c == '_' || c == '.';
    if (plain) {
      escaped += c;
    } else {
      static const char hex[] = "0123456789abcdef";
      escaped += '%';
      // The cast matters where char is signed: byte 0xC3 would otherwise be a negative index. It
      // gives hex[12] and hex[3], so %c3.
      escaped += hex[static_cast<unsigned char>(c) >> 4];
      escaped += hex[static_cast<unsigned char>(c) & 15];
    }
  }
  return "unix:path=" + escaped;
}

// One owner of a libdbus error.
struct TError {
  DBusError error;
  TError() { dbus_error_init(&error); }
  ~TError() { dbus_error_free(&error); }
  TError(const TError&) = delete;
  TError& operator=(const TError&) = delete;
  bool Set() const { return dbus_error_is_set(&error); }
  // Gives "name: message", or an empty string when no error is set.
  std::string Text() const {
    if (!Set()) return {};
    return std::string(error.name ? error.name : "") + ": " + (error.message ? error.message : "");
  }
};

// Holds the callback of one CallLater until its reply comes or the connection closes.
struct TPendingReply {
  std::function<void(DBusMessage*)> onReply;
};

}  // namespace

struct TBus::TImpl {
  TEventLoop& loop;
  DBusConnection* connection = nullptr;
  bool dispatchDeferred = false;
  // The loop's watch for each libdbus watch, and its timer for each timeout.
  std::map<DBusWatch*, std::uint32_t> watches;
  std::map<DBusTimeout*, std::uint32_t> timeouts;
  std::uint32_t nextTimer = 0;
  // Calls whose replies are awaited; cancelled when the connection closes.
  std::map<DBusPendingCall*, std::unique_ptr<TPendingReply>> pending;
  // Outlives the connection's callbacks for as long as any may come.
  std::shared_ptr<bool> alive = std::make_shared<bool>(true);

  explicit TImpl(TEventLoop& l) : loop(l) {}

  void Dispatch() {
    // Cleared before the loop below, so that a handler run from it can schedule another dispatch.
    dispatchDeferred = false;
    if (!connection) return;
    // Each call delivers at most one message, so it repeats until the queue is empty or libdbus
    // lacks memory.
    while (dbus_connection_dispatch(connection) == DBUS_DISPATCH_DATA_REMAINS) {
    }
  }

  // libdbus forbids dispatching from inside its callbacks: the loop does it
  // after the callback has returned.
  void ScheduleDispatch() {
    // One deferred dispatch is enough, as it empties the whole queue. If the loop refuses the
    // deferral, the flag stays false and the next call tries again.
    if (dispatchDeferred || !connection) return;
    if (dbus_connection_get_dispatch_status(connection) != DBUS_DISPATCH_DATA_REMAINS) return;
    // The deferred call may run after this object is gone. The weak pointer has then expired, and
    // the captured this is left untouched.
    std::weak_ptr<bool> stillAlive = alive;
    dispatchDeferred = loop.Defer([this, stillAlive] {
      if (stillAlive.lock()) Dispatch();
    });
  }

  void WatchOn(DBusWatch* watch) {
    const int fd = dbus_watch_get_unix_fd(watch);
    const short events = PollEventsOf(dbus_watch_get_flags(watch));
    std::weak_ptr<bool> stillAlive = alive;
    // Handling the watch moves bytes between the socket and libdbus's queues; the handlers see a
    // message once the scheduled dispatch runs.
    const std::uint32_t id = loop.AddWatch(fd, events, [this, watch, stillAlive](short revents) {
      if (!stillAlive.lock()) return;
      dbus_watch_handle(watch, WatchFlagsOf(revents));
      ScheduleDispatch();
    });
    if (id) watches[watch] = id;
  }

  void WatchOff(DBusWatch* watch) {
    auto found = watches.find(watch);
    // Not found is normal: a watch that was disabled when added was not given to the loop.
    if (found == watches.end()) return;
    loop.RemoveWatch(found->second);
    watches.erase(found);
  }

  void TimeoutOn(DBusTimeout* timeout) {
    const std::uint32_t id = kFirstBusTimerId + nextTimer;
    nextTimer = (nextTimer + 1) % kBusTimerIds;
    const int interval = dbus_timeout_get_interval(timeout);
    std::weak_ptr<bool> stillAlive = alive;
    // An interval of 0 or less becomes 1 ms.
    const bool started =
        loop.StartTimer(id, static_cast<std::uint32_t>(interval > 0 ? interval : 1), true,
                        [this, timeout, stillAlive] {
                          if (!stillAlive.lock()) return;
                          dbus_timeout_handle(timeout);
                          ScheduleDispatch();
                        });
    if (started) timeouts[timeout] = id;
  }

  void TimeoutOff(DBusTimeout* timeout) {
    auto found = timeouts.find(timeout);
    if (found == timeouts.end()) return;
    loop.StopTimer(found->second);
    timeouts.erase(found);
  }

  // ---- libdbus's callbacks: none may unwind into libdbus. ----

  static dbus_bool_t AddWatch(DBusWatch* watch, void* data) {
    return Guarded("bus: watch", FALSE, [&] {
      auto* self = static_cast<TImpl*>(data);
      // libdbus also announces disabled watches; these wait here for ToggleWatch to switch them
      // on.
      if (dbus_watch_get_enabled(watch)) self->WatchOn(watch);
      return TRUE;
    });
  }
  static void RemoveWatch(DBusWatch* watch, void* data) {
    GuardedVoid("bus: watch", [&] { static_cast<TImpl*>(data)->WatchOff(watch); });
  }
  static void ToggleWatch(DBusWatch* watch, void* data) {
    GuardedVoid("bus: watch", [&] {
      auto* self = static_cast<TImpl*>(data);
      // Off first, whatever the state was: enabling a watch twice then leaves one loop watch, and
      // changed flags are read anew.
      self->WatchOff(watch);
      if (dbus_watch_get_enabled(watch)) self->WatchOn(watch);
    });
  }
  static dbus_bool_t AddTimeout(DBusTimeout* timeout, void* data) {
    return Guarded("bus: timeout", FALSE, [&] {
      auto* self = static_cast<TImpl*>(data);
      if (dbus_timeout_get_enabled(timeout)) self->TimeoutOn(timeout);
      return TRUE;
    });
  }
  static void RemoveTimeout(DBusTimeout* timeout, void* data) {
    GuardedVoid("bus: timeout", [&] { static_cast<TImpl*>(data)->TimeoutOff(timeout); });
  }
  static void ToggleTimeout(DBusTimeout* timeout, void* data) {
    GuardedVoid("bus: timeout", [&] {
      auto* self = static_cast<TImpl*>(data);
      self->TimeoutOff(timeout);
      if (dbus_timeout_get_enabled(timeout)) self->TimeoutOn(timeout);
    });
  }
  static void DispatchStatusChanged(DBusConnection*, DBusDispatchStatus status, void* data) {
    GuardedVoid("bus: dispatch", [&] {
      if (status == DBUS_DISPATCH_DATA_REMAINS) static_cast<TImpl*>(data)->ScheduleDispatch();
    });
  }

  // Runs inside a dispatch when a CallLater is answered. An error reply, including the one libdbus
  // makes itself on a timeout, reaches onReply as null.
  static void ReplyArrived(DBusPendingCall* call, void* data) {
    GuardedVoid("bus: reply", [&] {
      auto* self = static_cast<TImpl*>(data);
      auto found = self->pending.find(call);
      if (found == self->pending.end()) return;
      // The entry leaves the map before onReply runs, since the callback may itself use CallLater
      // and change the map.
      std::unique_ptr<TPendingReply> waiting = std::move(found->second);
      self->pending.erase(found);
      // The reply is taken before the unref, which may free the pending call. The message is
      // released when this function ends, so onReply must take its own reference to keep it.
      TMessage reply(dbus_pending_call_steal_reply(call));
      dbus_pending_call_unref(call);
      if (reply && dbus_message_get_type(reply.get()) == DBUS_MESSAGE_TYPE_ERROR) reply.reset();
      if (waiting->onReply) waiting->onReply(reply.get());
    });
  }

  void Close() {
    if (!connection) return;
    *alive = false;
    // Callbacks still waiting are dropped without being run, so a CallLater that returned true
    // need not see its onReply called.
    for (auto& [call, waiting] : pending) {
      dbus_pending_call_cancel(call);
      dbus_pending_call_unref(call);
    }
    pending.clear();
    dbus_connection_close(connection);
    // Replacing the functions makes libdbus call the old remove functions for what it still has,
    // which need this object and its maps. The loops below clear whatever is left.
    dbus_connection_set_watch_functions(connection, nullptr, nullptr, nullptr, nullptr, nullptr);
    dbus_connection_set_timeout_functions(connection, nullptr, nullptr, nullptr, nullptr, nullptr);
    dbus_connection_set_dispatch_status_function(connection, nullptr, nullptr, nullptr);
    for (auto& [watch, id] : watches) loop.RemoveWatch(id);
    watches.clear();
    for (auto& [timeout, id] : timeouts) loop.StopTimer(id);
    timeouts.clear();
    // The last step, as the calls above still use the connection. The null pointer makes a second
    // Close do nothing.
    dbus_connection_unref(connection);
    connection = nullptr;
  }
};

TBus::TBus(std::unique_ptr<TImpl> impl) : impl_(std::move(impl)) {}

TBus::~TBus() { impl_->Close(); }

std::unique_ptr<TBus> TBus::Open(TEventLoop& loop, std::string* error) {
  const std::string address = SessionBusAddress();
  if (address.empty()) {
    if (error) *error = "no session bus";
    return nullptr;
  }
  // libdbus's locks must be set up before it is used from more than one thread.
  dbus_threads_init_default();
  TError failure;
  // A private connection is not shared with other libdbus users in the process, and libdbus allows
  // dbus_connection_close on that kind alone. It comes unregistered, hence the Hello below.
  DBusConnection* connection = dbus_connection_open_private(address.c_str(), &failure.error);
  if (!connection) {
    if (error) *error = failure.Text();
    return nullptr;
  }
  // Losing the bus must not end the host process.
  dbus_connection_set_exit_on_disconnect(connection, FALSE);
  auto impl = std::make_unique<TImpl>(loop);
  impl->connection = connection;
  // From here the TBus owns the connection, so the early returns below close it.
  std::unique_ptr<TBus> bus(new TBus(std::move(impl)));
  // Hello, with a bound wait: a bus that does not answer must not hold the
  // host for libdbus's default of 25 seconds.
  TMessage hello(dbus_message_new_method_call(DBUS_SERVICE_DBUS, DBUS_PATH_DBUS,
                                              DBUS_INTERFACE_DBUS, "Hello"));
  if (!hello) return nullptr;
  TMessage answer(dbus_connection_send_with_reply_and_block(connection, hello.get(),
                                                            kRegisterTimeoutMs, &failure.error));
  const char* unique = nullptr;
  // The text in unique belongs to answer and lives as long as it does. libdbus must be told the
  // name because Hello was sent by hand; UniqueName reads it back.
  if (!answer || !dbus_message_get_args(answer.get(), &failure.error, DBUS_TYPE_STRING, &unique,
                                        DBUS_TYPE_INVALID) ||
      !dbus_bus_set_unique_name(connection, unique)) {
    if (error) *error = failure.Set() ? failure.Text() : "no answer from the bus";
    return nullptr;
  }
  TImpl& self = *bus->impl_;
  // Set after Hello, which does its own waiting and needs no loop. libdbus calls AddWatch and
  // AddTimeout at once for what exists already. It keeps the address of the TImpl, which stays put
  // when the TBus pointer is moved.
  if (!dbus_connection_set_watch_functions(connection, &TImpl::AddWatch, &TImpl::RemoveWatch,
                                           &TImpl::ToggleWatch, &self, nullptr) ||
      !dbus_connection_set_timeout_functions(connection, &TImpl::AddTimeout,
                                             &TImpl::RemoveTimeout, &TImpl::ToggleTimeout, &self,
                                             nullptr)) {
    if (error) *error = "the loop refused the bus's descriptors";
    return nullptr;
  }
  dbus_connection_set_dispatch_status_function(connection, &TImpl::DispatchStatusChanged, &self,
                                               nullptr);
  // Messages that came in with the answer to Hello arrived before the status function was set, so
  // nothing has announced them.
  self.ScheduleDispatch();
  return bus;
}

DBusConnection* TBus::Connection() const { return impl_->connection; }

std::string TBus::UniqueName() const {
  const char* name = impl_->connection ? dbus_bus_get_unique_name(impl_->connection) : nullptr;
  return name ? name : "";
}

bool TBus::Connected() const {
  return impl_->connection && dbus_connection_get_is_connected(impl_->connection);
}

// True means queued, not delivered: the bytes may go out later through the loop. The caller keeps
// its own reference to the message.
bool TBus::Send(DBusMessage* message) {
  if (!message || !Connected()) return false;
  return dbus_connection_send(impl_->connection, message, nullptr);
}

// Blocks the calling thread for up to timeoutMs. An error reply also comes back as null, with its
// name and message in error.
TMessage TBus::Call(DBusMessage* call, int timeoutMs, std::string* error) {
  if (!call || !Connected()) {
    if (error) *error = "not connected";
    return nullptr;
  }
  TError failure;
  TMessage reply(
      dbus_connection_send_with_reply_and_block(impl_->connection, call, timeoutMs, &failure.error));
  // The blocking call may have read further messages: they wait for the
  // loop's dispatch.
  impl_->ScheduleDispatch();
  if (!reply && error) *error = failure.Text();
  return reply;
}

// On false, onReply is not called; on true, it runs later from a dispatch on the loop.
bool TBus::CallLater(DBusMessage* call, int timeoutMs,
                     std::function<void(DBusMessage*)> onReply) {
  if (!call || !Connected()) return false;
  DBusPendingCall* pendingCall = nullptr;
  // libdbus can report success and still give no pending call when the connection has just
  // dropped.
  if (!dbus_connection_send_with_reply(impl_->connection, call, &pendingCall, timeoutMs) ||
      !pendingCall)
    return false;
  auto waiting = std::make_unique<TPendingReply>();
  waiting->onReply = std::move(onReply);
  // Stored before the notify is set, because ReplyArrived finds its callback here by the call's
  // pointer.
  impl_->pending[pendingCall] = std::move(waiting);
  if (!dbus_pending_call_set_notify(pendingCall, &TImpl::ReplyArrived, impl_.get(), nullptr)) {
    impl_->pending.erase(pendingCall);
    dbus_pending_call_cancel(pendingCall);
    dbus_pending_call_unref(pendingCall);
    return false;
  }
  return true;
}

// ---- Names, matches, filters, objects ----------------------------------------------------

TBusName::TBusName(TBus& bus, std::string name) : bus_(bus), name_(std::move(name)) {
  TMessage request(dbus_message_new_method_call(DBUS_SERVICE_DBUS, DBUS_PATH_DBUS,
                                                DBUS_INTERFACE_DBUS, "RequestName"));
  // libdbus takes the address of the char pointer, not the text itself, so a variable is needed.
  const char* text = name_.c_str();
  // If another connection has the name, the request fails at once instead of joining a queue.
  const dbus_uint32_t flags = DBUS_NAME_FLAG_DO_NOT_QUEUE;
  if (!request || !dbus_message_append_args(request.get(), DBUS_TYPE_STRING, &text,
                                            DBUS_TYPE_UINT32, &flags, DBUS_TYPE_INVALID))
    return;
  TMessage reply = bus_.Call(request.get(), kRegisterTimeoutMs);
  dbus_uint32_t result = 0;
  // Already owning the name through this same connection does not count: a second TBusName for it
  // stays unowned, and its end does not release the first one's name.
  owned_ = reply &&
           dbus_message_get_args(reply.get(), nullptr, DBUS_TYPE_UINT32, &result,
                                 DBUS_TYPE_INVALID) &&
           result == DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER;
}

TBusName::~TBusName() {
  if (!owned_ || !bus_.Connected()) return;
  TMessage release(dbus_message_new_method_call(DBUS_SERVICE_DBUS, DBUS_PATH_DBUS,
                                                DBUS_INTERFACE_DBUS, "ReleaseName"));
  const char* name = name_.c_str();
  if (release && dbus_message_append_args(release.get(), DBUS_TYPE_STRING, &name,
                                          DBUS_TYPE_INVALID))
    bus_.Send(release.get());
}

// Without waiting for the bus's answer (libdbus sends the rule and returns
// when it is given no error to fill): a rule the bus refuses only means
// that its messages never come.
TBusMatch::TBusMatch(TBus& bus, std::string rule) : bus_(bus), rule_(std::move(rule)) {
  if (!bus_.Connected()) return;
  dbus_bus_add_match(bus_.Connection(), rule_.c_str(), nullptr);
  added_ = true;
}

TBusMatch::~TBusMatch() {
  if (!added_ || !bus_.Connected()) return;
  // Without waiting: the bus drops the rule with the connection anyway.
  dbus_bus_remove_match(bus_.Connection(), rule_.c_str(), nullptr);
}

namespace {

// Returning true ends the message's way: later filters and the object paths do not see it. A
// filter that just listens must return false.
DBusHandlerResult FilterMessage(DBusConnection*, DBusMessage* message, void* data) {
  return Guarded("bus: filter", DBUS_HANDLER_RESULT_NOT_YET_HANDLED, [&] {
    const auto& handler = *static_cast<const TBusFilter::THandler*>(data);
    return handler && handler(message) ? DBUS_HANDLER_RESULT_HANDLED
                                       : DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
  });
}

// True means the handler has dealt with the call, reply included. On false, libdbus answers a
// method call with an unknown-method error if nobody else takes it.
DBusHandlerResult ObjectMessage(DBusConnection*, DBusMessage* message, void* data) {
  return Guarded("bus: object", DBUS_HANDLER_RESULT_NOT_YET_HANDLED, [&] {
    const auto& handler = *static_cast<const TBusObject::THandler*>(data);
    return handler && handler(message) ? DBUS_HANDLER_RESULT_HANDLED
                                       : DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
  });
}

// The empty first slot is the unregister callback: there is nothing to free, since the handler
// belongs to its TBusObject.
const DBusObjectPathVTable kObjectTable = {nullptr, &ObjectMessage, nullptr, nullptr, nullptr,
                                           nullptr};

}  // namespace

// libdbus keeps the address of handler_, so the filter must stay at one place in memory while it
// is added.
TBusFilter::TBusFilter(TBus& bus, THandler handler) : bus_(bus), handler_(std::move(handler)) {
  if (bus_.Connection())
    added_ = dbus_connection_add_filter(bus_.Connection(), &FilterMessage, &handler_, nullptr);
}

TBusFilter::~TBusFilter() {
  // Removal is local to libdbus and works on a lost connection too, so this asks for Connection
  // and not Connected. Function and data pointer must both match those given when adding.
  if (added_ && bus_.Connection())
    dbus_connection_remove_filter(bus_.Connection(), &FilterMessage, &handler_);
}

// A path that is already registered makes this fail and leaves the earlier object in place;
// registered_ is then false, and the destructor does not take that path away.
TBusObject::TBusObject(TBus& bus, std::string path, THandler handler)
    : bus_(bus), path_(std::move(path)), handler_(std::move(handler)) {
  if (bus_.Connection())
    registered_ = dbus_connection_try_register_object_path(bus_.Connection(), path_.c_str(),
                                                           &kObjectTable, &handler_, nullptr);
}

TBusObject::~TBusObject() {
  if (registered_ && bus_.Connection())
    dbus_connection_unregister_object_path(bus_.Connection(), path_.c_str());
}

// ---- The worker's bus ---------------------------------------------------------------------

namespace {
// Closed by the worker's stop, before any static object ends.
std::unique_ptr<TBus> workerBus;
}  // namespace

// A bus that went away stays the one bus: the names, matches and objects
// made on it hold it, and their owners decide what to do.
TBus* WorkerBus() {
  // Made on first use, on the loop's own thread. A failed Open leaves the pointer null, so the
  // next call tries again.
  if (workerBus) return workerBus.get();
  TEventLoop* loop = WorkerLoop();
  if (!loop || !loop->IsLoopThread()) return nullptr;
  workerBus = TBus::Open(*loop);
  return workerBus.get();
}

// Names, matches, filters and objects made on this bus must be gone by now, as their destructors
// use it. Does nothing when no bus was opened.
void CloseWorkerBus() { workerBus.reset(); }

}  // namespace notilka::platform
