// Placement of an alert window and the alert's option set.
#include "alerts/AlertLogic.h"

namespace notilka::alerts {

namespace {

// Screen coordinates are 32-bit; sums are taken in 64 bits and wrapped back
// (two's complement), which is what the platform's unchecked Integer does.
std::int32_t Wrap(std::int64_t value) { return static_cast<std::int32_t>(value); }

enum class Corner : std::uint8_t { TopLeft, TopRight, BottomLeft, BottomRight };

TPoint CornerOf(Corner corner, const TRect& r, TSize size) {
  const bool right = corner == Corner::TopRight || corner == Corner::BottomRight;
  const bool bottom = corner == Corner::BottomLeft || corner == Corner::BottomRight;
  return TPoint{right ? Wrap(std::int64_t{r.Right} - size.Width) : r.Left,
                bottom ? Wrap(std::int64_t{r.Bottom} - size.Height) : r.Top};
}

TPoint CentreOn(const TRect& r, TSize size) {
  // Division truncates toward zero, also for a window larger than r.
  const std::int64_t top = r.Top + (std::int64_t{r.Bottom} - r.Top - size.Height) / 2;
  const std::int64_t left = r.Left + (std::int64_t{r.Right} - r.Left - size.Width) / 2;
  return TPoint{Wrap(left), Wrap(top)};
}

}  // namespace

TDesktopAlertOptions StoredAlertOptions(TDesktopAlertOptions value) {
  TDesktopAlertOptions stored = value & kDefaultAlertOptions;
  if (!HasOption(stored, daoCanMove)) {
    stored = static_cast<TDesktopAlertOptions>(stored & ~OptionBit(daoCanMoveAnywhere));
  }
  return stored;
}

TSize AlertWindowSize(std::int32_t locationWidth, std::int32_t locationHeight) {
  return TSize{locationWidth == 0 ? kDefaultAlertWidth : locationWidth,
               locationHeight == 0 ? kDefaultAlertHeight : locationHeight};
}

TPoint PlaceAlert(TDesktopAlertPosition position, const TRect& workArea,
                  const TPlacementForms& forms, TSize size, TPoint custom) {
  switch (position) {
    case dapTopLeft:
      return CornerOf(Corner::TopLeft, workArea, size);
    case dapTopRight:
      return CornerOf(Corner::TopRight, workArea, size);
    case dapBottomLeft:
      return CornerOf(Corner::BottomLeft, workArea, size);
    case dapBottomRight:
      return CornerOf(Corner::BottomRight, workArea, size);

    case dapMainFormTopLeft:
    case dapMainFormTopRight:
    case dapMainFormBottomLeft:
    case dapMainFormBottomRight:
      return CornerOf(static_cast<Corner>(position - dapMainFormTopLeft),
                      forms.MainForm.value_or(workArea), size);
    case dapOwnerFormTopLeft:
    case dapOwnerFormTopRight:
    case dapOwnerFormBottomLeft:
    case dapOwnerFormBottomRight:
      return CornerOf(static_cast<Corner>(position - dapOwnerFormTopLeft),
                      forms.OwnerForm.value_or(workArea), size);
    case dapActiveFormTopLeft:
    case dapActiveFormTopRight:
    case dapActiveFormBottomLeft:
    case dapActiveFormBottomRight:
      return CornerOf(static_cast<Corner>(position - dapActiveFormTopLeft),
                      forms.ActiveForm.value_or(workArea), size);

    // The second centring replaces the first; the first only matters when
    // the form is missing.
    case dapDesktopCenter:
      return CentreOn(workArea, size);
    case dapMainFormCenter:
      return CentreOn(forms.MainForm.value_or(workArea), size);
    case dapOwnerFormCenter:
      return CentreOn(forms.OwnerForm.value_or(workArea), size);
    case dapActiveFormCenter:
      return CentreOn(forms.ActiveForm.value_or(workArea), size);

    case dapCustom:
    default:
      return custom;
  }
}

}  // namespace notilka::alerts
