#include "MainWindow.h"

#include <unistd.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "LinuxHost.h"

namespace notilka::host {

namespace {
// A property of 32-bit items (atoms, windows, cardinals); empty when absent.
std::vector<std::uint32_t> Cardinals(xcb_connection_t* c, xcb_window_t w, xcb_atom_t property,
                                     xcb_atom_t type) {
  std::vector<std::uint32_t> out;
  auto cookie = xcb_get_property(c, 0, w, property, type, 0, 4096);
  xcb_get_property_reply_t* reply = xcb_get_property_reply(c, cookie, nullptr);
  if (!reply) return out;
  if (reply->format == 32) {
    const auto* items = static_cast<const std::uint32_t*>(xcb_get_property_value(reply));
    const int n = xcb_get_property_value_length(reply) / 4;
    out.assign(items, items + n);
  }
  std::free(reply);
  return out;
}
}  // namespace

MainWindow::~MainWindow() {
  Destroy();
  // The other windows go with the connection.
  if (connection_) xcb_disconnect(connection_);
}

std::uint32_t MainWindow::Atom(const char* name) {
  auto cookie = xcb_intern_atom(connection_, 0, static_cast<std::uint16_t>(std::strlen(name)), name);
  xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection_, cookie, nullptr);
  if (!reply) return XCB_ATOM_NONE;
  const std::uint32_t atom = reply->atom;
  std::free(reply);
  return atom;
}

bool MainWindow::Connect(std::string* error) {
  int screenNumber = 0;
  connection_ = xcb_connect(nullptr, &screenNumber);
  if (!connection_ || xcb_connection_has_error(connection_)) {
    if (error) *error = "cannot open the X display (DISPLAY is not set or not reachable)";
    if (connection_) xcb_disconnect(connection_);
    connection_ = nullptr;
    return false;
  }
  xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(connection_));
  for (int i = 0; i < screenNumber && it.rem; ++i) xcb_screen_next(&it);
  root_ = it.data->root;
  rootVisual_ = it.data->root_visual;
  white_ = it.data->white_pixel;
  return true;
}

std::uint32_t MainWindow::Make(const char* title, const char* type, std::uint32_t pid,
                               std::uint32_t transientFor, bool map) {
  const xcb_window_t w = xcb_generate_id(connection_);
  const std::uint32_t values[] = {white_,
                                  XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_PROPERTY_CHANGE};
  xcb_create_window(connection_, XCB_COPY_FROM_PARENT, w, root_, 100, 100, 480, 320, 1,
                    XCB_WINDOW_CLASS_INPUT_OUTPUT, rootVisual_,
                    XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, values);
  const auto length = static_cast<std::uint32_t>(std::strlen(title));
  const xcb_atom_t utf8 = Atom("UTF8_STRING");
  xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, w, Atom("_NET_WM_NAME"), utf8, 8, length,
                      title);
  xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_NAME, utf8, 8, length,
                      title);
  static const char kClass[] = "notilka-host\0Notilka-host";
  xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING,
                      8, sizeof kClass, kClass);
  // _NET_WM_PID means something only with the machine it runs on.
  char host[256] = {};
  gethostname(host, sizeof host - 1);
  xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_CLIENT_MACHINE,
                      XCB_ATOM_STRING, 8, static_cast<std::uint32_t>(std::strlen(host)), host);
  xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, w, Atom("_NET_WM_PID"),
                      XCB_ATOM_CARDINAL, 32, 1, &pid);
  const std::uint32_t kind = Atom(type);
  xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, w, Atom("_NET_WM_WINDOW_TYPE"),
                      XCB_ATOM_ATOM, 32, 1, &kind);
  const std::uint32_t deleteWindow = Atom("WM_DELETE_WINDOW");
  xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, w, Atom("WM_PROTOCOLS"), XCB_ATOM_ATOM,
                      32, 1, &deleteWindow);
  if (transientFor) {
    xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_TRANSIENT_FOR,
                        XCB_ATOM_WINDOW, 32, 1, &transientFor);
  }
  if (map) xcb_map_window(connection_, w);
  xcb_flush(connection_);
  return w;
}

void MainWindow::Create(const std::u16string& title, bool show) {
  const std::string name = ToUtf8(title);
  window_ = Make(name.c_str(), "_NET_WM_WINDOW_TYPE_NORMAL", static_cast<std::uint32_t>(getpid()),
                 0, show);
  id_ = window_;
}

std::uint32_t MainWindow::MakeOther(OtherWindow kind) {
  const auto pid = static_cast<std::uint32_t>(getpid());
  switch (kind) {
    case OtherWindow::Unmapped:
      return Make("unmapped", "_NET_WM_WINDOW_TYPE_NORMAL", pid, 0, false);
    case OtherWindow::Transient:
      if (!leader_) leader_ = Make("leader", "_NET_WM_WINDOW_TYPE_NORMAL", pid, 0, false);
      return Make("transient", "_NET_WM_WINDOW_TYPE_NORMAL", pid, leader_, true);
    case OtherWindow::Dialog:
      return Make("dialog", "_NET_WM_WINDOW_TYPE_DIALOG", pid, 0, true);
    case OtherWindow::Splash:
      return Make("splash", "_NET_WM_WINDOW_TYPE_SPLASH", pid, 0, true);
    case OtherWindow::Foreign:
      // As another program's window: the process id is not ours.
      return Make("foreign", "_NET_WM_WINDOW_TYPE_NORMAL", pid + 100000, 0, true);
  }
  return 0;
}

void MainWindow::Destroy() {
  if (!connection_ || !window_) return;
  xcb_destroy_window(connection_, window_);
  xcb_flush(connection_);
  window_ = 0;
}

int MainWindow::Fd() const { return connection_ ? xcb_get_file_descriptor(connection_) : -1; }

void MainWindow::DrainEvents() {
  if (!connection_) return;
  // Nothing of the window needs an answer: a close request is counted and
  // ignored, as a client asks its user first.
  if (!protocols_) {
    protocols_ = Atom("WM_PROTOCOLS");
    deleteWindow_ = Atom("WM_DELETE_WINDOW");
  }
  while (xcb_generic_event_t* e = xcb_poll_for_event(connection_)) {
    if ((e->response_type & 0x7F) == XCB_CLIENT_MESSAGE) {
      const auto* message = reinterpret_cast<const xcb_client_message_event_t*>(e);
      if (message->window == window_ && message->type == protocols_ && message->format == 32 &&
          message->data.data32[0] == deleteWindow_)
        ++closeRequests_;
    }
    std::free(e);
  }
}

MainWindowState MainWindow::State() {
  MainWindowState s = StateOf(id_);
  s.closeRequests = closeRequests_;
  return s;
}

MainWindowState MainWindow::StateOf(std::uint32_t window) {
  MainWindowState s;
  if (!connection_ || !window) return s;
  auto cookie = xcb_get_window_attributes(connection_, window);
  xcb_get_window_attributes_reply_t* attributes =
      xcb_get_window_attributes_reply(connection_, cookie, nullptr);
  if (!attributes) return s;
  s.exists = true;
  s.viewable = attributes->map_state == XCB_MAP_STATE_VIEWABLE;
  std::free(attributes);
  const auto states = Cardinals(connection_, window, Atom("_NET_WM_STATE"), XCB_ATOM_ATOM);
  const std::uint32_t skip = Atom("_NET_WM_STATE_SKIP_TASKBAR");
  for (auto a : states) s.skipTaskbar = s.skipTaskbar || a == skip;
  const auto clients = Cardinals(connection_, root_, Atom("_NET_CLIENT_LIST"), XCB_ATOM_WINDOW);
  for (auto w : clients) s.listed = s.listed || w == window;
  const auto pid = Cardinals(connection_, window, Atom("_NET_WM_PID"), XCB_ATOM_CARDINAL);
  if (!pid.empty()) s.pid = pid[0];
  return s;
}

}  // namespace notilka::host
