// What the X desktop tells a window of the add-in: its DPI (Xft.dpi of the
// root's RESOURCE_MANAGER), its work area (_NET_WORKAREA), its interface
// font (XSETTINGS Gtk/FontName), whether a compositor runs (an owner of
// _NET_WM_CM_S<screen>), and the 32-bit visual. The readers of the
// properties' contents are plain functions; the queries ask the server on a
// connection the caller owns, on its thread.
#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/AlertWindow.h"
#include "platform/Geometry.h"

namespace notilka::platform::x11 {

// ---- Contents of properties ----

// The value of "Xft.dpi" in a resource database's text, rounded to the
// nearest whole DPI; none without the entry or with a value that is no
// positive number. A later entry of the same name wins, as in Xlib.
std::optional<int> XftDpiOf(std::string_view resources);

// The work area of `desktop` among _NET_WORKAREA's quadruples (x, y, width,
// height); the first desktop's when `desktop` has none; none when the
// property holds no whole quadruple or an empty area.
std::optional<TRect> WorkAreaOf(const std::vector<std::uint32_t>& values, std::uint32_t desktop);

// A font name as the desktop gives it ("Cantarell 11", "DejaVu Sans Bold
// Italic 9") as an alert font at 96 DPI: its family, its size in points as
// the character height in pixels at 96 DPI (negative), bold and italic. A
// name without a size takes `defaultPoints`.
TAlertFont AlertFontOfName(std::string_view name, int defaultPoints = 9);

// _NET_WM_WINDOW_OPACITY for an opacity byte: the fraction of 0xFFFFFFFF.
constexpr std::uint32_t OpacityProperty(std::uint8_t alpha) {
  return static_cast<std::uint32_t>(alpha) * 0x01010101u;
}

// ---- Queries on a connection (XRequests.h, XSettings.h beneath) ----

// Xft.dpi of the root, else 96.
int QueryDpi(xcb_connection_t* connection);
// _NET_WORKAREA of the current desktop, else the screen.
TRect QueryWorkArea(xcb_connection_t* connection);
// Gtk/FontName of the XSETTINGS manager; none without one.
std::optional<std::string> QueryInterfaceFontName(xcb_connection_t* connection);
// Whether _NET_WM_CM_S<screen> has an owner: one request, waited for.
bool CompositorRunning(xcb_connection_t* connection);
// Whether the event (a property change on the root, which a watcher of the
// root's PropertyChange gets) may change what QueryDesktopFacts answers:
// the DPI, the work area or the current desktop. The compositor's arrival
// or end is no such event.
bool ChangesDesktopFacts(xcb_connection_t* connection, const xcb_generic_event_t& event);

// The three together, for a caller that needs them at one moment: their
// requests go out at once and their replies come back in one round trip.
struct TDesktopFacts {
  int Dpi = 96;
  TRect WorkArea{0, 0, 1024, 768};
  bool Compositor = false;
};
TDesktopFacts QueryDesktopFacts(xcb_connection_t* connection);

}  // namespace notilka::platform::x11
