// Rules of the desktop alert command that need no window.
#include <algorithm>
#include <cctype>

#include "Notilka.h"

namespace notilka::component {

namespace {
constexpr std::uint32_t kOneDayMs = 86400000u;
}  // namespace

bool IsBitmapPath(const std::string& path) {
  const std::size_t separator = path.find_last_of("\\:");
  const std::size_t dot = path.find_last_of('.');
  if (dot == std::string::npos) return false;
  if (separator != std::string::npos && dot < separator) return false;
  std::string extension = path.substr(dot);
  for (char& c : extension) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return extension == ".BMP";
}

std::uint32_t DisplayMilliseconds(std::int32_t seconds) {
  const std::uint32_t ms = static_cast<std::uint32_t>(seconds) * 1000u;
  return ms == 0 ? kOneDayMs : ms;
}

SIZE AlertSizeForPicture(SIZE picture) {
  return {std::max<LONG>(2 * picture.cx, 350), std::max<LONG>(picture.cy + 30, 100)};
}

std::string ClickData(const std::string& hint, const std::string& message) {
  const auto blank = [](char c) { return static_cast<unsigned char>(c) <= 32; };
  const bool empty = std::all_of(hint.begin(), hint.end(), blank);
  return empty ? message : hint;
}

}  // namespace notilka::component
