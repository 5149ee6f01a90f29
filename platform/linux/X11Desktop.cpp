#include "platform/linux/X11Desktop.h"

#include "platform/linux/XRequests.h"
#include "platform/linux/XSettings.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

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

xcb_atom_t CachedAtom(xcb_connection_t* connection, const char* name, bool onlyIfExists) {
  return InternAtom(connection, name, onlyIfExists);
}

namespace {

xcb_screen_t* DefaultScreen(xcb_connection_t* connection) {
  xcb_screen_t* screen = ScreenOf(connection, DefaultScreenNumber());
  return screen ? screen : ScreenOf(connection, 0);
}

xcb_window_t SelectionOwner(xcb_connection_t* connection, const std::string& name) {
  const xcb_atom_t atom = InternAtom(connection, name, true);
  if (atom == XCB_ATOM_NONE) return XCB_WINDOW_NONE;
  TXReply<xcb_get_selection_owner_reply_t> reply(xcb_get_selection_owner_reply(
      connection, xcb_get_selection_owner(connection, atom), nullptr));
  return reply ? reply->owner : xcb_window_t{XCB_WINDOW_NONE};
}

}  // namespace

int QueryDpi(xcb_connection_t* connection) {
  xcb_screen_t* screen = DefaultScreen(connection);
  if (!screen) return kDefaultDpi;
  const std::vector<std::uint8_t> resources =
      ReadBytes(connection, screen->root, XCB_ATOM_RESOURCE_MANAGER);
  return XftDpiOf(std::string_view(reinterpret_cast<const char*>(resources.data()),
                                   resources.size()))
      .value_or(kDefaultDpi);
}

TRect QueryWorkArea(xcb_connection_t* connection) {
  xcb_screen_t* screen = DefaultScreen(connection);
  if (!screen) return {0, 0, 1024, 768};
  const TRect whole{0, 0, screen->width_in_pixels, screen->height_in_pixels};
  const xcb_atom_t workArea = InternAtom(connection, "_NET_WORKAREA", true);
  if (workArea == XCB_ATOM_NONE) return whole;
  const std::vector<std::uint32_t> current =
      ReadCardinals(connection, screen->root, InternAtom(connection, "_NET_CURRENT_DESKTOP", true),
                    XCB_ATOM_CARDINAL);
  const std::optional<TRect> area =
      WorkAreaOf(ReadCardinals(connection, screen->root, workArea, XCB_ATOM_CARDINAL),
                 current.empty() ? 0 : current[0]);
  return area.value_or(whole);
}

std::optional<std::string> QueryInterfaceFontName(xcb_connection_t* connection) {
  const std::optional<TXSetting> setting =
      FindXSetting(ReadXSettings(connection, DefaultScreenNumber()), "Gtk/FontName");
  if (!setting || setting->Kind != TXSetting::TKind::Text || setting->Text.empty()) {
    return std::nullopt;
  }
  return setting->Text;
}

bool CompositorRunning(xcb_connection_t* connection) {
  return SelectionOwner(connection, "_NET_WM_CM_S" + std::to_string(DefaultScreenNumber())) !=
         XCB_WINDOW_NONE;
}

}  // namespace notilka::platform::x11
