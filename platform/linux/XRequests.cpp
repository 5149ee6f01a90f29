/*
 * Asks the X server for atoms and properties, and looks up screens and visuals. InternAtom and
 * ForgetAtoms share one cache under a mutex, which holds the atoms of one connection at a time; a
 * lookup for another connection empties it. Both property readers go through GetProperty and check
 * the item format before they touch the bytes. The searches for screens and visuals walk the setup
 * data that xcb holds for the connection, so they return pointers into it, which end with the
 * connection and are not freed by the caller.
 */
#include "platform/linux/XRequests.h"

#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

namespace notilka::platform {

namespace {

// Kept for the connection asked last.
std::mutex lock;
xcb_connection_t* cachedFor = nullptr;
std::map<std::string, xcb_atom_t> cache;

}  // namespace

xcb_atom_t InternAtom(xcb_connection_t* connection, const std::string& name, bool onlyIfExists) {
  if (!connection) return 0;
  {
    // Held for the lookup and again for the insertion, but not across the round trip, so a slow
    // server does not block other threads. Two threads may then ask for the same name at once;
    // both get the same atom, and emplace keeps the first entry.
    const std::lock_guard<std::mutex> hold(lock);
    if (cachedFor != connection) {
      cache.clear();
      cachedFor = connection;
    }
    const auto found = cache.find(name);
    if (found != cache.end()) return found->second;
  }
  TXReply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
      connection,
      xcb_intern_atom(connection, onlyIfExists ? 1 : 0, static_cast<std::uint16_t>(name.size()),
                      name.data()),
      nullptr));
  const xcb_atom_t atom = reply ? reply->atom : 0;
  if (atom != XCB_ATOM_NONE) {
    const std::lock_guard<std::mutex> hold(lock);
    // Another thread may have turned the cache over to its own connection during the round trip;
    // storing the atom then would file it under the wrong server.
    if (cachedFor == connection) cache.emplace(name, atom);
  }
  return atom;
}

void ForgetAtoms(xcb_connection_t* connection) noexcept {
  if (!connection) return;
  const std::lock_guard<std::mutex> hold(lock);
  if (cachedFor != connection) return;
  cache.clear();
  cachedFor = nullptr;
}

namespace {

TXReply<xcb_get_property_reply_t> GetProperty(xcb_connection_t* connection, xcb_window_t window,
                                              xcb_atom_t property, xcb_atom_t type) {
  // A property of 0, as InternAtom gives for a name the server lacks, ends here without a request.
  if (!connection || !window || !property) return nullptr;
  // Up to 4 MiB: more than any property read here holds.
  return TXReply<xcb_get_property_reply_t>(xcb_get_property_reply(
      connection, xcb_get_property(connection, 0, window, property, type, 0, 1u << 20),
      nullptr));
}

}  // namespace

std::vector<std::uint32_t> ReadCardinals(xcb_connection_t* connection, xcb_window_t window,
                                         xcb_atom_t property, xcb_atom_t type) {
  std::vector<std::uint32_t> values;
  auto reply = GetProperty(connection, window, property, type);
  // A property that is not set still brings a reply, with format 0, so the format test covers that
  // case too.
  if (!reply || reply->format != 32 || (type && reply->type != type)) return values;
  const int length = xcb_get_property_value_length(reply.get());
  if (length <= 0) return values;
  // The length is in bytes and each item takes 4 of them: 12 bytes give 3 values.
  values.resize(static_cast<std::size_t>(length) / 4);
  std::memcpy(values.data(), xcb_get_property_value(reply.get()), values.size() * 4);
  return values;
}

std::vector<std::uint8_t> ReadBytes(xcb_connection_t* connection, xcb_window_t window,
                                    xcb_atom_t property) {
  std::vector<std::uint8_t> bytes;
  auto reply = GetProperty(connection, window, property, XCB_GET_PROPERTY_TYPE_ANY);
  if (!reply || reply->format != 8) return bytes;
  const int length = xcb_get_property_value_length(reply.get());
  if (length <= 0) return bytes;
  const auto* data = static_cast<const std::uint8_t*>(xcb_get_property_value(reply.get()));
  bytes.assign(data, data + length);
  return bytes;
}

xcb_screen_t* ScreenOf(xcb_connection_t* connection, int screen) {
  if (!connection) return nullptr;
  xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(connection));
  for (int i = 0; it.rem; ++i, xcb_screen_next(&it)) {
    if (i == screen) return it.data;
  }
  return nullptr;
}

xcb_visualtype_t* FindVisual(xcb_screen_t* screen, xcb_visualid_t id, std::uint8_t* depth) {
  if (!screen) return nullptr;
  for (auto d = xcb_screen_allowed_depths_iterator(screen); d.rem; xcb_depth_next(&d)) {
    for (auto v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v)) {
      if (v.data->visual_id == id) {
        if (depth) *depth = d.data->depth;
        return v.data;
      }
    }
  }
  return nullptr;
}

xcb_visualtype_t* FindArgbVisual(xcb_screen_t* screen) {
  if (!screen) return nullptr;
  for (auto d = xcb_screen_allowed_depths_iterator(screen); d.rem; xcb_depth_next(&d)) {
    if (d.data->depth != 32) continue;
    for (auto v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v)) {
      if (v.data->_class == XCB_VISUAL_CLASS_TRUE_COLOR && v.data->red_mask == 0xFF0000 &&
          v.data->green_mask == 0xFF00 && v.data->blue_mask == 0xFF) {
        return v.data;
      }
    }
  }
  return nullptr;
}

int DefaultScreenNumber() {
  // DISPLAY is host:display.screen; xcb_parse_display reads it as xcb_connect does.
  int screen = 0;
  char* host = nullptr;
  int display = 0;
  // The host is allocated only when the parse succeeds. On failure the screen number stays 0, as
  // set above; ":0.1" gives 1.
  if (xcb_parse_display(nullptr, &host, &display, &screen)) std::free(host);
  return screen;
}

}  // namespace notilka::platform
