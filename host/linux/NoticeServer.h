// A notification server of the host's own (the runner's desktop, the
// tests): it owns org.freedesktop.Notifications on a bus, answers
// GetCapabilities (as configured) and GetServerInformation, records every
// Notify and CloseNotification with their arguments, and on command ends a
// notice by expiry or dismissal, or clicks it. Its own connection, served on
// a thread of its own; every method is for the thread that made it. A
// command is carried out on the server's thread a moment later.
#pragma once

#include <dbus/dbus.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "BusMessage.h"

namespace notilka::host {

struct TNotifyCall {
  std::string sender;
  std::string app;
  std::uint32_t replaces = 0;
  std::string icon;
  std::string summary;
  std::string body;
  std::vector<std::string> actions;
  int hints = 0;
  std::int32_t expireTimeout = -2;
  std::uint32_t id = 0;  // what the server answered
};

class TNoticeServer {
 public:
  // Connects to the bus at `address` and owns the name; Running() tells.
  // `seen` is called for each Notify on the server's thread (a process of
  // its own writes them down).
  TNoticeServer(const std::string& address, std::vector<std::string> capabilities,
                std::function<void(const TNotifyCall&)> seen = {});
  ~TNoticeServer();  // disconnects: the name goes
  TNoticeServer(const TNoticeServer&) = delete;
  TNoticeServer& operator=(const TNoticeServer&) = delete;
  bool Running() const { return running_; }
  std::string UniqueName() const { return unique_; }

  std::vector<TNotifyCall> Notifies();
  std::vector<std::uint32_t> Closes();
  int CapabilityQueries();
  // The notices on the screen now.
  std::set<std::uint32_t> Shown();

  // NotificationClosed with reason 1 (expired) or 2 (dismissed); the notice goes.
  void Expire(std::uint32_t id) { Command([this, id] { End(id, 1); }); }
  void Dismiss(std::uint32_t id) { Command([this, id] { End(id, 2); }); }
  // ActionInvoked(id, key).
  void Invoke(std::uint32_t id, std::string key = "default");
  // A signal as the server's for an id it never gave, or from no notice.
  void Signal(const char* member, std::uint32_t id, std::uint32_t reason);
  // Notify's replies are held back until released (in the order the calls came).
  void HoldReplies(bool hold);

 private:
  void Serve();
  void Command(std::function<void()> command);
  bool Handle(DBusMessage* message);
  void End(std::uint32_t id, std::uint32_t reason);
  void Reply(DBusMessage* call, std::uint32_t id);
  void SendSignal(const char* member, std::uint32_t id, std::uint32_t reason, const char* key);
  static DBusHandlerResult Filter(DBusConnection*, DBusMessage*, void*);

  DBusConnection* connection_ = nullptr;
  std::string unique_;
  std::vector<std::string> capabilities_;
  std::atomic<bool> running_{false};
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::function<void(const TNotifyCall&)> onNotify_;

  std::mutex mutex_;
  std::deque<std::function<void()>> commands_;
  std::vector<TNotifyCall> notifies_;
  std::vector<std::uint32_t> closes_;
  int capabilityQueries_ = 0;
  std::set<std::uint32_t> shown_;
  std::uint32_t nextId_ = 1;
  bool hold_ = false;
  std::vector<std::pair<TBusMessage, std::uint32_t>> held_;  // the calls, with their ids
};

}  // namespace notilka::host
