/*
 * Works out what the popup shows and where, from sizes the menu window has already measured.
 * Captions lose their '&' marks, lengths are scaled to the DPI, and LayoutPopup stacks the entries
 * into boxes whose total size PlacePopup then fits into the work area. Entries and TextOrigins run
 * parallel to the given texts, so an index from EntryAt or NextEntry fits the caller's own list of
 * entries.
 */
#include "platform/linux/PopupLayout.h"

#include <algorithm>

namespace notilka::platform {

TMenuCaption MenuCaption(std::u16string_view caption) {
  TMenuCaption out;
  for (std::size_t i = 0; i < caption.size(); ++i) {
    const char16_t c = caption[i];
    if (c != u'&') {
      out.Text.push_back(c);
      continue;
    }
    if (i + 1 >= caption.size()) break;  // a '&' at the end
    ++i;
    // The index is taken before the character is appended: "A&&B&C" gives the text "A&BC" and the
    // mnemonic 3.
    if (caption[i] != u'&') out.Mnemonic = static_cast<int>(out.Text.size());
    out.Text.push_back(caption[i]);
  }
  return out;
}

TPopupMetrics PopupMetrics(int dpi) {
  TPopupMetrics m;
  m.Border = ScaleToDpi(kPopupBorder, dpi);
  m.Padding = ScaleToDpi(kPopupPadding, dpi);
  m.EntryMinHeight = ScaleToDpi(kPopupEntryMinHeight, dpi);
  m.EntryTextPadding = ScaleToDpi(kPopupEntryTextPadding, dpi);
  m.TextLeft = ScaleToDpi(kPopupTextLeft, dpi);
  m.TextRight = ScaleToDpi(kPopupTextRight, dpi);
  m.MinWidth = ScaleToDpi(kPopupMinWidth, dpi);
  return m;
}

int PopupFontSize(int size, int dpi) { return std::max(1, ScaleToDpi(size, dpi)); }

TPopupLayout LayoutPopup(const std::vector<TSize>& texts, const TPopupMetrics& m) {
  TPopupLayout layout;
  layout.Border = m.Border;
  int textWidth = 0;
  for (const TSize& text : texts) textWidth = std::max(textWidth, text.Width);
  // All entries share one width. With the default metrics and a widest text of 50 this is max(78,
  // 102) = 102, and the window is 104 wide.
  const int entryWidth =
      std::max(m.MinWidth - 2 * m.Border, m.TextLeft + textWidth + m.TextRight);
  int top = m.Border + m.Padding;
  for (const TSize& text : texts) {
    const int height = std::max(m.EntryMinHeight, text.Height + 2 * m.EntryTextPadding);
    layout.Entries.push_back(TRect{m.Border, top, m.Border + entryWidth, top + height});
    layout.TextOrigins.push_back(TPoint{m.Border + m.TextLeft, top + (height - text.Height) / 2});
    top += height;
  }
  layout.Size = TSize{entryWidth + 2 * m.Border, top + m.Padding + m.Border};
  return layout;
}

TPoint PlacePopup(TPoint at, TSize size, TRect area) {
  TPoint place = at;
  if (place.Left + size.Width > area.Right) place.Left = at.Left - size.Width;
  if (place.Top + size.Height > area.Bottom) place.Top = at.Top - size.Height;
  place.Left = std::max(area.Left, std::min(place.Left, area.Right - size.Width));
  place.Top = std::max(area.Top, std::min(place.Top, area.Bottom - size.Height));
  return place;
}

int EntryAt(const TPopupLayout& layout, TPoint point) {
  for (std::size_t i = 0; i < layout.Entries.size(); ++i) {
    const TRect& r = layout.Entries[i];
    // Right and bottom edges are exclusive, so a point on the edge two entries share belongs to
    // the lower one.
    if (point.Left >= r.Left && point.Left < r.Right && point.Top >= r.Top &&
        point.Top < r.Bottom) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

int NextEntry(const std::vector<bool>& enabled, int current, int step) {
  const int count = static_cast<int>(enabled.size());
  if (count == 0 || step == 0) return -1;
  step = step > 0 ? 1 : -1;
  // Starting one place outside the list makes the first step land on the first or the last entry.
  int at = current < 0 || current >= count ? (step > 0 ? -1 : count) : current;
  for (int tried = 0; tried < count; ++tried) {
    at += step;
    if (at >= count) at = 0;
    if (at < 0) at = count - 1;
    if (enabled[static_cast<std::size_t>(at)]) return at;
  }
  return -1;
}

}  // namespace notilka::platform
