// The desktop's settings through XSETTINGS: the property _XSETTINGS_SETTINGS
// on the owner of the selection _XSETTINGS_S<screen>. Desktops without a
// settings manager have no owner; callers then use their own defaults.
#pragma once

#include <xcb/xcb.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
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

// The integer setting `name` in the bytes of an _XSETTINGS_SETTINGS
// property; none when the bytes hold no such integer, or end before it.
std::optional<std::int32_t> XSettingsInteger(const std::uint8_t* data, std::size_t size,
                                             std::string_view name);

inline constexpr int kDefaultDoubleClickTimeMs = 400;

// The double-click time in milliseconds: Net/DoubleClickTime of the
// settings manager of the default screen (DISPLAY's, the screen the
// connection was opened for), else 400 (GTK's default) when there is no
// manager, no such setting, or one that is not positive. Blocks on the X
// server for a few round trips. Loop thread.
int DoubleClickTimeMs(xcb_connection_t* connection);

}  // namespace notilka::platform
