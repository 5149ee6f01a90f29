// Small round trips on an xcb connection, each reply freed by its owner.
// Loop thread, on the worker's connection (or a test's own).
#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace notilka::platform {

struct TXFree {
  void operator()(void* reply) const noexcept { std::free(reply); }
};
template <class T>
using TXReply = std::unique_ptr<T, TXFree>;

// The atom of that name: asked of the server once per connection and name,
// then kept (an atom lives as long as its server); 0 when the server has
// none (with `onlyIfExists`, asked again next time) or does not answer.
// The one way the add-in interns atoms. Any thread.
xcb_atom_t InternAtom(xcb_connection_t* connection, const std::string& name,
                      bool onlyIfExists = false);
// The cache knows a connection by its address, which a connection opened
// after this one closed may get, to another server (one restarted, another
// DISPLAY) with other atoms: ForgetAtoms drops what was kept for the
// connection, and comes before its xcb_disconnect, also of one that broke,
// wherever ForgetCairoConnection does (XPaint.h). Any thread.
void ForgetAtoms(xcb_connection_t* connection) noexcept;

// The property's value in 32-bit items (format 32) of the type asked for,
// any type when `type` is 0; empty when it is not there or has another
// format.
std::vector<std::uint32_t> ReadCardinals(xcb_connection_t* connection, xcb_window_t window,
                                         xcb_atom_t property, xcb_atom_t type);
// The property's bytes (format 8), any type; empty when it is not there.
std::vector<std::uint8_t> ReadBytes(xcb_connection_t* connection, xcb_window_t window,
                                    xcb_atom_t property);

// The screen of that number, null when there is none.
xcb_screen_t* ScreenOf(xcb_connection_t* connection, int screen);
// The screen's visual of that id, and its depth; null when none.
xcb_visualtype_t* FindVisual(xcb_screen_t* screen, xcb_visualid_t id, std::uint8_t* depth);
// A 32-bit TrueColor visual of the screen (alpha in the top byte); null when none.
xcb_visualtype_t* FindArgbVisual(xcb_screen_t* screen);

// The screen number of the default screen of the connection (DISPLAY's).
int DefaultScreenNumber();

}  // namespace notilka::platform
