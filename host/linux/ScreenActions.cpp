#include "ScreenActions.h"

#include <cairo.h>
#include <xcb/xcbext.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sys/uio.h>
#include <functional>
#include <thread>

#include "LinuxHost.h"
#include "platform/linux/X11Desktop.h"

namespace notilka::host {

namespace {

template <class T>
struct FreeDeleter {
  void operator()(T* p) const { std::free(p); }
};
template <class T>
using Reply = std::unique_ptr<T, FreeDeleter<T>>;

// XFIXES by its wire format (no client library is needed for two requests):
// QueryVersion (minor opcode 0) must come first on a connection;
// GetCursorImage (4) answers with the serial of the cursor shown at offset 20.
xcb_extension_t xfixesExtension = {"XFIXES", 0};
constexpr std::uint8_t kXFixesQueryVersion = 0;
constexpr std::uint8_t kXFixesGetCursorImage = 4;

std::optional<std::vector<std::uint8_t>> XFixesRequest(xcb_connection_t* c, std::uint8_t opcode,
                                                       const std::vector<std::uint32_t>& body) {
  // The request in one part: its first four bytes (major and minor opcode,
  // length) are the library's to fill in. xcb_send_request needs two
  // spare parts before the first, and a part for the padding after.
  std::vector<std::uint32_t> words(1 + body.size());
  std::copy(body.begin(), body.end(), words.begin() + 1);
  iovec parts[4]{};
  parts[2].iov_base = words.data();
  parts[2].iov_len = words.size() * sizeof(std::uint32_t);
  xcb_protocol_request_t request{};
  request.count = 2;
  request.ext = &xfixesExtension;
  request.opcode = opcode;
  request.isvoid = 0;
  const unsigned sequence = xcb_send_request(c, 0, parts + 2, &request);
  if (!sequence) return std::nullopt;
  xcb_generic_error_t* error = nullptr;
  void* reply = xcb_wait_for_reply(c, sequence, &error);
  std::free(error);
  if (!reply) return std::nullopt;
  const auto* generic = static_cast<const xcb_generic_reply_t*>(reply);
  const std::size_t size = 32 + 4 * static_cast<std::size_t>(generic->length);
  std::vector<std::uint8_t> bytes(static_cast<const std::uint8_t*>(reply),
                                  static_cast<const std::uint8_t*>(reply) + size);
  std::free(reply);
  return bytes;
}

void Shell(const std::string& command) {
  if (std::system((command + " >/dev/null 2>&1").c_str()) != 0) {
    // The caller reads the outcome back from the server.
  }
}

}  // namespace

TScreen::TScreen() {
  int preferred = 0;
  connection_ = xcb_connect(nullptr, &preferred);
  if (xcb_connection_has_error(connection_)) {
    xcb_disconnect(connection_);
    connection_ = nullptr;
    return;
  }
  xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(connection_));
  for (int i = 0; i < preferred && it.rem; ++i) xcb_screen_next(&it);
  screen_ = it.data;
  screenNumber_ = preferred;
  const xcb_query_extension_reply_t* ext = xcb_get_extension_data(connection_, &xfixesExtension);
  if (ext && ext->present) {
    const auto version = XFixesRequest(connection_, kXFixesQueryVersion, {4, 0});
    xfixes_ = version.has_value();
  }
}

TScreen::~TScreen() {
  if (connection_) xcb_disconnect(connection_);
}

std::vector<TScreenRect> TScreen::WindowsOfClass(const char* instance) {
  std::vector<std::pair<xcb_window_t, TScreenRect>> found;
  if (!connection_) return {};
  Reply<xcb_query_tree_reply_t> tree(
      xcb_query_tree_reply(connection_, xcb_query_tree(connection_, screen_->root), nullptr));
  if (!tree) return {};
  const xcb_window_t* children = xcb_query_tree_children(tree.get());
  const int n = xcb_query_tree_children_length(tree.get());
  const std::size_t length = std::strlen(instance) + 1;
  for (int i = 0; i < n; ++i) {
    const xcb_window_t w = children[i];
    Reply<xcb_get_property_reply_t> cls(xcb_get_property_reply(
        connection_,
        xcb_get_property(connection_, 0, w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 64), nullptr));
    if (!cls || static_cast<std::size_t>(xcb_get_property_value_length(cls.get())) < length ||
        std::memcmp(xcb_get_property_value(cls.get()), instance, length) != 0) {
      continue;
    }
    Reply<xcb_get_window_attributes_reply_t> attributes(xcb_get_window_attributes_reply(
        connection_, xcb_get_window_attributes(connection_, w), nullptr));
    if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE) continue;
    Reply<xcb_get_geometry_reply_t> g(
        xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, w), nullptr));
    if (!g) continue;
    found.push_back({w, {g->x, g->y, g->width, g->height}});
  }
  // A client's window ids only grow (xcb_generate_id): the order they were made.
  std::sort(found.begin(), found.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<TScreenRect> out;
  for (const auto& f : found) out.push_back(f.second);
  return out;
}

std::vector<TScreenRect> TScreen::Alerts() { return WindowsOfClass("notilka-alert"); }
std::vector<TScreenRect> TScreen::Menus() { return WindowsOfClass("notilka-menu"); }

int TScreen::Dpi() { return connection_ ? platform::x11::QueryDpi(connection_) : 96; }

bool TScreen::MoveCursor(int x, int y) {
  if (!connection_) return false;
  xcb_warp_pointer(connection_, XCB_NONE, screen_->root, 0, 0, 0, 0, static_cast<std::int16_t>(x),
                   static_cast<std::int16_t>(y));
  Reply<xcb_query_pointer_reply_t> p(
      xcb_query_pointer_reply(connection_, xcb_query_pointer(connection_, screen_->root), nullptr));
  return p && p->root_x == x && p->root_y == y;
}

bool TScreen::Click(int x, int y) { return Click(x, y, 1, 1, 0); }

bool TScreen::Click(int x, int y, int button, int count, int gapMs) {
  if (!MoveCursor(x, y)) return false;
  Shell("xdotool click --repeat " + std::to_string(count) + " --delay " + std::to_string(gapMs) +
        " " + std::to_string(button));
  return true;
}

void TScreen::Key(const char* name) { Shell(std::string("xdotool key ") + name); }

std::optional<TScreenRect> TScreen::DockedIcon(std::uint32_t pid) {
  if (!connection_) return std::nullopt;
  const auto atom = [&](const char* name) {
    Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
        connection_,
        xcb_intern_atom(connection_, 1, static_cast<std::uint16_t>(std::strlen(name)), name),
        nullptr));
    return reply ? reply->atom : xcb_atom_t{XCB_NONE};
  };
  const xcb_atom_t selection =
      atom(("_NET_SYSTEM_TRAY_S" + std::to_string(screenNumber_)).c_str());
  const xcb_atom_t xembedInfo = atom("_XEMBED_INFO");
  const xcb_atom_t pidAtom = atom("_NET_WM_PID");
  if (!selection || !xembedInfo || !pidAtom) return std::nullopt;
  Reply<xcb_get_selection_owner_reply_t> owner(xcb_get_selection_owner_reply(
      connection_, xcb_get_selection_owner(connection_, selection), nullptr));
  if (!owner || !owner->owner) return std::nullopt;
  // A server gives every client the same id mask: the bits above it name
  // the client that made a window.
  const std::uint32_t mask = xcb_get_setup(connection_)->resource_id_mask;
  const std::uint32_t trayClient = owner->owner & ~mask;
  const auto cardinal = [&](xcb_window_t w, xcb_atom_t property, xcb_atom_t type) {
    Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        connection_, xcb_get_property(connection_, 0, w, property, type, 0, 1), nullptr));
    std::optional<std::uint32_t> value;
    if (reply && reply->format == 32 && xcb_get_property_value_length(reply.get()) >= 4) {
      std::uint32_t v = 0;
      std::memcpy(&v, xcb_get_property_value(reply.get()), sizeof v);
      value = v;
    }
    return value;
  };
  std::vector<xcb_window_t> pending{screen_->root};
  while (!pending.empty()) {
    const xcb_window_t parent = pending.back();
    pending.pop_back();
    Reply<xcb_query_tree_reply_t> tree(
        xcb_query_tree_reply(connection_, xcb_query_tree(connection_, parent), nullptr));
    if (!tree) continue;
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    const int n = xcb_query_tree_children_length(tree.get());
    for (int i = 0; i < n; ++i) {
      const xcb_window_t w = children[i];
      pending.push_back(w);
      if (parent == screen_->root || (parent & ~mask) != trayClient) continue;
      if (!cardinal(w, xembedInfo, xembedInfo) || cardinal(w, pidAtom, XCB_ATOM_CARDINAL) != pid) {
        continue;
      }
      Reply<xcb_get_window_attributes_reply_t> attributes(xcb_get_window_attributes_reply(
          connection_, xcb_get_window_attributes(connection_, w), nullptr));
      if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE) continue;
      Reply<xcb_get_geometry_reply_t> g(
          xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, w), nullptr));
      Reply<xcb_translate_coordinates_reply_t> at(xcb_translate_coordinates_reply(
          connection_, xcb_translate_coordinates(connection_, w, screen_->root, 0, 0), nullptr));
      if (!g || !at || g->width < 2 || g->height < 2) continue;
      return TScreenRect{at->dst_x, at->dst_y, g->width, g->height};
    }
  }
  return std::nullopt;
}

std::optional<std::uint32_t> TScreen::CursorSerial() {
  if (!xfixes_) return std::nullopt;
  const auto image = XFixesRequest(connection_, kXFixesGetCursorImage, {});
  if (!image || image->size() < 24) return std::nullopt;
  std::uint32_t serial = 0;
  std::memcpy(&serial, image->data() + 20, sizeof serial);
  return serial;
}

std::optional<TScreenRect> TScreen::HandArea(const TScreenRect& window, int step) {
  if (!xfixes_ || window.width <= 2 || window.height <= 2) return std::nullopt;
  if (step < 1) step = 1;
  // The alert's frame never shows the hand: its cursor there is the one
  // the window inherits.
  if (!MoveCursor(window.left + 1, window.top + window.height - 2)) return std::nullopt;
  Host::Pump(30);
  const auto plain = CursorSerial();
  if (!plain) return std::nullopt;
  // The alert sets its cursor as it handles the motion, on its own thread:
  // a point shows the hand once the serial changes within a short wait.
  const auto handAt = [&](int x, int y) {
    if (!MoveCursor(x, y)) return false;
    bool hand = false;
    Host::PumpUntil(
        [&] {
          const auto serial = CursorSerial();
          return hand = serial && *serial != *plain;
        },
        40);
    return hand;
  };
  struct Point {
    int x, y;
  };
  const Point middle{window.left + window.width / 2, window.top + window.height / 2};
  std::vector<Point> grid;
  for (int y = window.top + step / 2; y < window.top + window.height; y += step) {
    for (int x = window.left + step / 2; x < window.left + window.width; x += step) {
      grid.push_back({x, y});
    }
  }
  const auto distance = [&](const Point& p) {
    const long long dx = p.x - middle.x, dy = p.y - middle.y;
    return dx * dx + dy * dy;
  };
  std::stable_sort(grid.begin(), grid.end(),
                   [&](const Point& a, const Point& b) { return distance(a) < distance(b); });
  std::optional<Point> seed;
  for (const Point& p : grid) {
    if (handAt(p.x, p.y)) {
      seed = p;
      break;
    }
  }
  if (!seed) return std::nullopt;
  // The last coordinate from `inside` towards `outside` where the hand
  // still shows, by halving.
  const auto edge = [](int inside, int outside, const std::function<bool(int)>& shows) {
    while (inside - outside > 1 || outside - inside > 1) {
      const int half = inside + (outside - inside) / 2;
      (shows(half) ? inside : outside) = half;
    }
    return inside;
  };
  const auto row = [&](int x) { return handAt(x, seed->y); };
  const auto column = [&](int y) { return handAt(seed->x, y); };
  const int left = edge(seed->x, window.left - 1, row);
  const int right = edge(seed->x, window.left + window.width, row);
  const int top = edge(seed->y, window.top - 1, column);
  const int bottom = edge(seed->y, window.top + window.height, column);
  return TScreenRect{left, top, right - left + 1, bottom - top + 1};
}

bool TScreen::SavePng(const std::string& path, std::optional<TScreenRect> area) {
  if (!connection_) return false;
  const int sw = screen_->width_in_pixels, sh = screen_->height_in_pixels;
  TScreenRect a = area.value_or(TScreenRect{0, 0, sw, sh});
  const int left = std::max(a.left, 0), top = std::max(a.top, 0);
  const int right = std::min(a.left + a.width, sw), bottom = std::min(a.top + a.height, sh);
  if (right <= left || bottom <= top) return false;
  const int w = right - left, h = bottom - top;
  Reply<xcb_get_image_reply_t> image(xcb_get_image_reply(
      connection_,
      xcb_get_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, screen_->root,
                    static_cast<std::int16_t>(left), static_cast<std::int16_t>(top),
                    static_cast<std::uint16_t>(w), static_cast<std::uint16_t>(h), ~0u),
      nullptr));
  if (!image || image->depth < 24) return false;
  const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_RGB24, w);
  if (xcb_get_image_data_length(image.get()) < stride * h) return false;
  // A root of depth 24 or 32 gives 32-bit pixels, blue first on a
  // little-endian server: cairo's RGB24 as it is.
  cairo_surface_t* surface = cairo_image_surface_create_for_data(
      xcb_get_image_data(image.get()), CAIRO_FORMAT_RGB24, w, h, stride);
  const bool ok = cairo_surface_write_to_png(surface, path.c_str()) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(surface);
  return ok;
}

}  // namespace notilka::host
