// The arithmetic of our own popup menu window: the captions' mnemonics, the
// entries' boxes, the window's place on the screen, the entry under a point
// and the keyboard's moves. Pure: no system call.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/DisplayScale.h"
#include "platform/Geometry.h"

namespace notilka::platform {

// A caption as a Windows menu shows it: "&&" is one '&', a '&' before
// another character marks that character as the entry's mnemonic and is not
// shown, and a '&' at the end is not shown. `Mnemonic` is the index in
// `Text` of the marked character (the last one marked), -1 when none.
struct TMenuCaption {
  std::u16string Text;
  int Mnemonic = -1;
  bool operator==(const TMenuCaption&) const = default;
};
TMenuCaption MenuCaption(std::u16string_view caption);

// Pixels of the window's frame and of its entries at 96 DPI.
inline constexpr int kPopupBorder = 1;         // the frame line
inline constexpr int kPopupPadding = 2;        // above the first entry and below the last
inline constexpr int kPopupEntryMinHeight = 22;
inline constexpr int kPopupEntryTextPadding = 4;  // above and below an entry's text
inline constexpr int kPopupTextLeft = 28;      // from the entry's left edge to its text
inline constexpr int kPopupTextRight = 24;     // from the text to the entry's right edge
inline constexpr int kPopupMinWidth = 80;

// Those lengths at a DPI, each scaled as the alerts' lengths are
// (ScaleToDpi); the constants above at 96 DPI and for a DPI of 0 or less.
struct TPopupMetrics {
  int Border = kPopupBorder;
  int Padding = kPopupPadding;
  int EntryMinHeight = kPopupEntryMinHeight;
  int EntryTextPadding = kPopupEntryTextPadding;
  int TextLeft = kPopupTextLeft;
  int TextRight = kPopupTextRight;
  int MinWidth = kPopupMinWidth;
  bool operator==(const TPopupMetrics&) const = default;
};
TPopupMetrics PopupMetrics(int dpi);

// A font's size (pango's units, of points or of pixels alike) as the
// desktop's font is named at 96 DPI, for `dpi`; at least one unit.
int PopupFontSize(int size, int dpi);

struct TPopupLayout {
  TSize Size;                        // the window's
  std::vector<TRect> Entries;        // in the window's coordinates
  std::vector<TPoint> TextOrigins;   // the top left corner of each entry's text
  int Border = kPopupBorder;         // the frame line's width
};
// `texts` are the pixel sizes of the entries' captions as they are drawn.
TPopupLayout LayoutPopup(const std::vector<TSize>& texts,
                         const TPopupMetrics& metrics = TPopupMetrics{});

// The window's top left corner for a menu asked for at `at`: its top left
// corner at the point; to the left of the point when it would cross the
// area's right edge, above it when it would cross the bottom; then moved
// inside the area (its left and top edges win when it is larger).
TPoint PlacePopup(TPoint at, TSize size, TRect area);

// The entry at a point of the window, -1 when the point is on none.
int EntryAt(const TPopupLayout& layout, TPoint point);

// The next entry that can be chosen from `current` in the direction of
// `step` (+1 down, -1 up), round the ends; from -1, the first (down) or the
// last (up). -1 when no entry can be chosen.
int NextEntry(const std::vector<bool>& enabled, int current, int step);

}  // namespace notilka::platform
