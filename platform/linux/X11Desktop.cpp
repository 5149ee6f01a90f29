/*
 * Reads from the X server what the desktop looks like: its dpi, work area, compositor and
 * interface font. The parsers at the top take plain text or numbers and no connection; the queries
 * below fetch properties and feed most of them through those parsers. Whatever the server lacks or
 * holds in an unusable form falls back to a default or an empty optional, so callers see no X
 * error from here. One function tells which events make an earlier answer for dpi or work area
 * stale.
 */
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

// A carriage return is cut from the back alone, which covers lines that end in CR LF.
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
    // std::tolower is undefined for negative values other than EOF, so bytes above 0x7F must go
    // through unsigned char first.
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

}  // namespace

// The last Xft.dpi line with a value decides. A later malformed one clears an earlier good one, so
// "Xft.dpi: 120" followed by "Xft.dpi: abc" gives no dpi, while a later line with an empty value
// leaves the 120 standing.
std::optional<int> XftDpiOf(std::string_view resources) {
  std::optional<int> dpi;
  while (!resources.empty()) {
    const std::size_t end = resources.find('\n');
    std::string_view line = resources.substr(0, end);
    // The text moves on before any of the checks below can continue; otherwise a skipped line
    // would be read forever.
    resources = end == std::string_view::npos ? std::string_view() : resources.substr(end + 1);
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    if (Trimmed(line.substr(0, colon)) != "Xft.dpi") continue;
    const std::string value(Trimmed(line.substr(colon + 1)));
    if (value.empty()) continue;
    char* stop = nullptr;
    const double number = std::strtod(value.c_str(), &stop);
    // The whole value must be a number, so "96dpi" fails on *stop. Writing the lower bound as
    // !(number >= 1.0) also refuses NaN, which strtod accepts, and the upper bound keeps the
    // rounded value well inside int.
    if (stop == value.c_str() || *stop != '\0' || !(number >= 1.0) || number > 10000.0) {
      dpi.reset();
      continue;
    }
    dpi = static_cast<int>(std::lround(number));
  }
  return dpi;
}

// The values hold x, y, width and height for one desktop after another, and an incomplete group at
// the end is ignored. With 8 values, desktop 1 starts at index 4, while desktop 5 is out of range
// and falls back to the first group.
std::optional<TRect> WorkAreaOf(const std::vector<std::uint32_t>& values, std::uint32_t desktop) {
  const std::size_t quads = values.size() / 4;
  if (quads == 0) return std::nullopt;
  const std::size_t at = (desktop < quads ? desktop : 0) * 4;
  const auto x = static_cast<std::int32_t>(values[at]);
  const auto y = static_cast<std::int32_t>(values[at + 1]);
  const auto w = static_cast<std::int32_t>(values[at + 2]);
  const auto h = static_cast<std::int32_t>(values[at + 3]);
  if (w <= 0 || h <= 0) return std::nullopt;
  // Width and height become right and bottom edges: 0, 32, 1920, 1048 gives {0, 32, 1920, 1080}.
  return TRect{x, y, x + w, y + h};
}

// Works from the end of the name: first a size, then style words, and what is left is the family.
// "Noto Sans Bold 11" gives the name "Noto Sans", Bold set and a Height of -15.
TAlertFont AlertFontOfName(std::string_view name, int defaultPoints) {
  std::vector<std::string_view> words;
  std::string_view rest = Trimmed(name);
  while (!rest.empty()) {
    const std::size_t space = rest.find_first_of(" \t,");
    words.push_back(rest.substr(0, space));
    // Trimming here and dropping commas on the next line make a mixed run of separators count as
    // one: "Sans , 11" splits into two words, with no empty one between them.
    rest = space == std::string_view::npos ? std::string_view() : Trimmed(rest.substr(space + 1));
    while (!rest.empty() && rest.front() == ',') rest = Trimmed(rest.substr(1));
  }
  double points = defaultPoints;
  if (!words.empty()) {
    const std::string last(words.back());
    char* stop = nullptr;
    const double size = std::strtod(last.c_str(), &stop);
    // A last word that is no number, or is out of range, stays in the list and may end up in the
    // family name.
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
      // The first word that is no style ends the search, so "Bold" in front of a family stays part
      // of the name.
      if (!plain) break;
    }
    words.pop_back();
  }
  for (const std::string_view w : words) {
    if (!font.Name.empty()) font.Name += ' ';
    font.Name += w;
  }
  if (font.Name.empty()) font.Name = "Sans";
  // Points become pixels at a fixed 96 dpi, stored negative: 11 points are 14.67 pixels, so -15.
  // The screen's own dpi plays no part here.
  font.Height = -static_cast<std::int32_t>(std::lround(points * 96.0 / 72.0));
  return font;
}

// ---- Queries ----

namespace {

xcb_screen_t* DefaultScreen(xcb_connection_t* connection) {
  xcb_screen_t* screen = ScreenOf(connection, DefaultScreenNumber());
  return screen ? screen : ScreenOf(connection, 0);
}

}  // namespace

namespace {

// Up to 4 MiB: more than any property read here holds.
xcb_get_property_cookie_t AskProperty(xcb_connection_t* connection, xcb_window_t window,
                                      xcb_atom_t property) {
  // The length counts 32-bit units, hence 1 << 20 for 4 MiB. The 0 after the connection leaves the
  // property in place once read.
  return xcb_get_property(connection, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0,
                          1u << 20);
}

// The reply's value as 32-bit items of `type`; empty for none or another
// format or type. A cookie of no request (property 0) is not waited for.
std::vector<std::uint32_t> CardinalsOf(xcb_connection_t* connection,
                                       const std::optional<xcb_get_property_cookie_t>& cookie) {
  std::vector<std::uint32_t> values;
  if (!cookie) return values;
  TXReply<xcb_get_property_reply_t> reply(xcb_get_property_reply(connection, *cookie, nullptr));
  if (!reply || reply->format != 32 || reply->type != XCB_ATOM_CARDINAL) return values;
  const int length = xcb_get_property_value_length(reply.get());
  if (length <= 0) return values;
  // The length is in bytes, so it is divided by 4 to get the number of items.
  values.resize(static_cast<std::size_t>(length) / 4);
  std::memcpy(values.data(), xcb_get_property_value(reply.get()), values.size() * 4);
  return values;
}

// No reply, a format other than bytes, an empty value and a text without a usable Xft.dpi all end
// in kDefaultDpi. The value has no terminating zero to rely on, so its length goes along.
int DpiOfReply(xcb_connection_t* connection, xcb_get_property_cookie_t cookie) {
  TXReply<xcb_get_property_reply_t> reply(xcb_get_property_reply(connection, cookie, nullptr));
  if (!reply || reply->format != 8) return kDefaultDpi;
  const int length = xcb_get_property_value_length(reply.get());
  if (length <= 0) return kDefaultDpi;
  return XftDpiOf(std::string_view(static_cast<const char*>(xcb_get_property_value(reply.get())),
                                   static_cast<std::size_t>(length)))
      .value_or(kDefaultDpi);
}

std::string CompositorSelection() {
  // The selection is named per screen: screen 0 gives "_NET_WM_CM_S0".
  return "_NET_WM_CM_S" + std::to_string(DefaultScreenNumber());
}

}  // namespace

int QueryDpi(xcb_connection_t* connection) {
  xcb_screen_t* screen = DefaultScreen(connection);
  if (!screen) return kDefaultDpi;
  return DpiOfReply(connection, AskProperty(connection, screen->root, XCB_ATOM_RESOURCE_MANAGER));
}

TRect QueryWorkArea(xcb_connection_t* connection) {
  // Costs as much as asking for all the facts; a caller that needs more than one of them should
  // query once.
  return QueryDesktopFacts(connection).WorkArea;
}

std::optional<std::string> QueryInterfaceFontName(xcb_connection_t* connection) {
  const std::optional<TXSetting> setting =
      FindXSetting(ReadXSettings(connection, DefaultScreenNumber()), "Gtk/FontName");
  // An empty font name counts as none, so a caller that gets a value has some text to work with.
  if (!setting || setting->Kind != TXSetting::TKind::Text || setting->Text.empty()) {
    return std::nullopt;
  }
  return setting->Text;
}

bool CompositorRunning(xcb_connection_t* connection) {
  const xcb_atom_t compositor = InternAtom(connection, CompositorSelection());
  if (compositor == XCB_ATOM_NONE) return false;
  TXReply<xcb_get_selection_owner_reply_t> reply(xcb_get_selection_owner_reply(
      connection, xcb_get_selection_owner(connection, compositor), nullptr));
  // A compositor holds this selection while it runs, so having an owner is the test; a failed
  // request reads as no compositor.
  return reply && reply->owner != XCB_WINDOW_NONE;
}

// True just for changes behind the dpi and the work area, on the root window. A compositor that
// comes or goes changes a selection's owner, not one of these properties, and gives false here.
bool ChangesDesktopFacts(xcb_connection_t* connection, const xcb_generic_event_t& event) {
  // The top bit marks events sent by another client and is masked off so that they match too. The
  // cast below relies on this check.
  if ((event.response_type & 0x7F) != XCB_PROPERTY_NOTIFY) return false;
  const auto& change = reinterpret_cast<const xcb_property_notify_event_t&>(event);
  xcb_screen_t* screen = DefaultScreen(connection);
  if (!screen || change.window != screen->root) return false;
  if (change.atom == XCB_ATOM_RESOURCE_MANAGER) return true;
  for (const char* name : {"_NET_WORKAREA", "_NET_CURRENT_DESKTOP"}) {
    if (change.atom == InternAtom(connection, name)) return true;
  }
  return false;
}

TDesktopFacts QueryDesktopFacts(xcb_connection_t* connection) {
  TDesktopFacts facts;
  xcb_screen_t* screen = DefaultScreen(connection);
  if (!screen) return facts;
  const TRect whole{0, 0, screen->width_in_pixels, screen->height_in_pixels};
  facts.WorkArea = whole;
  // The atoms are interned, not only looked up: a compositor or window
  // manager that comes later finds them made, and the name stays cached.
  const xcb_atom_t workArea = InternAtom(connection, "_NET_WORKAREA");
  const xcb_atom_t currentDesktop = InternAtom(connection, "_NET_CURRENT_DESKTOP");
  const xcb_atom_t compositor = InternAtom(connection, CompositorSelection());
  // The property and owner requests all go out before the first reply is awaited, so together they
  // cost about one round trip instead of four. Each cookie made here must be claimed below, or its
  // reply would stay queued in the connection.
  const xcb_get_property_cookie_t resources =
      AskProperty(connection, screen->root, XCB_ATOM_RESOURCE_MANAGER);
  std::optional<xcb_get_property_cookie_t> current, areas;
  if (currentDesktop != XCB_ATOM_NONE) current = AskProperty(connection, screen->root, currentDesktop);
  if (workArea != XCB_ATOM_NONE) areas = AskProperty(connection, screen->root, workArea);
  std::optional<xcb_get_selection_owner_cookie_t> owner;
  if (compositor != XCB_ATOM_NONE) owner = xcb_get_selection_owner(connection, compositor);
  facts.Dpi = DpiOfReply(connection, resources);
  const std::vector<std::uint32_t> desktop = CardinalsOf(connection, current);
  const std::vector<std::uint32_t> quads = CardinalsOf(connection, areas);
  // A missing current desktop counts as desktop 0, and without a usable work area the whole screen
  // stands in.
  facts.WorkArea = WorkAreaOf(quads, desktop.empty() ? 0 : desktop[0]).value_or(whole);
  if (owner) {
    TXReply<xcb_get_selection_owner_reply_t> reply(
        xcb_get_selection_owner_reply(connection, *owner, nullptr));
    facts.Compositor = reply && reply->owner != XCB_WINDOW_NONE;
  }
  return facts;
}

}  // namespace notilka::platform::x11
