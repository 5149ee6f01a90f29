// The add-in's own private connection to the session bus, on the worker's
// loop: libdbus's descriptors are watched by the loop, its timeouts run as
// the loop's timers, and its messages are dispatched from the loop, never
// from inside libdbus's own callbacks. Loop thread only, throughout.
//
// The connection is private (never the process's shared one, which the
// client's own libraries may hold) and never ends the process when the bus
// goes away: libdbus would call _exit on a disconnect otherwise.
#pragma once

#include <dbus/dbus.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace notilka::platform {

class TEventLoop;

// One owner of a message reference.
struct TMessageUnref {
  void operator()(DBusMessage* message) const noexcept { dbus_message_unref(message); }
};
using TMessage = std::unique_ptr<DBusMessage, TMessageUnref>;

class TBus {
 public:
  // Connects to the session bus (DBUS_SESSION_BUS_ADDRESS, else the user's
  // bus under XDG_RUNTIME_DIR; never a bus started on demand for us) and
  // registers on it. Null, with the reason, when there is none.
  static std::unique_ptr<TBus> Open(TEventLoop& loop, std::string* error = nullptr);
  // Closes the connection: the names it owns and its matches go with it.
  ~TBus();
  TBus(const TBus&) = delete;
  TBus& operator=(const TBus&) = delete;

  DBusConnection* Connection() const;
  std::string UniqueName() const;
  // False once the bus went away.
  bool Connected() const;

  // Sends a message with no reply awaited.
  bool Send(DBusMessage* message);
  // Sends a method call and waits for its reply at most `timeoutMs`; the
  // loop is blocked meanwhile. Null, with the error's name and text, when
  // the call fails or the reply is an error.
  TMessage Call(DBusMessage* call, int timeoutMs, std::string* error = nullptr);
  // Sends a method call and hands its reply (or null, when there is none
  // within `timeoutMs`, or the bus went away) to `onReply` on the loop.
  // The reply is dropped unheard when this object is destroyed first.
  bool CallLater(DBusMessage* call, int timeoutMs, std::function<void(DBusMessage*)> onReply);

  struct TImpl;

 private:
  explicit TBus(std::unique_ptr<TImpl> impl);
  std::unique_ptr<TImpl> impl_;
};

// A well-known name owned on the bus while the object lives (asked for
// without queueing: a name another connection holds is not taken).
class TBusName {
 public:
  TBusName(TBus& bus, std::string name);
  ~TBusName();
  TBusName(const TBusName&) = delete;
  TBusName& operator=(const TBusName&) = delete;
  bool Owned() const { return owned_; }
  const std::string& Name() const { return name_; }

 private:
  TBus& bus_;
  std::string name_;
  bool owned_ = false;
};

// A match rule on the bus while the object lives.
class TBusMatch {
 public:
  TBusMatch(TBus& bus, std::string rule);
  ~TBusMatch();
  TBusMatch(const TBusMatch&) = delete;
  TBusMatch& operator=(const TBusMatch&) = delete;
  bool Added() const { return added_; }

 private:
  TBus& bus_;
  std::string rule_;
  bool added_ = false;
};

// Every message the connection receives, before the objects' handlers; the
// handler tells whether it handled the message.
class TBusFilter {
 public:
  using THandler = std::function<bool(DBusMessage*)>;
  TBusFilter(TBus& bus, THandler handler);
  ~TBusFilter();
  TBusFilter(const TBusFilter&) = delete;
  TBusFilter& operator=(const TBusFilter&) = delete;

 private:
  TBus& bus_;
  THandler handler_;
  bool added_ = false;
};

// An object path served while the object lives: each method call to it
// goes to the handler, which tells whether it handled the call. A call it
// leaves gets the bus's "unknown method" error.
class TBusObject {
 public:
  using THandler = std::function<bool(DBusMessage*)>;
  TBusObject(TBus& bus, std::string path, THandler handler);
  ~TBusObject();
  TBusObject(const TBusObject&) = delete;
  TBusObject& operator=(const TBusObject&) = delete;
  bool Registered() const { return registered_; }
  const std::string& Path() const { return path_; }

 private:
  TBus& bus_;
  std::string path_;
  THandler handler_;
  bool registered_ = false;
};

// The worker's bus: opened at its first use, closed at the worker's stop.
// Null when there is no session bus (asked again at a later use).
TBus* WorkerBus();
void CloseWorkerBus();

}  // namespace notilka::platform
