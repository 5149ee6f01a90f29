#include "Texts.h"

#include <algorithm>
#include <cstring>

namespace notilka::platform {

std::size_t CutLength(std::u16string_view text, std::size_t limit) {
  if (text.size() <= limit) return text.size();
  if (limit > 0 && IsHighSurrogate(text[limit - 1]) && IsLowSurrogate(text[limit])) {
    return limit - 1;
  }
  return limit;
}

std::u16string CutText(std::u16string_view text, std::size_t limit) {
  return std::u16string(text.substr(0, CutLength(text, limit)));
}

std::u16string ShownText(std::u16string_view text) {
  std::u16string shown(text);
  const std::size_t n = shown.size();
  for (std::size_t i = 0; i < n; ++i) {
    const char16_t c = shown[i];
    if (IsHighSurrogate(c)) {
      if (i + 1 < n && IsLowSurrogate(shown[i + 1])) {
        ++i;  // a pair
      } else {
        shown[i] = kReplacementCharacter;
      }
    } else if (IsLowSurrogate(c)) {
      shown[i] = kReplacementCharacter;  // no high surrogate before it
    }
  }
  return shown;
}

void CopyShownText(char16_t* field, std::size_t capacity, std::u16string_view text,
                   std::size_t limit) {
  if (capacity == 0) return;
  const std::u16string shown = ShownText(CutText(text, std::min(limit, capacity - 1)));
  std::memcpy(field, shown.data(), shown.size() * sizeof(char16_t));
  field[shown.size()] = u'\0';
}

}  // namespace notilka::platform
