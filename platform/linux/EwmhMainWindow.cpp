// The host's main window through EWMH and ICCCM, with plain xcb atoms.
#include "platform/linux/EwmhMainWindow.h"
#include "platform/linux/XRequests.h"

#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace notilka::platform::x11 {

namespace {

bool Qualifies(const TWindowFacts& w) {
  return w.mapped && (w.type == TWindowType::Normal || w.type == TWindowType::None) &&
         !w.transient;
}

// EWMH: a _NET_WM_STATE request adds (1) or removes (0) a state; source 2
// is a pager or other direct user action, which focus-stealing rules let.
constexpr std::uint32_t kStateRemove = 0;
constexpr std::uint32_t kStateAdd = 1;
constexpr std::uint32_t kSourcePager = 2;
// ICCCM WM_STATE values.
constexpr std::uint32_t kWithdrawnState = 0;
constexpr std::uint32_t kNormalState = 1;

// How long a show waits for a window it maps again to be viewable: the
// activation and the states are requests on a window the window manager
// manages, and a window manager may take the map request after them.
// Without a window manager the map is at once.
constexpr auto kManageWait = std::chrono::milliseconds(1000);
constexpr auto kManageStep = std::chrono::milliseconds(10);

}  // namespace

std::uint32_t ChooseMainWindow(const std::vector<TWindowFacts>& listed, std::uint32_t pid) {
  std::vector<const TWindowFacts*> ours;
  for (const auto& w : listed)
    if (w.window && w.pid == pid) ours.push_back(&w);
  if (ours.size() == 1)
    return ours.front()->type == TWindowType::Splash ? 0 : ours.front()->window;
  for (const TWindowFacts* w : ours)
    if (Qualifies(*w)) return w->window;
  return 0;
}

TEwmhMainWindow::TEwmhMainWindow(xcb_connection_t* connection, int screen)
    : connection_(connection) {
  xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(connection_));
  for (int i = 0; i < screen && it.rem; ++i) xcb_screen_next(&it);
  if (it.rem) root_ = it.data->root;
  netClientList_ = InternAtom(connection_, "_NET_CLIENT_LIST");
  netWmPid_ = InternAtom(connection_, "_NET_WM_PID");
  netWmWindowType_ = InternAtom(connection_, "_NET_WM_WINDOW_TYPE");
  netWmWindowTypeNormal_ = InternAtom(connection_, "_NET_WM_WINDOW_TYPE_NORMAL");
  netWmWindowTypeSplash_ = InternAtom(connection_, "_NET_WM_WINDOW_TYPE_SPLASH");
  netWmState_ = InternAtom(connection_, "_NET_WM_STATE");
  netWmStateSkipTaskbar_ = InternAtom(connection_, "_NET_WM_STATE_SKIP_TASKBAR");
  netActiveWindow_ = InternAtom(connection_, "_NET_ACTIVE_WINDOW");
  netCloseWindow_ = InternAtom(connection_, "_NET_CLOSE_WINDOW");
  wmState_ = InternAtom(connection_, "WM_STATE");
  wmProtocols_ = InternAtom(connection_, "WM_PROTOCOLS");
  wmDeleteWindow_ = InternAtom(connection_, "WM_DELETE_WINDOW");
}

std::vector<std::uint32_t> TEwmhMainWindow::Items(std::uint32_t window, std::uint32_t property,
                                                  std::uint32_t type) {
  std::vector<std::uint32_t> out;
  if (!window || property == XCB_ATOM_NONE) return out;
  auto cookie = xcb_get_property(connection_, 0, window, property, type, 0, 4096);
  // A window gone meanwhile answers with an error, which the reply drops.
  xcb_generic_error_t* error = nullptr;
  xcb_get_property_reply_t* reply = xcb_get_property_reply(connection_, cookie, &error);
  std::free(error);
  if (!reply) return out;
  if (reply->format == 32) {
    const auto* items = static_cast<const std::uint32_t*>(xcb_get_property_value(reply));
    const int n = xcb_get_property_value_length(reply) / 4;
    out.assign(items, items + n);
  }
  std::free(reply);
  return out;
}

std::uint32_t TEwmhMainWindow::WmState(std::uint32_t window) {
  const auto state = Items(window, wmState_, wmState_);
  return state.empty() ? kWithdrawnState : state[0];
}

std::vector<TWindowFacts> TEwmhMainWindow::ListedWindows() {
  std::vector<TWindowFacts> out;
  for (std::uint32_t w : Items(root_, netClientList_, XCB_ATOM_WINDOW)) {
    TWindowFacts f;
    f.window = w;
    const auto pid = Items(w, netWmPid_, XCB_ATOM_CARDINAL);
    f.pid = pid.empty() ? 0 : pid[0];
    f.mapped = WmState(w) != kWithdrawnState;
    const auto types = Items(w, netWmWindowType_, XCB_ATOM_ATOM);
    f.type = types.empty()                        ? TWindowType::None
             : types[0] == netWmWindowTypeNormal_ ? TWindowType::Normal
             : types[0] == netWmWindowTypeSplash_ ? TWindowType::Splash
                                                  : TWindowType::Other;
    // EWMH: WM_TRANSIENT_FOR of None or the root is a transient for the
    // window's whole group; any value makes the window a transient.
    f.transient = !Items(w, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW).empty();
    out.push_back(f);
  }
  return out;
}

std::uint32_t TEwmhMainWindow::Find() {
  return ChooseMainWindow(ListedWindows(), static_cast<std::uint32_t>(getpid()));
}

bool TEwmhMainWindow::Exists(std::uint32_t window) {
  if (!window) return false;
  auto cookie = xcb_get_window_attributes(connection_, window);
  xcb_generic_error_t* error = nullptr;
  xcb_get_window_attributes_reply_t* reply =
      xcb_get_window_attributes_reply(connection_, cookie, &error);
  std::free(error);
  const bool exists = reply != nullptr;
  std::free(reply);
  return exists;
}

bool TEwmhMainWindow::Viewable(std::uint32_t window) {
  auto cookie = xcb_get_window_attributes(connection_, window);
  xcb_generic_error_t* error = nullptr;
  xcb_get_window_attributes_reply_t* reply =
      xcb_get_window_attributes_reply(connection_, cookie, &error);
  std::free(error);
  // A window gone ends the wait as well.
  const bool viewable = !reply || reply->map_state == XCB_MAP_STATE_VIEWABLE;
  std::free(reply);
  return viewable;
}

void TEwmhMainWindow::Flush() { xcb_flush(connection_); }

void TEwmhMainWindow::SendToRoot(std::uint32_t window, std::uint32_t type,
                                 const std::uint32_t (&data)[5]) {
  xcb_client_message_event_t event;
  std::memset(&event, 0, sizeof event);
  event.response_type = XCB_CLIENT_MESSAGE;
  event.format = 32;
  event.window = window;
  event.type = type;
  std::copy(std::begin(data), std::end(data), event.data.data32);
  xcb_send_event(connection_, 0, root_,
                 XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                 reinterpret_cast<const char*>(&event));
}

void TEwmhMainWindow::SetSkipTaskbar(std::uint32_t window, bool on) {
  if (WmState(window) == kWithdrawnState) {
    // EWMH: the client itself keeps _NET_WM_STATE of a window it has not
    // mapped; the window manager reads it when the window is mapped.
    auto states = Items(window, netWmState_, XCB_ATOM_ATOM);
    states.erase(std::remove(states.begin(), states.end(), netWmStateSkipTaskbar_), states.end());
    if (on) states.push_back(netWmStateSkipTaskbar_);
    xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window, netWmState_, XCB_ATOM_ATOM, 32,
                        static_cast<std::uint32_t>(states.size()), states.data());
  } else {
    SendToRoot(window, netWmState_,
               {on ? kStateAdd : kStateRemove, netWmStateSkipTaskbar_, 0, kSourcePager, 0});
  }
  Flush();
}

void TEwmhMainWindow::ShowForward(std::uint32_t window) {
  if (!Exists(window)) return;
  const bool off = offTaskPanel_.count(window) != 0;
  if (WmState(window) != kNormalState) {
    // Withdrawn: the window manager forgot its states, so they go with the
    // map. Iconic: ICCCM has the map make it normal again.
    if (off && WmState(window) == kWithdrawnState) SetSkipTaskbar(window, true);
    xcb_map_window(connection_, window);
    Flush();
    for (auto waited = std::chrono::milliseconds(0); waited < kManageWait && !Viewable(window);
         waited += kManageStep)
      std::this_thread::sleep_for(kManageStep);
  }
  SendToRoot(window, netActiveWindow_, {kSourcePager, XCB_CURRENT_TIME, 0, 0, 0});
  // Some window managers take the states of a window mapped again only from
  // requests: the skip goes again.
  if (off) SetSkipTaskbar(window, true);
  Flush();
}

void TEwmhMainWindow::Hide(std::uint32_t window) {
  if (!Exists(window)) return;
  xcb_unmap_window(connection_, window);
  // ICCCM 4.1.4: the synthetic unmap tells the window manager that the
  // client withdraws the window, also when it was iconic (and unmapped).
  xcb_unmap_notify_event_t event;
  std::memset(&event, 0, sizeof event);
  event.response_type = XCB_UNMAP_NOTIFY;
  event.event = root_;
  event.window = window;
  event.from_configure = 0;
  xcb_send_event(connection_, 0, root_,
                 XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                 reinterpret_cast<const char*>(&event));
  Flush();
}

void TEwmhMainWindow::Close(std::uint32_t window) {
  if (!Exists(window)) return;
  const auto protocols = Items(window, wmProtocols_, XCB_ATOM_ATOM);
  if (std::find(protocols.begin(), protocols.end(), wmDeleteWindow_) != protocols.end()) {
    xcb_client_message_event_t event;
    std::memset(&event, 0, sizeof event);
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = wmProtocols_;
    event.data.data32[0] = wmDeleteWindow_;
    event.data.data32[1] = XCB_CURRENT_TIME;
    xcb_send_event(connection_, 0, window, XCB_EVENT_MASK_NO_EVENT,
                   reinterpret_cast<const char*>(&event));
  } else {
    SendToRoot(window, netCloseWindow_, {XCB_CURRENT_TIME, kSourcePager, 0, 0, 0});
  }
  Flush();
}

void TEwmhMainWindow::TakeOffTaskPanel(std::uint32_t window) {
  if (!Exists(window)) return;
  offTaskPanel_.insert(window);
  SetSkipTaskbar(window, true);
}

void TEwmhMainWindow::PutBackOnTaskPanel(std::uint32_t window) {
  if (!Exists(window)) return;
  offTaskPanel_.erase(window);
  SetSkipTaskbar(window, false);
}

}  // namespace notilka::platform::x11
