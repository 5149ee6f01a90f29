// Screen geometry and colours as the portable code carries them.
#pragma once

#include <cstdint>

namespace notilka::platform {

// A rectangle in pixels; its right and bottom edges are exclusive.
struct TRect {
  std::int32_t Left = 0;
  std::int32_t Top = 0;
  std::int32_t Right = 0;
  std::int32_t Bottom = 0;
  bool operator==(const TRect&) const = default;
};

struct TPoint {
  std::int32_t Left = 0;
  std::int32_t Top = 0;
  bool operator==(const TPoint&) const = default;
};

struct TSize {
  std::int32_t Width = 0;
  std::int32_t Height = 0;
  bool operator==(const TSize&) const = default;
};

// A colour as 0x00BBGGRR: red in the low byte.
using TColor = std::uint32_t;

}  // namespace notilka::platform
