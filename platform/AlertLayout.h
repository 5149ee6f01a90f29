// The desktop alert's layout as its window is handed it: where the controls
// lie, from what the window measures (text widths and line heights in its
// fonts at its DPI). The arithmetic is the alerts' own (alerts/AlertLayout.h);
// a window calls it through TAlertLayout, so that every system lays an alert
// out alike, and the window keeps only the question of when to ask.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Geometry.h"

namespace notilka::platform {

// The form's painted controls and its two header buttons, in its client
// coordinates.
struct TAlertFormBounds {
  TRect Close;
  TRect DropDown;
  TRect Picture;
  TRect Header;
  TRect Message;
  bool HeaderEllipsis = false;  // the header is cut at its right edge with "…"
  bool operator==(const TAlertFormBounds&) const = default;
};

// What the window measured of its header, and which header buttons it shows.
struct TAlertHeaderFacts {
  std::int32_t TextWidth = 0;   // the shown header as one line in the header font; 0: none
  std::int32_t LineHeight = 0;  // the header font's line height
  bool CloseShown = false;
  bool DropDownShown = false;
};

// The facts of the show step, the buttons' visibility already decided.
struct TAlertShowFacts {
  TSize Client;
  std::int32_t Dpi = 96;
  bool CanClose = true;
  // The header's facts; none when the window could not measure it: the
  // header then keeps its size.
  std::optional<TAlertHeaderFacts> Header;
  // The top of the row of image buttons shown; none without one.
  std::optional<std::int32_t> ImageButtonRowTop;
};

// The width in pixels of a run of text drawn as one line. It must not shrink
// when the run grows at its end.
using TTextMeasure = std::function<std::int32_t(std::u16string_view)>;

// A message broken into the lines that its area shows.
struct TMessageLines {
  std::vector<std::u16string> Lines;  // top to bottom, as drawn
  bool Ellipsis = false;  // the last line ends with "…": text was left out
  bool operator==(const TMessageLines&) const = default;
};

// The four colours of a form's background (0x00BBGGRR), resolved.
struct TAlertGradient {
  std::uint32_t CaptionFrom = 0;
  std::uint32_t CaptionTo = 0;
  std::uint32_t WindowFrom = 0;
  std::uint32_t WindowTo = 0;
};

// The grip's dots: each dot's dark square, and its light one drawn over it.
struct TGripDots {
  std::vector<TRect> Dark;
  std::vector<TRect> Light;
};

// The glyphs of the header buttons.
enum class TAlertGlyph { Close, DropDown };

// The layout a form is made with. Every operation is pure: the same facts
// give the same bounds, on any thread.
class TAlertLayout {
 public:
  // The controls' first bounds at `dpi` for a form of client size `client`;
  // the picture box takes a picture's own size, its empty box is a length.
  // The header keeps its first box until HeaderSized.
  virtual TAlertFormBounds AtDpi(TSize client, std::int32_t dpi,
                                 std::optional<TSize> picture) const = 0;
  // The header's span for the text measured, up to a gap before the first
  // header button shown, and its height of one line.
  virtual TAlertFormBounds HeaderSized(const TAlertFormBounds& bounds, TSize client,
                                       std::int32_t dpi, const TAlertHeaderFacts& header) const = 0;
  // After a resize from `from` to `to`: the header buttons keep their
  // distance from the right edge, the message from the right and bottom.
  virtual TAlertFormBounds Resized(const TAlertFormBounds& bounds, TSize from,
                                   TSize to) const = 0;
  // The picture box sized to a picture.
  virtual TAlertFormBounds PictureSized(const TAlertFormBounds& bounds, TSize picture) const = 0;
  // The show step: the drop-down button beside the close button or in its
  // place, the picture, the header after it and the message below the header.
  virtual TAlertFormBounds Shown(const TAlertFormBounds& bounds,
                                 const TAlertShowFacts& facts) const = 0;
  // The message's lines for an area of `area` whose lines are `lineHeight`
  // high, measured by `measure`.
  virtual TMessageLines MessageLines(std::u16string_view text, TSize area, std::int32_t lineHeight,
                                     const TTextMeasure& measure) const = 0;

  // What a form paints, in pixels at `dpi`: its background's colour in each
  // row of a form `height` high; the four sides of the frame of a box of
  // `size` (the form's, or a hot button's); the grip's dots at the top of a
  // form `width` wide; a header button's glyph in a button of `size`, as
  // rows of one pixel; where an image button draws its list's picture.
  virtual std::vector<std::uint32_t> BackgroundRows(const TAlertGradient& colors,
                                                    std::int32_t height,
                                                    std::int32_t dpi) const = 0;
  virtual std::vector<TRect> FrameSides(TSize size, std::int32_t dpi) const = 0;
  virtual TGripDots GripDots(std::int32_t width, std::int32_t dpi) const = 0;
  virtual std::vector<TRect> Glyph(TAlertGlyph glyph, TSize size, std::int32_t dpi,
                                   bool pressed) const = 0;
  virtual TPoint ImageButtonPictureAt(TSize size, TSize picture, std::int32_t dpi,
                                      bool pressed) const = 0;

 protected:
  ~TAlertLayout() = default;
};

}  // namespace notilka::platform
