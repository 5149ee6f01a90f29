// What the probe add-ins share: their 8-bit report texts as UTF-16, and the
// one thing of a probe that differs per system, what it tells of the host's
// main window (win32/ProbeWindow.cpp, linux/ProbeWindow.cpp).
//
// Portable: no system header.
#pragma once

#include <string>

#include "platform/WindowRef.h"

namespace notilka::probe {

// An 8-bit text of ASCII characters (numbers, tags, the probes' own
// reports), unit for unit as UTF-16.
inline std::u16string Widened(const char* text) {
  std::u16string out;
  for (; *text; ++text) out += static_cast<char16_t>(static_cast<unsigned char>(*text));
  return out;
}
inline std::u16string Widened(const std::string& text) { return Widened(text.c_str()); }

// The host's main window as the probe reports it: "none" for the null
// reference; on Windows its class name, on Linux its X window id in decimal.
std::u16string DescribeMainWindow(platform::TWindowRef window);

}  // namespace notilka::probe
