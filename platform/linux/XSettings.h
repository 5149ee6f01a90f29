// The desktop's settings that an XSETTINGS manager publishes: the owner of
// the _XSETTINGS_S<screen> selection keeps them in its _XSETTINGS_SETTINGS
// property.
#pragma once

#include <xcb/xcb.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace notilka::platform {

// The integer setting `name` in the bytes of an _XSETTINGS_SETTINGS
// property; none when the bytes hold no such integer, or when they are
// malformed up to it (a record that runs past the end, an unknown type).
std::optional<std::int32_t> XSettingsInteger(const std::uint8_t* data, std::size_t size,
                                             std::string_view name);

// The double-click time in milliseconds: the XSETTINGS manager's
// Net/DoubleClickTime on the default screen, else 400 (GTK's default) when
// there is no manager, no such setting, or one that is not positive.
// Blocks on the X server for a few round trips.
int DoubleClickTimeMs(xcb_connection_t* connection);

inline constexpr int kDefaultDoubleClickTimeMs = 400;

}  // namespace notilka::platform
