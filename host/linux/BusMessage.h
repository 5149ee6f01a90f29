// The host's one owner of a D-Bus message reference (its panel's and its
// notification server's).
#pragma once

#include <dbus/dbus.h>

#include <memory>

namespace notilka::host {

struct TMessageUnref {
  void operator()(DBusMessage* m) const noexcept { dbus_message_unref(m); }
};
using TBusMessage = std::unique_ptr<DBusMessage, TMessageUnref>;

}  // namespace notilka::host
