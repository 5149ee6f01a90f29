#include "alerts/AlertLayout.h"

#include <algorithm>

#include "platform/DisplayScale.h"

namespace notilka::alerts {

namespace {

using platform::ScaleToDpi;

std::int32_t Width(const TRect& r) { return r.Right - r.Left; }
std::int32_t Height(const TRect& r) { return r.Bottom - r.Top; }

TRect Box(std::int32_t left, std::int32_t top, std::int32_t width, std::int32_t height) {
  return TRect{left, top, left + width, top + height};
}

TRect MovedTo(const TRect& r, std::int32_t left) { return Box(left, r.Top, Width(r), Height(r)); }

TRect Scaled(const TRect& r, std::int32_t dpi) {
  return TRect{ScaleToDpi(r.Left, dpi), ScaleToDpi(r.Top, dpi), ScaleToDpi(r.Right, dpi),
               ScaleToDpi(r.Bottom, dpi)};
}

}  // namespace

TAlertFormBounds FormBoundsAtDpi(TSize client, std::int32_t dpi, std::optional<TSize> picture) {
  const auto scaled = [dpi](std::int32_t length) { return ScaleToDpi(length, dpi); };
  TAlertFormBounds b;
  const std::int32_t closeLeft = client.Width - scaled(kCloseRightGap);
  const std::int32_t button = scaled(kAlertButtonSize);
  b.Close = Box(closeLeft, scaled(kAlertButtonTop), button, button);
  b.DropDown = Box(closeLeft - scaled(kDropDownOffset), scaled(kAlertButtonTop), button, button);
  // A picture keeps its pixel size; the empty box is a length.
  const TSize box = picture ? *picture
                            : TSize{scaled(Width(kPictureBox)), scaled(Height(kPictureBox))};
  b.Picture = Box(scaled(kPictureBox.Left), scaled(kPictureBox.Top), box.Width, box.Height);
  b.Header = Scaled(kHeaderBox, dpi);
  b.Message = TRect{scaled(kMessageBox.Left), scaled(kMessageBox.Top),
                    client.Width - scaled(kDefaultAlertWidth - kMessageBox.Right),
                    client.Height - scaled(kDefaultAlertHeight - kMessageBox.Bottom)};
  return b;
}

TAlertFormBounds SizeHeader(const TAlertFormBounds& bounds, TSize client, std::int32_t dpi,
                            const TAlertHeaderFacts& header) {
  // The header row ends before the leftmost button shown in it.
  const std::int32_t gap = ScaleToDpi(kHeaderButtonGap, dpi);
  std::int32_t limit = client.Width - gap;
  if (header.CloseShown) limit = std::min(limit, bounds.Close.Left - gap);
  if (header.DropDownShown) limit = std::min(limit, bounds.DropDown.Left - gap);
  const THeaderSpan span = HeaderSpan(bounds.Header.Left, header.TextWidth, limit);
  TAlertFormBounds b = bounds;
  b.Header.Right = span.Right;
  b.Header.Bottom = b.Header.Top + header.LineHeight;
  b.HeaderEllipsis = span.Ellipsis;
  return b;
}

TAlertFormBounds AnchorBounds(const TAlertFormBounds& bounds, TSize from, TSize to) {
  const std::int32_t dx = to.Width - from.Width;
  const std::int32_t dy = to.Height - from.Height;
  TAlertFormBounds b = bounds;
  if (dx == 0 && dy == 0) return b;
  b.Close = MovedTo(b.Close, b.Close.Left + dx);
  b.DropDown = MovedTo(b.DropDown, b.DropDown.Left + dx);
  b.Message.Right += dx;
  b.Message.Bottom += dy;
  return b;
}

TAlertFormBounds SizePicture(const TAlertFormBounds& bounds, TSize picture) {
  TAlertFormBounds b = bounds;
  b.Picture.Right = b.Picture.Left + picture.Width;
  b.Picture.Bottom = b.Picture.Top + picture.Height;
  return b;
}

TAlertFormBounds ShownBounds(const TAlertFormBounds& bounds, const TAlertShowFacts& facts) {
  const auto scaled = [&facts](std::int32_t length) { return ScaleToDpi(length, facts.Dpi); };
  TAlertFormBounds b = bounds;
  b.DropDown = MovedTo(b.DropDown, facts.CanClose ? b.Close.Left - scaled(kDropDownOffset)
                                                  : b.Close.Left);
  b.Picture = Box(b.Picture.Left, scaled(kShownPictureTop), Width(b.Picture), Height(b.Picture));
  b.Header.Left = b.Picture.Right + scaled(kHeaderGap);
  b.Header.Top = b.Picture.Top;
  if (facts.Header) b = SizeHeader(b, facts.Client, facts.Dpi, *facts.Header);
  // The message fills the form below the header down to the bottom margin,
  // or to the image buttons' row; its anchors then keep the new distances.
  b.Message.Left = b.Header.Left + scaled(kMessageIndent);
  b.Message.Top = b.Header.Bottom;
  b.Message.Bottom = MessageAreaBottom(b.Message.Top, facts.Client.Height,
                                       scaled(kMessageBottomMargin), facts.ImageButtonRowTop,
                                       scaled(kButtonRowGap));
  b.Message.Right = b.DropDown.Left;
  return b;
}

TMessageLines MessageLinesFor(std::u16string_view text, TSize area, std::int32_t lineHeight,
                              const TTextMeasure& measure) {
  return WrapMessage(text, area.Width, WholeLineCount(area.Height, lineHeight), measure);
}

TRect ImageButtonBounds(std::size_t index, std::int32_t formHeight, std::int32_t dpi) {
  const std::int32_t i = static_cast<std::int32_t>(index);
  const std::int32_t size = ScaleToDpi(kImageButtonSize, dpi);
  return Box(ScaleToDpi(kImageButtonLeft + kImageButtonPitch * i, dpi),
             formHeight - ScaleToDpi(kImageButtonRise, dpi), size, size);
}

namespace {

class TDesktopAlertLayout final : public platform::TAlertLayout {
 public:
  TAlertFormBounds AtDpi(TSize client, std::int32_t dpi,
                         std::optional<TSize> picture) const override {
    return FormBoundsAtDpi(client, dpi, picture);
  }
  TAlertFormBounds HeaderSized(const TAlertFormBounds& bounds, TSize client, std::int32_t dpi,
                               const TAlertHeaderFacts& header) const override {
    return SizeHeader(bounds, client, dpi, header);
  }
  TAlertFormBounds Resized(const TAlertFormBounds& bounds, TSize from, TSize to) const override {
    return AnchorBounds(bounds, from, to);
  }
  TAlertFormBounds PictureSized(const TAlertFormBounds& bounds, TSize picture) const override {
    return SizePicture(bounds, picture);
  }
  TAlertFormBounds Shown(const TAlertFormBounds& bounds,
                         const TAlertShowFacts& facts) const override {
    return ShownBounds(bounds, facts);
  }
  TMessageLines MessageLines(std::u16string_view text, TSize area, std::int32_t lineHeight,
                             const TTextMeasure& measure) const override {
    return MessageLinesFor(text, area, lineHeight, measure);
  }
};

}  // namespace

const platform::TAlertLayout& DesktopAlertLayout() {
  static const TDesktopAlertLayout layout;
  return layout;
}

}  // namespace notilka::alerts
