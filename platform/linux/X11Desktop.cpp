#include "platform/linux/X11Desktop.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

namespace notilka::platform::x11 {

namespace {

std::string_view Trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) {
    s.remove_suffix(1);
  }
  return s;
}

bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

struct TFree {
  void operator()(void* p) const noexcept { std::free(p); }
};
template <class T>
using TReply = std::unique_ptr<T, TFree>;

}  // namespace

std::optional<int> XftDpiOf(std::string_view resources) {
  std::optional<int> dpi;
  while (!resources.empty()) {
    const std::size_t end = resources.find('\n');
    std::string_view line = resources.substr(0, end);
    resources = end == std::string_view::npos ? std::string_view() : resources.substr(end + 1);
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    if (Trimmed(line.substr(0, colon)) != "Xft.dpi") continue;
    const std::string value(Trimmed(line.substr(colon + 1)));
    if (value.empty()) continue;
    char* stop = nullptr;
    const double number = std::strtod(value.c_str(), &stop);
    if (stop == value.c_str() || *stop != '\0' || !(number >= 1.0) || number > 10000.0) {
      dpi.reset();
      continue;
    }
    dpi = static_cast<int>(std::lround(number));
  }
  return dpi;
}

std::optional<std::string> XSettingsString(std::string_view blob, std::string_view name) {
  if (blob.size() < 12) return std::nullopt;
  const bool big = blob[0] == 1;
  const auto card16 = [&](std::size_t at) -> std::uint32_t {
    const auto b0 = static_cast<unsigned char>(blob[at]);
    const auto b1 = static_cast<unsigned char>(blob[at + 1]);
    return big ? (b0 << 8 | b1) : (b1 << 8 | b0);
  };
  const auto card32 = [&](std::size_t at) -> std::uint32_t {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) {
      const auto b = static_cast<unsigned char>(blob[at + (big ? i : 3 - i)]);
      v = v << 8 | b;
    }
    return v;
  };
  const auto padded = [](std::size_t n) { return (n + 3) & ~std::size_t{3}; };
  const std::uint32_t count = card32(8);
  std::size_t at = 12;
  for (std::uint32_t k = 0; k < count; ++k) {
    if (at + 4 > blob.size()) return std::nullopt;
    const auto type = static_cast<unsigned char>(blob[at]);
    const std::size_t nameLength = card16(at + 2);
    at += 4;
    if (at + padded(nameLength) + 4 > blob.size()) return std::nullopt;
    const std::string_view settingName = blob.substr(at, nameLength);
    at += padded(nameLength) + 4;  // the name, then the serial of its last change
    switch (type) {
      case 0:  // integer
        if (at + 4 > blob.size()) return std::nullopt;
        at += 4;
        break;
      case 1: {  // string
        if (at + 4 > blob.size()) return std::nullopt;
        const std::size_t length = card32(at);
        at += 4;
        if (length > blob.size() || at + padded(length) > blob.size()) return std::nullopt;
        if (settingName == name) return std::string(blob.substr(at, length));
        at += padded(length);
        break;
      }
      case 2:  // colour: four 16-bit channels
        if (at + 8 > blob.size()) return std::nullopt;
        at += 8;
        break;
      default:
        return std::nullopt;
    }
  }
  return std::nullopt;
}

std::optional<TRect> WorkAreaOf(const std::vector<std::uint32_t>& values, std::uint32_t desktop) {
  const std::size_t quads = values.size() / 4;
  if (quads == 0) return std::nullopt;
  const std::size_t at = (desktop < quads ? desktop : 0) * 4;
  const auto x = static_cast<std::int32_t>(values[at]);
  const auto y = static_cast<std::int32_t>(values[at + 1]);
  const auto w = static_cast<std::int32_t>(values[at + 2]);
  const auto h = static_cast<std::int32_t>(values[at + 3]);
  if (w <= 0 || h <= 0) return std::nullopt;
  return TRect{x, y, x + w, y + h};
}

TAlertFont AlertFontOfName(std::string_view name, int defaultPoints) {
  std::vector<std::string_view> words;
  std::string_view rest = Trimmed(name);
  while (!rest.empty()) {
    const std::size_t space = rest.find_first_of(" \t,");
    words.push_back(rest.substr(0, space));
    rest = space == std::string_view::npos ? std::string_view() : Trimmed(rest.substr(space + 1));
    while (!rest.empty() && rest.front() == ',') rest = Trimmed(rest.substr(1));
  }
  double points = defaultPoints;
  if (!words.empty()) {
    const std::string last(words.back());
    char* stop = nullptr;
    const double size = std::strtod(last.c_str(), &stop);
    if (stop != last.c_str() && *stop == '\0' && size > 0 && size < 1000) {
      points = size;
      words.pop_back();
    }
  }
  TAlertFont font;
  // Style words at the end belong to the style, as in a font description.
  static const char* const kPlain[] = {"Regular", "Normal", "Book", "Roman", "Medium"};
  while (!words.empty()) {
    const std::string_view w = words.back();
    if (EqualNoCase(w, "Bold") || EqualNoCase(w, "Heavy") || EqualNoCase(w, "Semi-Bold") ||
        EqualNoCase(w, "Ultra-Bold")) {
      font.Bold = true;
    } else if (EqualNoCase(w, "Italic") || EqualNoCase(w, "Oblique")) {
      font.Italic = true;
    } else {
      bool plain = false;
      for (const char* p : kPlain) plain = plain || EqualNoCase(w, p);
      if (!plain) break;
    }
    words.pop_back();
  }
  for (const std::string_view w : words) {
    if (!font.Name.empty()) font.Name += ' ';
    font.Name += w;
  }
  if (font.Name.empty()) font.Name = "Sans";
  font.Height = -static_cast<std::int32_t>(std::lround(points * 96.0 / 72.0));
  return font;
}

// ---- Queries ----

TScreen DefaultScreen(xcb_connection_t* connection) {
  int number = 0;
  char* host = nullptr;
  int display = 0;
  if (xcb_parse_display(nullptr, &host, &display, &number)) std::free(host);
  xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(connection));
  TScreen first{it.rem ? it.data : nullptr, 0};
  for (int k = 0; it.rem; xcb_screen_next(&it), ++k) {
    if (k == number) return {it.data, k};
  }
  return first;
}

xcb_atom_t InternAtom(xcb_connection_t* connection, const char* name, bool onlyIfExists) {
  // An atom lives as long as its server: kept for the connection asked last.
  static std::mutex lock;
  static xcb_connection_t* cachedFor = nullptr;
  static std::map<std::string, xcb_atom_t> cache;
  {
    const std::lock_guard<std::mutex> hold(lock);
    if (cachedFor != connection) {
      cache.clear();
      cachedFor = connection;
    }
    const auto found = cache.find(name);
    if (found != cache.end()) return found->second;
  }
  TReply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
      connection,
      xcb_intern_atom(connection, onlyIfExists, static_cast<std::uint16_t>(std::strlen(name)),
                      name),
      nullptr));
  const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
  if (atom != XCB_ATOM_NONE) {
    const std::lock_guard<std::mutex> hold(lock);
    if (cachedFor == connection) cache.emplace(name, atom);
  }
  return atom;
}

std::string PropertyBytes(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t property,
                          xcb_atom_t type, std::uint32_t maxBytes) {
  if (property == XCB_ATOM_NONE) return {};
  TReply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
      connection, xcb_get_property(connection, 0, window, property, type, 0, maxBytes / 4),
      nullptr));
  if (!reply || reply->format == 0) return {};
  const int length = xcb_get_property_value_length(reply.get());
  return std::string(static_cast<const char*>(xcb_get_property_value(reply.get())),
                     static_cast<std::size_t>(length > 0 ? length : 0));
}

std::vector<std::uint32_t> PropertyWords(xcb_connection_t* connection, xcb_window_t window,
                                         xcb_atom_t property, xcb_atom_t type) {
  if (property == XCB_ATOM_NONE) return {};
  TReply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
      connection, xcb_get_property(connection, 0, window, property, type, 0, 4096), nullptr));
  if (!reply || reply->format != 32) return {};
  const auto* words = static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
  return std::vector<std::uint32_t>(words, words + reply->value_len);
}

int QueryDpi(xcb_connection_t* connection) {
  const TScreen screen = DefaultScreen(connection);
  if (!screen.Screen) return kDefaultDpi;
  const std::string resources =
      PropertyBytes(connection, screen.Screen->root, XCB_ATOM_RESOURCE_MANAGER, XCB_ATOM_STRING);
  return XftDpiOf(resources).value_or(kDefaultDpi);
}

TRect QueryWorkArea(xcb_connection_t* connection) {
  const TScreen screen = DefaultScreen(connection);
  if (!screen.Screen) return {0, 0, 1024, 768};
  const xcb_window_t root = screen.Screen->root;
  const TRect whole{0, 0, screen.Screen->width_in_pixels, screen.Screen->height_in_pixels};
  const xcb_atom_t workArea = InternAtom(connection, "_NET_WORKAREA", true);
  if (workArea == XCB_ATOM_NONE) return whole;
  const std::vector<std::uint32_t> current = PropertyWords(
      connection, root, InternAtom(connection, "_NET_CURRENT_DESKTOP", true), XCB_ATOM_CARDINAL);
  const std::optional<TRect> area =
      WorkAreaOf(PropertyWords(connection, root, workArea, XCB_ATOM_CARDINAL),
                 current.empty() ? 0 : current[0]);
  return area.value_or(whole);
}

namespace {
xcb_window_t SelectionOwner(xcb_connection_t* connection, const std::string& name) {
  const xcb_atom_t atom = InternAtom(connection, name.c_str(), true);
  if (atom == XCB_ATOM_NONE) return XCB_WINDOW_NONE;
  TReply<xcb_get_selection_owner_reply_t> reply(xcb_get_selection_owner_reply(
      connection, xcb_get_selection_owner(connection, atom), nullptr));
  return reply ? reply->owner : xcb_window_t{XCB_WINDOW_NONE};
}
}  // namespace

std::optional<std::string> QueryInterfaceFontName(xcb_connection_t* connection) {
  const TScreen screen = DefaultScreen(connection);
  const xcb_window_t owner =
      SelectionOwner(connection, "_XSETTINGS_S" + std::to_string(screen.Number));
  if (owner == XCB_WINDOW_NONE) return std::nullopt;
  const xcb_atom_t settings = InternAtom(connection, "_XSETTINGS_SETTINGS", true);
  const std::string blob = PropertyBytes(connection, owner, settings, XCB_GET_PROPERTY_TYPE_ANY);
  return XSettingsString(blob, "Gtk/FontName");
}

bool CompositorRunning(xcb_connection_t* connection) {
  const TScreen screen = DefaultScreen(connection);
  return SelectionOwner(connection, "_NET_WM_CM_S" + std::to_string(screen.Number)) !=
         XCB_WINDOW_NONE;
}

std::optional<TVisualChoice> ArgbVisual(const xcb_screen_t& screen) {
  for (xcb_depth_iterator_t depth = xcb_screen_allowed_depths_iterator(&screen); depth.rem;
       xcb_depth_next(&depth)) {
    if (depth.data->depth != 32) continue;
    for (xcb_visualtype_iterator_t v = xcb_depth_visuals_iterator(depth.data); v.rem;
         xcb_visualtype_next(&v)) {
      const xcb_visualtype_t& type = *v.data;
      if (type._class == XCB_VISUAL_CLASS_TRUE_COLOR && type.red_mask == 0xFF0000 &&
          type.green_mask == 0x00FF00 && type.blue_mask == 0x0000FF) {
        return TVisualChoice{type.visual_id, 32};
      }
    }
  }
  return std::nullopt;
}

}  // namespace notilka::platform::x11
