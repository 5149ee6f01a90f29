// Placement of an alert window and the alert's option set.
#include "alerts/AlertLogic.h"

#include <algorithm>
#include <climits>

#include "platform/Texts.h"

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

namespace {
constexpr std::int64_t kPictureWidthFactor = 2;

std::int64_t NotNegative(std::int32_t v) { return v < 0 ? 0 : v; }

// n * num / den rounded to nearest, for non-negative values that fit.
std::int64_t ScaleRounded(std::int64_t n, std::int64_t num, std::int64_t den) {
  if (den <= 0) return 0;
  const long double exact = static_cast<long double>(n) * num / den;
  return static_cast<std::int64_t>(exact + 0.5L);
}

std::int32_t Clamp32(std::int64_t v) {
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return static_cast<std::int32_t>(v);
}

TSize AlertFor(std::int64_t width, std::int64_t height, const TPictureAlertRule& rule) {
  return TSize{Clamp32(std::max<std::int64_t>(kPictureWidthFactor * width, rule.MinWidth)),
               Clamp32(std::max<std::int64_t>(height + NotNegative(rule.ExtraHeight),
                                              rule.MinHeight))};
}
}  // namespace

TSize AlertSizeForPicture(TSize picture, const TPictureAlertRule& rule) {
  return AlertFor(NotNegative(picture.Width), NotNegative(picture.Height), rule);
}

TPictureFit FitPictureToWorkArea(TSize picture, TSize workArea, const TPictureAlertRule& rule) {
  const std::int64_t width = NotNegative(picture.Width);
  const std::int64_t height = NotNegative(picture.Height);
  const std::int64_t areaWidth = NotNegative(workArea.Width);
  const std::int64_t areaHeight = NotNegative(workArea.Height);
  // The largest picture whose alert fits.
  const std::int64_t maxWidth = std::max<std::int64_t>(1, areaWidth / kPictureWidthFactor);
  const std::int64_t maxHeight =
      std::max<std::int64_t>(1, areaHeight - NotNegative(rule.ExtraHeight));
  std::int64_t shownWidth = width;
  std::int64_t shownHeight = height;
  if (width > maxWidth || height > maxHeight) {
    if (width * maxHeight >= height * maxWidth) {  // the width is the tighter limit
      shownWidth = maxWidth;
      shownHeight = std::max<std::int64_t>(1, ScaleRounded(height, maxWidth, width));
    } else {
      shownHeight = maxHeight;
      shownWidth = std::max<std::int64_t>(1, ScaleRounded(width, maxHeight, height));
    }
  }
  TSize alert = AlertFor(shownWidth, shownHeight, rule);
  alert.Width = Clamp32(std::min<std::int64_t>(alert.Width, std::max<std::int64_t>(areaWidth, 1)));
  alert.Height =
      Clamp32(std::min<std::int64_t>(alert.Height, std::max<std::int64_t>(areaHeight, 1)));
  return TPictureFit{TSize{Clamp32(shownWidth), Clamp32(shownHeight)}, alert};
}

THeaderSpan HeaderSpan(std::int32_t left, std::int32_t textWidth, std::int32_t limit) {
  const std::int64_t wanted = std::int64_t{left} + NotNegative(textWidth);
  if (wanted <= limit) return THeaderSpan{Clamp32(wanted), false};
  return THeaderSpan{std::max(left, limit), true};
}

std::int32_t MessageAreaBottom(std::int32_t top, std::int32_t formHeight, std::int32_t margin,
                               std::optional<std::int32_t> buttonRowTop, std::int32_t gap) {
  std::int64_t bottom = std::int64_t{formHeight} - margin;
  if (buttonRowTop) bottom = std::min(bottom, std::int64_t{*buttonRowTop} - gap);
  return Clamp32(std::max<std::int64_t>(bottom, top));
}

std::int32_t WholeLineCount(std::int32_t available, std::int32_t lineHeight) {
  if (available <= 0 || lineHeight <= 0) return 0;
  return available / lineHeight;
}

namespace {

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t'; }
bool IsLineEnd(char16_t c) { return c == u'\r' || c == u'\n'; }

// Whether a run may be cut after its first `n` units: not between the two
// units of a surrogate pair.
bool CharBoundary(std::u16string_view run, std::size_t n) {
  return n == 0 || n >= run.size() ||
         !(platform::IsHighSurrogate(run[n - 1]) && platform::IsLowSurrogate(run[n]));
}

std::size_t FirstCharLength(std::u16string_view run) {
  return CharBoundary(run, 1) ? 1 : 2;
}

std::u16string_view WithoutTrailingBlanks(std::u16string_view run) {
  while (!run.empty() && IsBlank(run.back())) run.remove_suffix(1);
  return run;
}

// The longest start of `run`, in units and never inside a pair, that
// `fits`; 0 when not even its first character does. The starts tried grow
// twofold and are then halved down, so no run much longer than the answer
// is measured.
template <class Fits>
std::size_t LongestFitting(std::u16string_view run, Fits&& fits) {
  std::size_t good = 0;             // fits
  std::size_t bad = run.size() + 1;  // does not fit
  for (std::size_t probe = 16;; probe *= 2) {
    std::size_t n = std::min(probe, run.size());
    if (!CharBoundary(run, n)) ++n;
    if (!fits(run.substr(0, n))) {
      bad = n;
      break;
    }
    good = n;
    if (n == run.size()) return n;
  }
  while (bad - good > 1) {
    std::size_t mid = good + (bad - good) / 2;
    if (!CharBoundary(run, mid)) {
      if (mid + 1 < bad) {
        ++mid;
      } else if (mid - 1 > good) {
        --mid;
      } else {
        break;
      }
    }
    if (fits(run.substr(0, mid))) {
      good = mid;
    } else {
      bad = mid;
    }
  }
  return good;
}

}  // namespace

TMessageLines WrapMessage(std::u16string_view text, std::int32_t width, std::int32_t maxLines,
                          const TTextMeasure& measure) {
  TMessageLines out;
  if (text.empty() || maxLines <= 0) return out;
  const auto limit = static_cast<std::size_t>(maxLines);
  const auto fitsLine = [&](std::u16string_view run) { return measure(run) <= width; };
  const std::size_t n = text.size();
  std::size_t pos = 0;
  bool done = false;
  while (!done && out.Lines.size() < limit) {
    std::size_t end = pos;
    while (end < n && !IsLineEnd(text[end])) ++end;
    const std::u16string_view rest = text.substr(pos, end - pos);
    const std::size_t fit = LongestFitting(rest, fitsLine);
    if (fit == rest.size()) {
      out.Lines.emplace_back(rest);
      pos = end;
    } else {
      // After the last word that fits; a word alone wider than the line
      // breaks inside it.
      std::size_t blank = fit;
      while (blank > 0 && !IsBlank(rest[blank])) --blank;
      const std::size_t words = WithoutTrailingBlanks(rest.substr(0, blank)).size();
      const std::size_t length = words > 0 ? words : std::max(fit, FirstCharLength(rest));
      out.Lines.emplace_back(rest.substr(0, length));
      pos += words > 0 ? blank : length;
      while (pos < end && IsBlank(text[pos])) ++pos;
    }
    if (pos < end) continue;  // the line goes on in the next one
    if (end == n) {
      done = true;
    } else {
      pos = end + (text[end] == u'\r' && end + 1 < n && text[end + 1] == u'\n' ? 2 : 1);
    }
  }
  if (done) return out;
  const bool left = std::any_of(text.begin() + static_cast<std::ptrdiff_t>(pos), text.end(),
                                [](char16_t c) { return !IsBlank(c) && !IsLineEnd(c); });
  if (!left) return out;
  const std::u16string_view last = WithoutTrailingBlanks(out.Lines.back());
  std::u16string marked;
  const std::size_t kept = LongestFitting(last, [&](std::u16string_view run) {
    marked.assign(WithoutTrailingBlanks(run));
    marked += kEllipsis;
    return measure(marked) <= width;
  });
  marked.assign(WithoutTrailingBlanks(last.substr(0, kept)));
  marked += kEllipsis;
  out.Lines.back() = std::move(marked);
  out.Ellipsis = true;
  return out;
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
