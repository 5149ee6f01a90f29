#include "NoticeServer.h"

#include <chrono>
#include <cstring>

namespace notilka::host {

namespace {

constexpr char kService[] = "org.freedesktop.Notifications";
constexpr char kPath[] = "/org/freedesktop/Notifications";
constexpr char kInterface[] = "org.freedesktop.Notifications";

std::string NextString(DBusMessageIter& it) {
  const char* text = "";
  if (dbus_message_iter_get_arg_type(&it) == DBUS_TYPE_STRING) dbus_message_iter_get_basic(&it, &text);
  dbus_message_iter_next(&it);
  return text;
}

std::uint32_t NextUint(DBusMessageIter& it) {
  dbus_uint32_t value = 0;
  if (dbus_message_iter_get_arg_type(&it) == DBUS_TYPE_UINT32) dbus_message_iter_get_basic(&it, &value);
  dbus_message_iter_next(&it);
  return value;
}

}  // namespace

TNoticeServer::TNoticeServer(const std::string& address, std::vector<std::string> capabilities,
                             std::function<void(const TNotifyCall&)> seen)
    : capabilities_(std::move(capabilities)), onNotify_(std::move(seen)) {
  dbus_threads_init_default();
  DBusError error;
  dbus_error_init(&error);
  connection_ = dbus_connection_open_private(address.c_str(), &error);
  if (connection_ && !dbus_bus_register(connection_, &error)) {
    dbus_connection_close(connection_);
    dbus_connection_unref(connection_);
    connection_ = nullptr;
  }
  dbus_error_free(&error);
  if (!connection_) return;
  dbus_connection_set_exit_on_disconnect(connection_, FALSE);
  unique_ = dbus_bus_get_unique_name(connection_);
  dbus_connection_add_filter(connection_, &TNoticeServer::Filter, this, nullptr);
  dbus_error_init(&error);
  const int owned = dbus_bus_request_name(connection_, kService, DBUS_NAME_FLAG_DO_NOT_QUEUE, &error);
  dbus_error_free(&error);
  if (owned != DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER) return;
  running_ = true;
  thread_ = std::thread([this] { Serve(); });
}

TNoticeServer::~TNoticeServer() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  held_.clear();
  if (!connection_) return;
  dbus_connection_close(connection_);
  dbus_connection_unref(connection_);
}

void TNoticeServer::Serve() {
  while (!stop_) {
    if (!dbus_connection_read_write_dispatch(connection_, 10)) break;
    std::deque<std::function<void()>> commands;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      commands.swap(commands_);
    }
    for (auto& command : commands) command();
    dbus_connection_flush(connection_);
  }
  running_ = false;
}

void TNoticeServer::Command(std::function<void()> command) {
  std::lock_guard<std::mutex> lock(mutex_);
  commands_.push_back(std::move(command));
}

std::vector<TNotifyCall> TNoticeServer::Notifies() {
  std::lock_guard<std::mutex> lock(mutex_);
  return notifies_;
}
std::vector<std::uint32_t> TNoticeServer::Closes() {
  std::lock_guard<std::mutex> lock(mutex_);
  return closes_;
}
int TNoticeServer::CapabilityQueries() {
  std::lock_guard<std::mutex> lock(mutex_);
  return capabilityQueries_;
}
std::set<std::uint32_t> TNoticeServer::Shown() {
  std::lock_guard<std::mutex> lock(mutex_);
  return shown_;
}

void TNoticeServer::Invoke(std::uint32_t id, std::string key) {
  Command([this, id, key] { SendSignal("ActionInvoked", id, 0, key.c_str()); });
}

void TNoticeServer::Signal(const char* member, std::uint32_t id, std::uint32_t reason) {
  const bool closed = std::strcmp(member, "NotificationClosed") == 0;
  Command([this, member, id, reason, closed] {
    SendSignal(member, id, reason, closed ? nullptr : "default");
  });
}

void TNoticeServer::HoldReplies(bool hold) {
  Command([this, hold] {
    std::vector<std::pair<TBusMessage, std::uint32_t>> release;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      hold_ = hold;
      if (!hold) release.swap(held_);
    }
    for (auto& [call, id] : release) Reply(call.get(), id);
  });
}

void TNoticeServer::End(std::uint32_t id, std::uint32_t reason) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    shown_.erase(id);
  }
  SendSignal("NotificationClosed", id, reason, nullptr);
}

void TNoticeServer::SendSignal(const char* member, std::uint32_t id, std::uint32_t reason,
                               const char* key) {
  TBusMessage signal(dbus_message_new_signal(kPath, kInterface, member));
  if (!signal) return;
  const dbus_uint32_t notice = id;
  const dbus_uint32_t why = reason;
  if (key) {
    dbus_message_append_args(signal.get(), DBUS_TYPE_UINT32, &notice, DBUS_TYPE_STRING, &key,
                             DBUS_TYPE_INVALID);
  } else {
    dbus_message_append_args(signal.get(), DBUS_TYPE_UINT32, &notice, DBUS_TYPE_UINT32, &why,
                             DBUS_TYPE_INVALID);
  }
  dbus_connection_send(connection_, signal.get(), nullptr);
}

void TNoticeServer::Reply(DBusMessage* call, std::uint32_t id) {
  TBusMessage reply(dbus_message_new_method_return(call));
  if (!reply) return;
  const dbus_uint32_t value = id;
  dbus_message_append_args(reply.get(), DBUS_TYPE_UINT32, &value, DBUS_TYPE_INVALID);
  dbus_connection_send(connection_, reply.get(), nullptr);
}

DBusHandlerResult TNoticeServer::Filter(DBusConnection*, DBusMessage* message, void* data) {
  return static_cast<TNoticeServer*>(data)->Handle(message) ? DBUS_HANDLER_RESULT_HANDLED
                                                           : DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
}

bool TNoticeServer::Handle(DBusMessage* m) {
  if (dbus_message_get_type(m) != DBUS_MESSAGE_TYPE_METHOD_CALL ||
      std::strcmp(dbus_message_get_path(m) ? dbus_message_get_path(m) : "", kPath) != 0)
    return false;
  if (dbus_message_is_method_call(m, kInterface, "GetCapabilities")) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      ++capabilityQueries_;
    }
    TBusMessage reply(dbus_message_new_method_return(m));
    if (!reply) return true;
    DBusMessageIter args;
    DBusMessageIter list;
    dbus_message_iter_init_append(reply.get(), &args);
    dbus_message_iter_open_container(&args, DBUS_TYPE_ARRAY, "s", &list);
    for (const std::string& capability : capabilities_) {
      const char* text = capability.c_str();
      dbus_message_iter_append_basic(&list, DBUS_TYPE_STRING, &text);
    }
    dbus_message_iter_close_container(&args, &list);
    dbus_connection_send(connection_, reply.get(), nullptr);
    return true;
  }
  if (dbus_message_is_method_call(m, kInterface, "GetServerInformation")) {
    TBusMessage reply(dbus_message_new_method_return(m));
    if (!reply) return true;
    const char* name = "notilka-test-server";
    const char* vendor = "notilka";
    const char* version = "1";
    // The version of the notification protocol the server speaks.
    const char* protocolVersion = "1.2";
    dbus_message_append_args(reply.get(), DBUS_TYPE_STRING, &name, DBUS_TYPE_STRING, &vendor,
                             DBUS_TYPE_STRING, &version, DBUS_TYPE_STRING, &protocolVersion,
                             DBUS_TYPE_INVALID);
    dbus_connection_send(connection_, reply.get(), nullptr);
    return true;
  }
  if (dbus_message_is_method_call(m, kInterface, "CloseNotification")) {
    DBusMessageIter it;
    dbus_message_iter_init(m, &it);
    const std::uint32_t id = NextUint(it);
    bool wasShown = false;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      closes_.push_back(id);
      wasShown = shown_.erase(id) > 0;
    }
    if (!dbus_message_get_no_reply(m)) {
      TBusMessage reply(dbus_message_new_method_return(m));
      if (reply) dbus_connection_send(connection_, reply.get(), nullptr);
    }
    if (wasShown) SendSignal("NotificationClosed", id, 3, nullptr);
    return true;
  }
  if (dbus_message_is_method_call(m, kInterface, "Notify")) {
    TNotifyCall call;
    call.sender = dbus_message_get_sender(m) ? dbus_message_get_sender(m) : "";
    DBusMessageIter it;
    dbus_message_iter_init(m, &it);
    call.app = NextString(it);
    call.replaces = NextUint(it);
    call.icon = NextString(it);
    call.summary = NextString(it);
    call.body = NextString(it);
    if (dbus_message_iter_get_arg_type(&it) == DBUS_TYPE_ARRAY) {
      DBusMessageIter list;
      dbus_message_iter_recurse(&it, &list);
      while (dbus_message_iter_get_arg_type(&list) == DBUS_TYPE_STRING) call.actions.push_back(NextString(list));
    }
    dbus_message_iter_next(&it);
    if (dbus_message_iter_get_arg_type(&it) == DBUS_TYPE_ARRAY) {
      DBusMessageIter list;
      dbus_message_iter_recurse(&it, &list);
      while (dbus_message_iter_get_arg_type(&list) == DBUS_TYPE_DICT_ENTRY) {
        ++call.hints;
        dbus_message_iter_next(&list);
      }
    }
    dbus_message_iter_next(&it);
    if (dbus_message_iter_get_arg_type(&it) == DBUS_TYPE_INT32) {
      dbus_int32_t timeout = 0;
      dbus_message_iter_get_basic(&it, &timeout);
      call.expireTimeout = timeout;
    }
    bool hold = false;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // A notice replaced keeps its id, also one that had gone.
      call.id = call.replaces ? call.replaces : nextId_++;
      shown_.insert(call.id);
      notifies_.push_back(call);
      hold = hold_;
      if (hold) held_.emplace_back(TBusMessage(dbus_message_ref(m)), call.id);
    }
    if (onNotify_) onNotify_(call);
    if (!hold) Reply(m, call.id);
    return true;
  }
  return false;
}

}  // namespace notilka::host
