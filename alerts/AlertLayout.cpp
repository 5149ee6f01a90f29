#include "alerts/AlertLayout.h"

#include <algorithm>

#include "platform/AlertWindow.h"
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

std::uint32_t BlendColor(std::uint32_t from, std::uint32_t to, std::int32_t step,
                         std::int32_t steps) {
  if (steps <= 0) return from;
  const auto channel = [&](int shift) -> std::uint32_t {
    const std::int32_t a = static_cast<std::int32_t>((from >> shift) & 0xFF);
    const std::int32_t b = static_cast<std::int32_t>((to >> shift) & 0xFF);
    return static_cast<std::uint32_t>((a + (b - a) * step / steps) & 0xFF) << shift;
  };
  return channel(0) | channel(8) | channel(16);
}

std::vector<std::uint32_t> BackgroundRows(std::uint32_t captionFrom, std::uint32_t captionTo,
                                          std::uint32_t windowFrom, std::uint32_t windowTo,
                                          std::int32_t height, std::int32_t dpi) {
  std::vector<std::uint32_t> rows(static_cast<std::size_t>(std::max(height, 0)));
  const std::int32_t strip = ScaleToDpi(platform::kCaptionStripHeight, dpi);
  const std::int32_t bodyTop = ScaleToDpi(kBodyTop, dpi);
  const std::int32_t lastRow = height - 1 - ScaleToDpi(kBorderWidth, dpi);
  for (std::int32_t y = 0; y < height; ++y) {
    std::uint32_t color = windowFrom;
    if (y < strip) {
      color = BlendColor(captionFrom, captionTo, y, strip - 1);
    } else if (y >= bodyTop) {
      color = BlendColor(windowFrom, windowTo, std::min(y, lastRow) - bodyTop, lastRow - bodyTop);
    }
    rows[static_cast<std::size_t>(y)] = color;
  }
  return rows;
}

std::vector<TRect> FrameSides(TSize size, std::int32_t dpi) {
  const std::int32_t line = ScaleToDpi(kBorderWidth, dpi);
  const std::int32_t w = size.Width;
  const std::int32_t h = size.Height;
  return {Box(0, 0, w, line), Box(0, h - line, w, line), Box(0, 0, line, h),
          Box(w - line, 0, line, h)};
}

TGripDots GripDots(std::int32_t width, std::int32_t dpi) {
  const std::int32_t pitch = ScaleToDpi(kGripPitch, dpi);
  const std::int32_t dot = ScaleToDpi(kGripDot, dpi);
  const std::int32_t gripWidth = kGripDots * pitch - (pitch - dot);
  const std::int32_t x0 = (width - gripWidth) / 2;
  TGripDots dots;
  for (std::int32_t i = 0; i < kGripDots; ++i) {
    const std::int32_t x = x0 + i * pitch;
    dots.Dark.push_back(Box(x + ScaleToDpi(1, dpi), ScaleToDpi(3, dpi), dot, dot));
    dots.Light.push_back(Box(x, dot, dot, dot));
  }
  return dots;
}

std::vector<TRect> CloseGlyph(TSize size, std::int32_t dpi, bool pressed) {
  const std::int32_t rows = ScaleToDpi(7, dpi);
  const std::int32_t stroke = ScaleToDpi(2, dpi);
  const std::int32_t shift = pressed ? ScaleToDpi(1, dpi) : 0;
  const std::int32_t x = (size.Width - (rows + stroke - 1)) / 2 + shift;
  const std::int32_t y = (size.Height - rows) / 2 + shift;
  std::vector<TRect> glyph;
  for (std::int32_t i = 0; i < rows; ++i) {
    glyph.push_back(Box(x + i, y + i, stroke, 1));
    glyph.push_back(Box(x + rows - 1 - i, y + i, stroke, 1));
  }
  return glyph;
}

std::vector<TRect> DropDownGlyph(TSize size, std::int32_t dpi, bool pressed) {
  const std::int32_t rows = ScaleToDpi(4, dpi);
  const std::int32_t shift = pressed ? ScaleToDpi(1, dpi) : 0;
  const std::int32_t x = (size.Width - (2 * rows - 1)) / 2 + shift;
  const std::int32_t y = (size.Height - rows) / 2 + shift;
  std::vector<TRect> glyph;
  for (std::int32_t k = 0; k < rows; ++k) glyph.push_back(Box(x + k, y + k, 2 * rows - 1 - 2 * k, 1));
  return glyph;
}

TPoint ImageButtonPictureAt(TSize size, TSize picture, std::int32_t dpi, bool pressed) {
  const std::int32_t shift = pressed ? ScaleToDpi(1, dpi) : 0;
  return TPoint{(size.Width - picture.Width) / 2 + shift, (size.Height - picture.Height) / 2 + shift};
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
  std::vector<std::uint32_t> BackgroundRows(const platform::TAlertGradient& colors,
                                            std::int32_t height, std::int32_t dpi) const override {
    return alerts::BackgroundRows(colors.CaptionFrom, colors.CaptionTo, colors.WindowFrom,
                                  colors.WindowTo, height, dpi);
  }
  std::vector<TRect> FrameSides(TSize size, std::int32_t dpi) const override {
    return alerts::FrameSides(size, dpi);
  }
  TGripDots GripDots(std::int32_t width, std::int32_t dpi) const override {
    return alerts::GripDots(width, dpi);
  }
  std::vector<TRect> Glyph(platform::TAlertGlyph glyph, TSize size, std::int32_t dpi,
                           bool pressed) const override {
    return glyph == platform::TAlertGlyph::Close ? CloseGlyph(size, dpi, pressed)
                                                 : DropDownGlyph(size, dpi, pressed);
  }
  TPoint ImageButtonPictureAt(TSize size, TSize picture, std::int32_t dpi,
                              bool pressed) const override {
    return alerts::ImageButtonPictureAt(size, picture, dpi, pressed);
  }
};

}  // namespace

const platform::TAlertLayout& DesktopAlertLayout() {
  static const TDesktopAlertLayout layout;
  return layout;
}

}  // namespace notilka::alerts
