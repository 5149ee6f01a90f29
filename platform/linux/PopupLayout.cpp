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
    if (caption[i] != u'&') out.Mnemonic = static_cast<int>(out.Text.size());
    out.Text.push_back(caption[i]);
  }
  return out;
}

TPopupLayout LayoutPopup(const std::vector<TSize>& texts) {
  TPopupLayout layout;
  int textWidth = 0;
  for (const TSize& text : texts) textWidth = std::max(textWidth, text.Width);
  const int entryWidth = std::max(kPopupMinWidth - 2 * kPopupBorder,
                                  kPopupTextLeft + textWidth + kPopupTextRight);
  int top = kPopupBorder + kPopupPadding;
  for (const TSize& text : texts) {
    const int height =
        std::max(kPopupEntryMinHeight, text.Height + 2 * kPopupEntryTextPadding);
    layout.Entries.push_back(TRect{kPopupBorder, top, kPopupBorder + entryWidth, top + height});
    layout.TextOrigins.push_back(
        TPoint{kPopupBorder + kPopupTextLeft, top + (height - text.Height) / 2});
    top += height;
  }
  layout.Size = TSize{entryWidth + 2 * kPopupBorder, top + kPopupPadding + kPopupBorder};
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
