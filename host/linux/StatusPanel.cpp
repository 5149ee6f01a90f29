/*
 * Plays the desktop's side of the StatusNotifierItem protocol over libdbus, with two private
 * session bus connections that share no state. The watcher answers registrations on its own
 * thread, which fills a list under a mutex; other threads read copies of that list or poll it
 * until enough items have come. The panel sends blocking calls from the caller's thread, and its
 * property, menu and bus queries go through one helper that builds the message, waits and reports
 * an error name. Replies are walked with iterators that point into the message, so text is copied
 * out while the reply is still held.
 */
#include "StatusPanel.h"

#include <cstdlib>

namespace notilka::host {

// Gives null when the address variable is unset, the open fails or the bus refuses the
// registration. The caller owns the result and hands it to CloseSessionConnection.
DBusConnection* OpenSessionConnection() {
  DBusError error;
  dbus_error_init(&error);
  const char* at = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  DBusConnection* c = at ? dbus_connection_open_private(at, &error) : nullptr;
  if (c && !dbus_bus_register(c, &error)) {
    // libdbus wants a private connection closed before its last reference is dropped.
    dbus_connection_close(c);
    dbus_connection_unref(c);
    c = nullptr;
  }
  // With this off, losing the bus does not end the whole process; the watcher's loop stops and the
  // panel's calls fail instead.
  if (c) dbus_connection_set_exit_on_disconnect(c, FALSE);
  dbus_error_free(&error);
  return c;
}

void CloseSessionConnection(DBusConnection* c) {
  if (!c) return;
  dbus_connection_close(c);
  dbus_connection_unref(c);
}

// get_basic yields a pointer into the message, and returning a std::string copies it, so the text
// outlives the reply. A variant is neither of the two types and gives "": open it with Inside
// first.
std::string TextOf(DBusMessageIter* it) {
  const char* text = "";
  const int type = dbus_message_iter_get_arg_type(it);
  if (type == DBUS_TYPE_STRING || type == DBUS_TYPE_OBJECT_PATH) dbus_message_iter_get_basic(it, &text);
  return text;
}

// The outer iterator stays where it is; the caller still has to step it with
// dbus_message_iter_next.
DBusMessageIter Inside(DBusMessageIter* it) {
  DBusMessageIter inner;
  dbus_message_iter_recurse(it, &inner);
  return inner;
}

// Each dict entry holds a key and then a variant. A key that is absent leaves its field untouched,
// so enabled == false can mean "sent as false" or "not sent"; the keys list tells the two apart.
void PropertiesInto(DBusMessageIter* dict, TEntrySeen* entry) {
  DBusMessageIter entries = Inside(dict);
  while (dbus_message_iter_get_arg_type(&entries) == DBUS_TYPE_DICT_ENTRY) {
    DBusMessageIter kv = Inside(&entries);
    const std::string key = TextOf(&kv);
    dbus_message_iter_next(&kv);
    DBusMessageIter value = Inside(&kv);
    entry->keys.push_back(key);
    // A root entry usually has no label, so its children-display text lands in the same field; if
    // both are present, the later one wins.
    if (key == "label" || key == "children-display") entry->label = TextOf(&value);
    if (key == "toggle-type") entry->toggle = TextOf(&value);
    if (key == "enabled" || key == "visible") {
      // libdbus writes a four-byte dbus_bool_t, which would overrun a plain bool field, hence the
      // local.
      dbus_bool_t b = FALSE;
      dbus_message_iter_get_basic(&value, &b);
      (key == "enabled" ? entry->enabled : entry->visible) = b;
    }
    dbus_message_iter_next(&entries);
  }
}

// One element per child, "" for an entry without a label, so indexes match those of children.
std::vector<std::string> TLayoutSeen::Labels() const {
  std::vector<std::string> out;
  for (const auto& c : children) out.push_back(c.label);
  return out;
}

// ---- The watcher --------------------------------------------------------------------------

TStatusWatcher::TStatusWatcher() {
  connection_ = OpenSessionConnection();
  if (!connection_) return;
  DBusError error;
  dbus_error_init(&error);
  // Without queueing, a name already held elsewhere leaves owned_ false at once, and this
  // connection does not inherit the name later.
  owned_ = dbus_bus_request_name(connection_, kWatcherName, DBUS_NAME_FLAG_DO_NOT_QUEUE, &error) ==
           DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER;
  dbus_error_free(&error);
  static const DBusObjectPathVTable table = {nullptr, &TStatusWatcher::Handle, nullptr, nullptr,
                                             nullptr, nullptr};
  // Calls that arrive between taking the name and this line wait in the connection's queue, since
  // nothing is dispatched until the thread below starts.
  dbus_connection_register_object_path(connection_, kWatcherPath, &table, this);
  thread_ = std::thread([this] {
    // Each pass waits at most 20 ms for traffic, which bounds how long the destructor waits for an
    // idle thread to see stop_. The call returns false once the connection is lost, which also
    // ends the loop.
    while (!stop_ && dbus_connection_read_write_dispatch(connection_, 20)) {
    }
  });
}

// The thread must be joined before the connection it dispatches on is closed. Without a connection
// no thread was started, hence the joinable test.
TStatusWatcher::~TStatusWatcher() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  CloseSessionConnection(connection_);
}

std::vector<TStatusWatcher::TRegistration> TStatusWatcher::Registrations() const {
  std::lock_guard<std::mutex> hold(lock_);
  return registrations_;
}

// Looks every 5 ms, and at least once even with a zero limit. Registrations are appended without
// removing repeats, so an item that registers twice counts as two.
bool TStatusWatcher::WaitForRegistrations(std::size_t count,
                                          std::chrono::milliseconds limit) const {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (Registrations().size() < count) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// Runs on the watcher's thread from within the dispatch, with data being the watcher given at
// registration.
DBusHandlerResult TStatusWatcher::Handle(DBusConnection* c, DBusMessage* m, void* data) {
  auto* self = static_cast<TStatusWatcher*>(data);
  if (dbus_message_is_method_call(m, kWatcherName, "RegisterStatusNotifierItem")) {
    const char* service = "";
    dbus_message_get_args(m, nullptr, DBUS_TYPE_STRING, &service, DBUS_TYPE_INVALID);
    {
      std::lock_guard<std::mutex> hold(self->lock_);
      // The service is whatever text the item sent, while the sender is the unique name the bus
      // stamped on the message. Both are copied here, as they belong to the message.
      self->registrations_.push_back({service, dbus_message_get_sender(m)});
    }
    TBusMessage reply(dbus_message_new_method_return(m));
    dbus_connection_send(c, reply.get(), nullptr);
    return DBUS_HANDLER_RESULT_HANDLED;
  }
  if (dbus_message_is_method_call(m, kPropertiesInterface, "Get")) {
    // IsStatusNotifierHostRegistered and the like: a panel is here.
    TBusMessage reply(dbus_message_new_method_return(m));
    DBusMessageIter it, variant;
    dbus_message_iter_init_append(reply.get(), &it);
    dbus_message_iter_open_container(&it, DBUS_TYPE_VARIANT, "b", &variant);
    dbus_bool_t yes = TRUE;
    dbus_message_iter_append_basic(&variant, DBUS_TYPE_BOOLEAN, &yes);
    dbus_message_iter_close_container(&it, &variant);
    dbus_connection_send(c, reply.get(), nullptr);
    return DBUS_HANDLER_RESULT_HANDLED;
  }
  // For a method call left unhandled, libdbus itself sends the error reply, so the caller does not
  // wait for a timeout.
  return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
}

// ---- The panel ----------------------------------------------------------------------------

TStatusPanel::TStatusPanel() { connection_ = OpenSessionConnection(); }

TStatusPanel::~TStatusPanel() { CloseSessionConnection(connection_); }

// Waits up to 3000 ms. An error reply also comes back as null with its name in e, so a non-null
// result is a successful return. The fill callback runs before the send, within this call, so it
// may capture the caller's locals by reference.
TBusMessage TStatusPanel::Call(const std::string& to, const std::string& path,
                               const char* interface, const char* method,
                               const std::function<void(DBusMessageIter*)>& fill,
                               std::string* error) {
  if (!connection_) {
    if (error) *error = "no session bus";
    return nullptr;
  }
  TBusMessage call(dbus_message_new_method_call(to.c_str(), path.c_str(), interface, method));
  if (fill) {
    DBusMessageIter it;
    dbus_message_iter_init_append(call.get(), &it);
    fill(&it);
  }
  DBusError e;
  dbus_error_init(&e);
  TBusMessage reply(dbus_connection_send_with_reply_and_block(connection_, call.get(), 3000, &e));
  // The name is copied before dbus_error_free releases it.
  if (!reply && error) *error = e.name ? e.name : "?";
  dbus_error_free(&e);
  return reply;
}

TBusMessage TStatusPanel::GetProperty(const std::string& to, const std::string& path,
                                      const char* interface, const char* name,
                                      std::string* error) {
  return Call(to, path, kPropertiesInterface, "Get", [&](DBusMessageIter* it) {
    dbus_message_iter_append_basic(it, DBUS_TYPE_STRING, &interface);
    dbus_message_iter_append_basic(it, DBUS_TYPE_STRING, &name);
  }, error);
}

// The reply to Get is a variant, opened before reading. "?" means the call failed; "" can also
// mean that the property is not text.
std::string TStatusPanel::Text(const std::string& item, const char* name) {
  TBusMessage reply = GetProperty(item, kItemPath, kItemInterface, name);
  if (!reply) return "?";
  DBusMessageIter it;
  dbus_message_iter_init(reply.get(), &it);
  DBusMessageIter value = Inside(&it);
  return TextOf(&value);
}

std::string TStatusPanel::Activate(const std::string& item, const char* method, int x, int y) {
  std::string error;
  TBusMessage reply = Call(item, kItemPath, kItemInterface, method, [&](DBusMessageIter* it) {
    dbus_int32_t a = x, b = y;
    dbus_message_iter_append_basic(it, DBUS_TYPE_INT32, &a);
    dbus_message_iter_append_basic(it, DBUS_TYPE_INT32, &b);
  }, &error);
  return reply ? "" : error;
}

// Depth -1 asks for the whole tree below parent, but only the direct children are kept; to see a
// submenu, call again with its entry's id as parent. An empty names list asks for all properties.
std::optional<TLayoutSeen> TStatusPanel::Layout(const std::string& item, const std::string& menu,
                                                std::int32_t parent,
                                                std::vector<std::string> names) {
  TBusMessage reply = Call(item, menu, kMenuInterface, "GetLayout", [&](DBusMessageIter* it) {
    dbus_int32_t p = parent, depth = -1;
    dbus_message_iter_append_basic(it, DBUS_TYPE_INT32, &p);
    dbus_message_iter_append_basic(it, DBUS_TYPE_INT32, &depth);
    DBusMessageIter array;
    dbus_message_iter_open_container(it, DBUS_TYPE_ARRAY, "s", &array);
    for (const auto& n : names) {
      const char* text = n.c_str();
      dbus_message_iter_append_basic(&array, DBUS_TYPE_STRING, &text);
    }
    dbus_message_iter_close_container(it, &array);
  });
  // The fixed steps below read the revision and the root node without checking types, so a reply
  // of another shape has to be turned away here.
  if (!reply || !dbus_message_has_signature(reply.get(), "u(ia{sv}av)")) return std::nullopt;
  TLayoutSeen layout;
  DBusMessageIter it;
  dbus_message_iter_init(reply.get(), &it);
  dbus_message_iter_get_basic(&it, &layout.revision);
  dbus_message_iter_next(&it);
  DBusMessageIter node = Inside(&it);
  dbus_message_iter_get_basic(&node, &layout.root.id);
  dbus_message_iter_next(&node);
  PropertiesInto(&node, &layout.root);
  dbus_message_iter_next(&node);
  DBusMessageIter children = Inside(&node);
  while (dbus_message_iter_get_arg_type(&children) == DBUS_TYPE_VARIANT) {
    // Each child is a struct wrapped in a variant, so it takes two openings to reach its id.
    DBusMessageIter child = Inside(&children);
    DBusMessageIter fields = Inside(&child);
    TEntrySeen entry;
    dbus_message_iter_get_basic(&fields, &entry.id);
    dbus_message_iter_next(&fields);
    PropertiesInto(&fields, &entry);
    layout.children.push_back(entry);
    dbus_message_iter_next(&children);
  }
  return layout;
}

// The arguments go in the order id, event name, variant data, timestamp. The wait is for the
// item's reply, so an empty result says it accepted the event, not that its effect is finished.
std::string TStatusPanel::Event(const std::string& item, const std::string& menu, std::int32_t id,
                                const char* event) {
  std::string error;
  TBusMessage reply = Call(item, menu, kMenuInterface, "Event", [&](DBusMessageIter* it) {
    dbus_int32_t i = id;
    dbus_uint32_t stamp = 0;
    dbus_message_iter_append_basic(it, DBUS_TYPE_INT32, &i);
    dbus_message_iter_append_basic(it, DBUS_TYPE_STRING, &event);
    DBusMessageIter variant;
    dbus_message_iter_open_container(it, DBUS_TYPE_VARIANT, "s", &variant);
    const char* empty = "";
    dbus_message_iter_append_basic(&variant, DBUS_TYPE_STRING, &empty);
    dbus_message_iter_close_container(it, &variant);
    dbus_message_iter_append_basic(it, DBUS_TYPE_UINT32, &stamp);
  }, &error);
  return reply ? "" : error;
}

// False also covers a missing connection and a failed query, whose error is dropped.
bool TStatusPanel::HasOwner(const std::string& name) {
  return connection_ && dbus_bus_name_has_owner(connection_, name.c_str(), nullptr);
}

// Gives the owner's unique name, the form in which TRegistration::sender is kept, so the two can
// be compared. When nobody owns the name the bus answers with an error and the result is "".
std::string TStatusPanel::OwnerOf(const std::string& name) {
  TBusMessage reply = Call(DBUS_SERVICE_DBUS, DBUS_PATH_DBUS, DBUS_INTERFACE_DBUS, "GetNameOwner",
                           [&](DBusMessageIter* it) {
                             const char* n = name.c_str();
                             dbus_message_iter_append_basic(it, DBUS_TYPE_STRING, &n);
                           });
  const char* owner = "";
  if (reply) dbus_message_get_args(reply.get(), nullptr, DBUS_TYPE_STRING, &owner, DBUS_TYPE_INVALID);
  return owner;
}

// Lists unique and well-known names alike. The panel's own connection is among them, so an empty
// list means the call failed.
std::vector<std::string> TStatusPanel::Names() {
  std::vector<std::string> out;
  TBusMessage reply = Call(DBUS_SERVICE_DBUS, DBUS_PATH_DBUS, DBUS_INTERFACE_DBUS, "ListNames");
  if (!reply) return out;
  DBusMessageIter it;
  dbus_message_iter_init(reply.get(), &it);
  DBusMessageIter array = Inside(&it);
  while (dbus_message_iter_get_arg_type(&array) == DBUS_TYPE_STRING) {
    out.push_back(TextOf(&array));
    dbus_message_iter_next(&array);
  }
  return out;
}

}  // namespace notilka::host
