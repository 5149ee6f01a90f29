// Following the display scale. The add-in lays everything out in lengths at
// 96 DPI (100 %) and turns them into pixels for the DPI of the monitor a
// window appears on.
//
// ScaleToDpi is pure; the queries below it ask the system what DPI applies.
#pragma once

#include <windows.h>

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

// The DPI a window of the calling thread gets where `window` is now: the
// monitor's DPI for a per-monitor aware thread, the system DPI for a
// system-aware one, 96 for a client that is not aware of the scale (the
// system then scales its windows itself). Null: the system DPI as the calling
// thread sees it.
int WindowDpi(HWND window);

// The DPI at which the calling thread sees the system's own metrics (the
// taskbar and its notification area): 96 when it is not aware of the scale.
int ThreadSystemDpi();

// The system's icon font at `dpi`, as a LOGFONT.
LOGFONTA IconTitleFontForDpi(int dpi);

// A new 24-bit copy of a bitmap resized to width x height with the system's
// smoothing stretch (HALFTONE); null when the system refuses. The caller owns
// the result.
HBITMAP ResizedBitmap(HBITMAP source, int width, int height);

}  // namespace notilka::platform
