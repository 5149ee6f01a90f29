#include "alerts/AlertScale.h"

namespace notilka::alerts {

TSize ScaledAlertWindowSize(std::int32_t locationWidth, std::int32_t locationHeight,
                            std::int32_t dpi) {
  return TSize{locationWidth == 0 ? ScaleToDpi(kDefaultAlertWidth, dpi) : locationWidth,
               locationHeight == 0 ? ScaleToDpi(kDefaultAlertHeight, dpi) : locationHeight};
}

TPictureAlertRule PictureAlertRuleAt(std::int32_t dpi) {
  const TPictureAlertRule standard;
  return TPictureAlertRule{ScaleToDpi(standard.MinWidth, dpi), ScaleToDpi(standard.MinHeight, dpi),
                           ScaleToDpi(standard.ExtraHeight, dpi)};
}

TPoint DpiProbePoint(TDesktopAlertPosition position, const TRect& workArea, TPoint custom) {
  if (position == dapCustom || position >= kDesktopAlertPositionCount) return custom;
  const std::int64_t left = workArea.Left + (std::int64_t{workArea.Right} - workArea.Left) / 2;
  const std::int64_t top = workArea.Top + (std::int64_t{workArea.Bottom} - workArea.Top) / 2;
  return TPoint{static_cast<std::int32_t>(left), static_cast<std::int32_t>(top)};
}

}  // namespace notilka::alerts
