// The desktop alert at the display scale: which monitor's DPI an alert takes,
// and its window size there. Pure: no window, no system call.
#pragma once

#include "alerts/AlertLogic.h"
#include "platform/DisplayScale.h"

namespace notilka::alerts {

using platform::ScaleToDpi;

// The window size for a location's `Width` and `Height` at `dpi`: 0 stands
// for the default 329 x 76 at 96 DPI, scaled; any other value is a size in
// pixels and is used as it is. At 96 DPI this is AlertWindowSize.
TSize ScaledAlertWindowSize(std::int32_t locationWidth, std::int32_t locationHeight,
                            std::int32_t dpi);

// The add-in's alert sizing numbers (350, 100 and 30 at 96 DPI) at `dpi`.
TPictureAlertRule PictureAlertRuleAt(std::int32_t dpi);

// The screen point whose monitor gives an alert its DPI: the custom point for
// `dapCustom` (and for a value outside the enumeration, which is placed like
// it), otherwise the centre of the work area, on which every other position
// of an add-in is placed.
TPoint DpiProbePoint(TDesktopAlertPosition position, const TRect& workArea, TPoint custom);

}  // namespace notilka::alerts
