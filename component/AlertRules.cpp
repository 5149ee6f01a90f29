// Rules of the desktop alert command that need no window.
#include <algorithm>
#include <cctype>
#include <iterator>

#include "Notilka.h"
#include "alerts/AlertScale.h"

namespace notilka::component {

namespace {
constexpr std::uint32_t kOneDayMs = 86400000u;
}  // namespace

bool IsBitmapPath(const std::u16string& path) {
  const std::size_t separator = path.find_last_of(u"\\:");
  const std::size_t dot = path.find_last_of(u'.');
  if (dot == std::u16string::npos) return false;
  if (separator != std::u16string::npos && dot < separator) return false;
  std::u16string extension = path.substr(dot);
  // Only the Latin letters change case, as the C library's toupper does them.
  for (char16_t& c : extension) {
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
  }
  return extension == u".BMP";
}

std::uint32_t DisplayMilliseconds(std::int32_t seconds) {
  const std::uint32_t ms = static_cast<std::uint32_t>(seconds) * 1000u;
  return ms == 0 ? kOneDayMs : ms;
}

platform::TSize AlertSizeForPicture(platform::TSize picture, int dpi) {
  return alerts::AlertSizeForPicture(picture, alerts::PictureAlertRuleAt(dpi));
}

namespace {
// The DPIs the built-in picture is drawn for (resources INF, INF120, ...).
constexpr int kDrawnDpis[] = {96, 120, 144, 192};
}  // namespace

int BuiltInPictureDrawnDpi(int dpi) {
  // Shrinking a larger drawing keeps it sharper than enlarging a smaller one.
  for (int drawn : kDrawnDpis) {
    if (drawn >= dpi) return drawn;
  }
  return kDrawnDpis[std::size(kDrawnDpis) - 1];
}

const char16_t* BuiltInPictureResource(int drawnDpi) {
  switch (drawnDpi) {
    case 120:
      return u"INF120";
    case 144:
      return u"INF144";
    case 192:
      return u"INF192";
    default:
      return u"INF";
  }
}

platform::TSize BuiltInPictureSize(int dpi) {
  return {platform::ScaleToDpi(82, dpi), platform::ScaleToDpi(78, dpi)};
}

std::u16string ClickData(const std::u16string& hint, const std::u16string& message) {
  const auto blank = [](char16_t c) { return c <= 32; };
  const bool empty = std::all_of(hint.begin(), hint.end(), blank);
  return empty ? message : hint;
}

}  // namespace notilka::component
