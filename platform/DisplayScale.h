// Following the display scale. The add-in lays everything out in lengths at
// 96 DPI (100 %) and turns them into pixels for the DPI of the monitor a
// window appears on.
//
// ScaleToDpi is pure; each system asks its own display what DPI applies.
#pragma once

#include <cstdint>

namespace notilka::platform {

inline constexpr int kDefaultDpi = 96;

// A length at 96 DPI in pixels at `dpi`, rounded as the system's MulDiv
// rounds (length x dpi / 96, halves away from zero). A result that does not
// fit in 32 bits is -1, as MulDiv gives it; a dpi of 0 or less counts as 96,
// so that a failed query never collapses a layout.
constexpr std::int32_t ScaleToDpi(std::int32_t length, std::int32_t dpi) {
  const std::int64_t product = std::int64_t{length} * (dpi > 0 ? dpi : kDefaultDpi);
  const std::int64_t half = kDefaultDpi / 2;
  const std::int64_t q = product >= 0 ? (product + half) / kDefaultDpi
                                      : (product - half) / kDefaultDpi;
  if (q > 2147483647 || q < -2147483647) return -1;
  return static_cast<std::int32_t>(q);
}

}  // namespace notilka::platform
