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

// The string setting `name` of an _XSETTINGS_SETTINGS property; none without
// it, for a setting of another type, or for a malformed blob.
std::optional<std::string> XSettingsString(std::string_view blob, std::string_view name);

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

// ---- Queries on a connection ----

// The screen the connection's display names (DISPLAY's screen number), or
// the first one.
struct TScreen {
  xcb_screen_t* Screen = nullptr;
  int Number = 0;
};
TScreen DefaultScreen(xcb_connection_t* connection);

xcb_atom_t InternAtom(xcb_connection_t* connection, const char* name, bool onlyIfExists = false);

// The property's 8-bit or 32-bit items, up to `maxBytes`; empty without it.
std::string PropertyBytes(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t property,
                          xcb_atom_t type, std::uint32_t maxBytes = 1u << 20);
std::vector<std::uint32_t> PropertyWords(xcb_connection_t* connection, xcb_window_t window,
                                         xcb_atom_t property, xcb_atom_t type);

// Xft.dpi of the root, else 96.
int QueryDpi(xcb_connection_t* connection);
// _NET_WORKAREA of the current desktop, else the screen.
TRect QueryWorkArea(xcb_connection_t* connection);
// Gtk/FontName of the XSETTINGS manager; none without one.
std::optional<std::string> QueryInterfaceFontName(xcb_connection_t* connection);
bool CompositorRunning(xcb_connection_t* connection);

// A visual of depth 32 with an alpha channel (TrueColor, 8 bits a colour),
// or none.
struct TVisualChoice {
  xcb_visualid_t Visual = 0;
  std::uint8_t Depth = 0;
};
std::optional<TVisualChoice> ArgbVisual(const xcb_screen_t& screen);

}  // namespace notilka::platform::x11
