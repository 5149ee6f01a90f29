/*
 * Hands X events to callbacks through one table keyed by connection and window. A TXEventRoute
 * holds just an id into that table: creating one adds an entry, resetting it erases the entry.
 * DispatchXEvent gets its events from ReadXEvents, which first empties the queue that HoldXEvents
 * may have filled and then polls the connection. The table, the queue and the flags are globals
 * without a lock, so everything here must stay on one thread.
 */
#include "platform/linux/XEvents.h"

#include <cstdlib>
#include <memory>
#include <utility>
#include <vector>

#include "platform/Guard.h"
#include "platform/linux/Display.h"
#include "platform/linux/EventLoop.h"
#include "platform/linux/Worker.h"

namespace notilka::platform {

namespace {

// The handler is shared so that the copy a dispatch takes keeps it alive when it resets its own
// route while running.
struct TRouteEntry {
  std::uint64_t id;
  xcb_connection_t* connection;
  xcb_window_t window;
  std::uint32_t mask;
  std::shared_ptr<TXEventHandler> handler;
};

// Loop thread only.
std::vector<TRouteEntry>& Routes() {
  static std::vector<TRouteEntry> routes;
  return routes;
}
// Raised before use and never set back, so 0 stays free to mean no route and an old id cannot
// match a newer entry.
std::uint64_t lastRouteId = 0;
bool reading = false;

struct TFreeEvent {
  void operator()(xcb_generic_event_t* event) const noexcept { std::free(event); }
};
using THeldEvent = std::unique_ptr<xcb_generic_event_t, TFreeEvent>;
// Read by HoldXEvents, not yet handed out; of one connection.
xcb_connection_t* heldConnection = nullptr;
std::vector<THeldEvent>& Held() {
  static std::vector<THeldEvent> held;
  return held;
}

// The server replaces this client's whole mask for the window, so the union is built again from
// the table. Entries with 0x8000 and 0x20000 give 0x28000; once the last one is erased the mask is
// 0 and the selection ends.
void SelectUnion(xcb_connection_t* connection, xcb_window_t window) {
  std::uint32_t mask = 0;
  for (const TRouteEntry& entry : Routes()) {
    if (entry.connection == connection && entry.window == window) mask |= entry.mask;
  }
  xcb_change_window_attributes(connection, window, XCB_CW_EVENT_MASK, &mask);
}

}  // namespace

TXEventRoute::TXEventRoute(xcb_connection_t* connection, xcb_window_t window,
                           std::uint32_t eventMask, TXEventHandler handler) {
  if (!connection || !window || !handler) return;
  id_ = ++lastRouteId;
  Routes().push_back(TRouteEntry{id_, connection, window, eventMask,
                                 std::make_shared<TXEventHandler>(std::move(handler))});
  if (eventMask) SelectUnion(connection, window);
}

TXEventRoute::TXEventRoute(TXEventRoute&& other) noexcept : id_(std::exchange(other.id_, 0)) {}

TXEventRoute& TXEventRoute::operator=(TXEventRoute&& other) noexcept {
  if (this != &other) {
    // In an assignment from a fresh route the new entry is already in the table, so for the same
    // window the mask selected here includes its bits and no gap arises.
    Reset();
    id_ = std::exchange(other.id_, 0);
  }
  return *this;
}

TXEventRoute::~TXEventRoute() { Reset(); }

void TXEventRoute::Reset(bool reselect) noexcept {
  if (!id_) return;
  const std::uint64_t id = std::exchange(id_, 0);
  GuardedVoid("x events: route", [&] {
    auto& routes = Routes();
    for (auto it = routes.begin(); it != routes.end(); ++it) {
      if (it->id != id) continue;
      xcb_connection_t* connection = it->connection;
      const xcb_window_t window = it->window;
      const bool selected = it->mask != 0;
      routes.erase(it);
      if (selected && reselect) SelectUnion(connection, window);
      return;
    }
  });
}

// The 0x7F drops the top bit, which marks events sent by SendEvent. Structure events are matched
// by the window they were selected on, not the one that changed: a route on a parent can so
// receive the DestroyNotify of a child.
xcb_window_t XEventWindow(const xcb_generic_event_t& event) noexcept {
  switch (event.response_type & 0x7F) {
    case XCB_KEY_PRESS:
    case XCB_KEY_RELEASE:
    case XCB_BUTTON_PRESS:
    case XCB_BUTTON_RELEASE:
    case XCB_MOTION_NOTIFY:
    case XCB_ENTER_NOTIFY:
    case XCB_LEAVE_NOTIFY:
      // The input events share one layout.
      return reinterpret_cast<const xcb_button_press_event_t&>(event).event;
    case XCB_FOCUS_IN:
    case XCB_FOCUS_OUT:
      return reinterpret_cast<const xcb_focus_in_event_t&>(event).event;
    case XCB_EXPOSE:
      return reinterpret_cast<const xcb_expose_event_t&>(event).window;
    case XCB_VISIBILITY_NOTIFY:
      return reinterpret_cast<const xcb_visibility_notify_event_t&>(event).window;
    case XCB_CREATE_NOTIFY:
      return reinterpret_cast<const xcb_create_notify_event_t&>(event).parent;
    case XCB_DESTROY_NOTIFY:
      return reinterpret_cast<const xcb_destroy_notify_event_t&>(event).event;
    case XCB_UNMAP_NOTIFY:
      return reinterpret_cast<const xcb_unmap_notify_event_t&>(event).event;
    case XCB_MAP_NOTIFY:
      return reinterpret_cast<const xcb_map_notify_event_t&>(event).event;
    case XCB_REPARENT_NOTIFY:
      return reinterpret_cast<const xcb_reparent_notify_event_t&>(event).event;
    case XCB_CONFIGURE_NOTIFY:
      return reinterpret_cast<const xcb_configure_notify_event_t&>(event).event;
    case XCB_GRAVITY_NOTIFY:
      return reinterpret_cast<const xcb_gravity_notify_event_t&>(event).event;
    case XCB_CIRCULATE_NOTIFY:
      return reinterpret_cast<const xcb_circulate_notify_event_t&>(event).event;
    case XCB_PROPERTY_NOTIFY:
      return reinterpret_cast<const xcb_property_notify_event_t&>(event).window;
    case XCB_SELECTION_CLEAR:
      return reinterpret_cast<const xcb_selection_clear_event_t&>(event).owner;
    case XCB_SELECTION_NOTIFY:
      return reinterpret_cast<const xcb_selection_notify_event_t&>(event).requestor;
    case XCB_CLIENT_MESSAGE:
      return reinterpret_cast<const xcb_client_message_event_t&>(event).window;
    default:
      return 0;
  }
}

void DispatchXEvent(xcb_connection_t* connection, const xcb_generic_event_t& event) noexcept {
  if (event.response_type == 0) return;
  GuardedVoid("x events: dispatch", [&] {
    const xcb_window_t window = XEventWindow(event);
    if (!window) return;
    // A copy of the matches, since a handler may add or erase routes and so invalidate iterators
    // into the table. A route added by a handler does not get the event in hand.
    std::vector<std::pair<std::uint64_t, std::shared_ptr<TXEventHandler>>> targets;
    for (const TRouteEntry& entry : Routes()) {
      if (entry.connection == connection && entry.window == window) {
        targets.emplace_back(entry.id, entry.handler);
      }
    }
    for (auto& [id, handler] : targets) {
      bool live = false;
      for (const TRouteEntry& entry : Routes()) live = live || entry.id == id;
      if (!live) continue;
      GuardedVoid("x events: handler", [&] { (*handler)(event); });
    }
  });
}

bool HoldXEvents(xcb_connection_t* connection,
                 const std::function<bool(const xcb_generic_event_t& event)>& wanted) noexcept {
  if (!connection) return false;
  bool found = false;
  GuardedVoid("x events: hold", [&] {
    auto& held = Held();
    // Events of another connection are dropped: their window ids mean nothing on this one.
    if (heldConnection != connection) held.clear();
    heldConnection = connection;
    while (!xcb_connection_has_error(connection)) {
      THeldEvent event(xcb_poll_for_event(connection));
      if (!event) break;
      found = found || wanted(*event);
      held.push_back(std::move(event));
    }
  });
  return found;
}

void ReadXEvents(xcb_connection_t* connection) noexcept {
  if (!connection || reading) return;
  reading = true;
  auto& held = Held();
  if (heldConnection != connection) held.clear();
  heldConnection = connection;
  // The held first, in their order; a handler may hold more meanwhile.
  for (;;) {
    THeldEvent event;
    if (!held.empty()) {
      // Moved out of the queue before dispatch, so a handler that calls HoldXEvents can grow the
      // vector without touching the event in use.
      event = std::move(held.front());
      held.erase(held.begin());
    } else {
      // Checked only with an empty queue, so events held before the connection failed are still
      // handed out.
      if (xcb_connection_has_error(connection)) break;
      event.reset(xcb_poll_for_event(connection));
      if (!event) break;
    }
    DispatchXEvent(connection, *event);
  }
  reading = false;
}

// Route objects may outlive this. They keep their ids, but a later Reset finds no entry and sends
// nothing to the connection.
void DropXEventRoutes() noexcept {
  Routes().clear();
  Held().clear();
  heldConnection = nullptr;
}

void ReadXEventsLater() noexcept {
  GuardedVoid("x events: later", [] {
    // The display is looked up when the deferred call runs, not now; ReadXEvents returns at once
    // if there is none by then.
    if (TEventLoop* loop = WorkerLoop()) loop->Defer([] { ReadXEvents(WorkerDisplay()); });
  });
}

}  // namespace notilka::platform
