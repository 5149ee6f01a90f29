// What the StatusNotifierItem and com.canonical.dbusmenu protocols carry, in
// the forms they carry it: pure, for the tray item on the bus.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/linux/Pixels.h"

namespace notilka::platform {

// A menu caption as a dbusmenu label. The caption follows Windows' menu
// rules: '&' marks the next character as the mnemonic and "&&" is one '&'.
// The label follows dbusmenu's: '_' marks the mnemonic and "__" is one '_'.
// A trailing lone '&' is dropped, as Windows shows none; "&_" is a plain
// underscore, since dbusmenu has no mnemonic on one. Lone surrogates
// become U+FFFD (the label is always valid UTF-8).
std::string DbusMenuLabel(std::u16string_view caption);

// An icon picture as the item's pixmap bytes: each ARGB32 pixel in network
// byte order (alpha, red, green, blue), row by row from the top. Empty for an
// empty picture, or one whose pixel count does not match its size.
std::vector<std::uint8_t> NetworkOrderPixels(const TArgbImage& image);

// One entry of the menu as dbusmenu shows it: its id and properties.
struct TDbusMenuEntry {
  std::int32_t id = 0;
  std::string label;
  bool enabled = true;
  bool operator==(const TDbusMenuEntry&) const = default;
};

}  // namespace notilka::platform
