// The alert window's layout as plain functions: the lengths of its controls
// at 96 DPI, turned into pixels at a DPI, from the facts the window measures.
// Every system's alert window is handed these results (DesktopAlertLayout).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "alerts/AlertLogic.h"
#include "platform/AlertLayout.h"

namespace notilka::alerts {

using platform::TAlertFormBounds;
using platform::TAlertHeaderFacts;
using platform::TAlertShowFacts;

// Lengths at 96 DPI.
inline constexpr std::int32_t kAlertButtonTop = 10;
inline constexpr std::int32_t kAlertButtonSize = 15;
inline constexpr std::int32_t kCloseRightGap = 17;   // close button left = client width - 17
inline constexpr std::int32_t kDropDownOffset = 16;  // drop-down left = close button left - 16
inline constexpr std::int32_t kShownPictureTop = 13;
inline constexpr std::int32_t kHeaderGap = 5;       // between the picture and the header
inline constexpr std::int32_t kMessageIndent = 8;   // the message's left past the header's
inline constexpr std::int32_t kHeaderButtonGap = 4;  // between the header's end and a button
inline constexpr std::int32_t kButtonRowGap = 2;     // between the message and the image buttons
// The first boxes of the painted controls on a form of the default size; the
// message keeps its right and bottom distances when the form is resized.
inline constexpr TRect kPictureBox{8, 11, 8 + 32, 11 + 32};
inline constexpr TRect kHeaderBox{48, 11, 48 + 71, 11 + 13};
inline constexpr TRect kMessageBox{56, 24, 56 + 67, 24 + 13};
// The message's lines end as far above the bottom as the picture and the
// header begin below the top.
inline constexpr std::int32_t kMessageBottomMargin = kShownPictureTop;
// An image button: 21 x 21, every 22 from the left edge at 2, 23 above the
// bottom.
inline constexpr std::int32_t kImageButtonLeft = 2;
inline constexpr std::int32_t kImageButtonPitch = 22;
inline constexpr std::int32_t kImageButtonSize = 21;
inline constexpr std::int32_t kImageButtonRise = 23;

// The controls' first bounds at `dpi` for a form of client size `client`:
// the header buttons against the right edge, the message keeping the right
// and bottom distances of its first box, the picture box its picture's size
// (a length when there is none) and the header its first box.
TAlertFormBounds FormBoundsAtDpi(TSize client, std::int32_t dpi, std::optional<TSize> picture);

// The header's right edge from its measured text (HeaderSpan), no further than
// a gap before the leftmost header button shown or the right edge, and its
// height of one line.
TAlertFormBounds SizeHeader(const TAlertFormBounds& bounds, TSize client, std::int32_t dpi,
                            const TAlertHeaderFacts& header);

// The anchors after a resize from `from` to `to`: the header buttons move
// with the right edge, the message's right and bottom edges with the form's.
TAlertFormBounds AnchorBounds(const TAlertFormBounds& bounds, TSize from, TSize to);

// The picture box at its place, `picture` in size.
TAlertFormBounds SizePicture(const TAlertFormBounds& bounds, TSize picture);

// The show step's layout: the drop-down button beside the close button, or
// in its place without one; the picture at its shown top; the header after
// the picture on its row (sized when `facts.Header` holds its facts); the
// message indented below the header, down to MessageAreaBottom and right to
// the drop-down button.
TAlertFormBounds ShownBounds(const TAlertFormBounds& bounds, const TAlertShowFacts& facts);

// The message's lines for its area: as many whole lines of `lineHeight` as
// the area's height takes (WholeLineCount), wrapped to its width.
TMessageLines MessageLinesFor(std::u16string_view text, TSize area, std::int32_t lineHeight,
                              const TTextMeasure& measure);

// The bounds of the image button at `index` on a form `formHeight` high.
TRect ImageButtonBounds(std::size_t index, std::int32_t formHeight, std::int32_t dpi);

// ---- What the windows paint, in pixels at a DPI ----

// Painting lengths at 96 DPI: the first row of the body's gradient, the
// grip's dots (their count, their pitch, their side) and the frame's width.
inline constexpr std::int32_t kBodyTop = 9;
inline constexpr std::int32_t kGripDots = 10;
inline constexpr std::int32_t kGripPitch = 4;
inline constexpr std::int32_t kGripDot = 2;
inline constexpr std::int32_t kBorderWidth = 1;

// The colour `step` of `steps` from `from` to `to` (0x00BBGGRR), each
// channel on its own, rounded towards `from`; `from` when `steps` is none.
std::uint32_t BlendColor(std::uint32_t from, std::uint32_t to, std::int32_t step,
                         std::int32_t steps);

// The background's colour of each row of a form `height` high at `dpi`:
// `captionFrom` in row 0 to `captionTo` in the caption strip's last row, the
// body's first colour down to its first row, then `windowFrom` to
// `windowTo` in the last row inside the frame (the frame's row below takes
// that colour too).
std::vector<std::uint32_t> BackgroundRows(std::uint32_t captionFrom, std::uint32_t captionTo,
                                          std::uint32_t windowFrom, std::uint32_t windowTo,
                                          std::int32_t height, std::int32_t dpi);

// The frame's four sides in a box of `size` (the form's, or a hot button's):
// top, bottom, left, right; a side of no length is empty.
std::vector<TRect> FrameSides(TSize size, std::int32_t dpi);

// The grip's dots centred at the top of a form `width` wide: each dot's
// dark square and, over it, its light one. No dot's light square touches
// another dot's dark one.
using platform::TGripDots;
TGripDots GripDots(std::int32_t width, std::int32_t dpi);

// A header button's glyph in a button of `size`, as rows of one pixel: the
// close button's cross (two strokes of 2 x 1 blocks, 7 rows at 96 DPI) and
// the drop-down's triangle (7 wide, 4 high at 96 DPI), centred, moved a
// length right and down while the button is pressed.
std::vector<TRect> CloseGlyph(TSize size, std::int32_t dpi, bool pressed);
std::vector<TRect> DropDownGlyph(TSize size, std::int32_t dpi, bool pressed);

// Where an image button of `size` draws its list's picture of `picture`:
// centred, moved a length right and down while pressed.
TPoint ImageButtonPictureAt(TSize size, TSize picture, std::int32_t dpi, bool pressed);

// The layout above, as the alert windows are handed it.
const platform::TAlertLayout& DesktopAlertLayout();

}  // namespace notilka::alerts
