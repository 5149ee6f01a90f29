// The desktop's settings through XSETTINGS: the property _XSETTINGS_SETTINGS
// on the owner of the selection _XSETTINGS_S<screen>. Desktops without a
// settings manager have no owner; callers then use their own defaults.
#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace notilka::platform {

struct TXSetting {
  enum class TKind : std::uint8_t { Integer, Text, Color };
  TKind Kind = TKind::Integer;
  std::int32_t Integer = 0;
  std::string Text;  // UTF-8, as the manager wrote it
};

// The setting of that name in the property's bytes; none when it is not
// there, or when the bytes end before it does (a torn or crafted value).
std::optional<TXSetting> FindXSetting(const std::vector<std::uint8_t>& bytes,
                                      const std::string& name);

// The property's bytes now; empty without a settings manager. Loop thread.
std::vector<std::uint8_t> ReadXSettings(xcb_connection_t* connection, int screen);

}  // namespace notilka::platform
