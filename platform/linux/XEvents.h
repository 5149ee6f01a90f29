// The events of the worker's X connection, handed to the parts of the add-in
// that asked for them, by window. Loop thread only.
//
// Contracts:
// - The connection's reader calls ReadXEvents whenever the descriptor is
//   ready; ReadXEvents hands every event read to the routes of its window,
//   then frees it. Errors (response type 0) go to no route: a request of
//   ours that failed is dropped, as the connection's reader drops it.
// - A route selects its event mask on its window for as long as it lives;
//   several routes of one window select the union of their masks (an event
//   mask is per client and per window: one part's selection must not undo
//   another's).
// - A route destroyed from inside a handler, its own included, gets no
//   further event, also none of the batch being handed out.
#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <functional>

namespace notilka::platform {

using TXEventHandler = std::function<void(const xcb_generic_event_t& event)>;

// One handler for the events of one window, and its part of that window's
// event mask.
class TXEventRoute {
 public:
  TXEventRoute() = default;
  TXEventRoute(xcb_connection_t* connection, xcb_window_t window, std::uint32_t eventMask,
               TXEventHandler handler);
  TXEventRoute(const TXEventRoute&) = delete;
  TXEventRoute& operator=(const TXEventRoute&) = delete;
  TXEventRoute(TXEventRoute&& other) noexcept;
  TXEventRoute& operator=(TXEventRoute&& other) noexcept;
  ~TXEventRoute();

  // Stops the handler. `reselect` false: the window is gone (or going), its
  // mask is left as it is.
  void Reset(bool reselect = true) noexcept;
  explicit operator bool() const noexcept { return id_ != 0; }

 private:
  std::uint64_t id_ = 0;
};

// The window an event is about: the event window of input, crossing and
// structure events, the window of the others; 0 when it names none.
xcb_window_t XEventWindow(const xcb_generic_event_t& event) noexcept;

// Hands the event to the routes of its window.
void DispatchXEvent(xcb_connection_t* connection, const xcb_generic_event_t& event) noexcept;

// Reads what the connection holds now, queued and on the descriptor, and
// dispatches each event. Also for a caller that waited for replies: xcb
// queues the events it reads meanwhile, and no readiness of the descriptor
// announces those again. From inside a handler it returns at once (the
// reading under way goes on).
void ReadXEvents(xcb_connection_t* connection) noexcept;

// Reads what the descriptor holds now without handing it out, for a caller
// inside a host call that must know whether an event of interest came
// (`wanted` only looks); the events stay in their order and go to their
// routes at the next ReadXEvents, which the caller has come on a later
// round (ReadXEventsLater). True when one of the events read by this call
// is wanted (`wanted` sees each event once).
bool HoldXEvents(xcb_connection_t* connection,
                 const std::function<bool(const xcb_generic_event_t& event)>& wanted) noexcept;

// Every route goes (the connection closes). Loop thread.
void DropXEventRoutes() noexcept;

}  // namespace notilka::platform

namespace notilka::platform {
// On the loop thread: ReadXEvents on the worker's connection after the
// callback now running (for a part that waited for replies from inside a
// host call, whose events must not be handled inside that call).
void ReadXEventsLater() noexcept;
}  // namespace notilka::platform
