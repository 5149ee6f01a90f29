// A panel of the host's own for the StatusNotifierItem protocol, as a
// desktop's panel drives an item: a watcher (org.kde.StatusNotifierWatcher,
// on a connection and thread of its own) that takes the items'
// registrations, and the panel's connection, whose calls to an item (its
// properties, Activate and ContextMenu, the com.canonical.dbusmenu layout
// and events) block the calling thread until the item answers. An item
// answers from its own thread: these calls are never made from the thread
// that serves it.
#pragma once

#include <dbus/dbus.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "BusMessage.h"

namespace notilka::host {

inline constexpr char kWatcherName[] = "org.kde.StatusNotifierWatcher";
inline constexpr char kWatcherPath[] = "/StatusNotifierWatcher";
inline constexpr char kItemInterface[] = "org.kde.StatusNotifierItem";
inline constexpr char kItemPath[] = "/StatusNotifierItem";
inline constexpr char kMenuInterface[] = "com.canonical.dbusmenu";
inline constexpr char kPropertiesInterface[] = "org.freedesktop.DBus.Properties";

// A private connection to the session bus, registered; null without one.
DBusConnection* OpenSessionConnection();
void CloseSessionConnection(DBusConnection* c);

// Reading values: a string or object path ("" otherwise), and the inside
// of a container.
std::string TextOf(DBusMessageIter* it);
DBusMessageIter Inside(DBusMessageIter* it);

// One dbusmenu entry as GetLayout gives it.
struct TEntrySeen {
  std::int32_t id = 0;
  std::string label;
  bool enabled = false;
  bool visible = false;
  std::string toggle = "?";
  std::vector<std::string> keys;  // every property the entry carries, in order
  bool operator==(const TEntrySeen&) const = default;
};
void PropertiesInto(DBusMessageIter* dict, TEntrySeen* entry);  // an entry's a{sv}

struct TLayoutSeen {
  std::uint32_t revision = 0;
  TEntrySeen root;
  std::vector<TEntrySeen> children;  // the shown entries, in order
  std::vector<std::string> Labels() const;
};

class TStatusWatcher {
 public:
  TStatusWatcher();  // takes the name unless another connection holds it
  ~TStatusWatcher();
  TStatusWatcher(const TStatusWatcher&) = delete;
  TStatusWatcher& operator=(const TStatusWatcher&) = delete;
  bool Owned() const { return owned_; }

  struct TRegistration {
    std::string service;  // as the item named itself
    std::string sender;   // the item's connection
  };
  std::vector<TRegistration> Registrations() const;
  bool WaitForRegistrations(std::size_t count,
                            std::chrono::milliseconds limit = std::chrono::milliseconds(3000)) const;

 private:
  static DBusHandlerResult Handle(DBusConnection* c, DBusMessage* m, void* data);

  DBusConnection* connection_ = nullptr;
  bool owned_ = false;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  mutable std::mutex lock_;
  std::vector<TRegistration> registrations_;
};

class TStatusPanel {
 public:
  TStatusPanel();
  ~TStatusPanel();
  TStatusPanel(const TStatusPanel&) = delete;
  TStatusPanel& operator=(const TStatusPanel&) = delete;
  DBusConnection* Get() const { return connection_; }

  // The reply, or null with the error's name in `error`.
  TBusMessage Call(const std::string& to, const std::string& path, const char* interface,
                   const char* method, const std::function<void(DBusMessageIter*)>& fill = {},
                   std::string* error = nullptr);
  TBusMessage GetProperty(const std::string& to, const std::string& path, const char* interface,
                          const char* name, std::string* error = nullptr);
  // The item's text property, "?" when it cannot be read.
  std::string Text(const std::string& item, const char* name);
  // Activate, SecondaryActivate or ContextMenu at (x, y); the error's name,
  // empty when the item took it.
  std::string Activate(const std::string& item, const char* method, int x = 5, int y = 7);
  std::optional<TLayoutSeen> Layout(const std::string& item, const std::string& menu,
                                    std::int32_t parent = 0, std::vector<std::string> names = {});
  // Event(id, eventId, v, timestamp); the error's name, empty when it was taken.
  std::string Event(const std::string& item, const std::string& menu, std::int32_t id,
                    const char* event = "clicked");

  bool HasOwner(const std::string& name);
  std::string OwnerOf(const std::string& name);
  std::vector<std::string> Names();

 private:
  DBusConnection* connection_ = nullptr;
};

}  // namespace notilka::host
