// UTF-16 texts on their way to the screen: cuts counted in UTF-16 units that
// never part a surrogate pair, and the shown form of a text, in which a
// surrogate without its partner becomes U+FFFD. The texts given to the host
// in events are never passed through these: they go back as they came.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace notilka::platform {

constexpr char16_t kReplacementCharacter = u'\xFFFD';

constexpr bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
constexpr bool IsLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// How many leading units of text a cut at limit units keeps: limit, or one
// fewer when unit limit - 1 and unit limit form a pair; the whole text when
// it is not longer than limit.
std::size_t CutLength(std::u16string_view text, std::size_t limit);
// The first CutLength(text, limit) units.
std::u16string CutText(std::u16string_view text, std::size_t limit);
// The text with each lone surrogate replaced by U+FFFD; as long as the text.
std::u16string ShownText(std::u16string_view text);
// The shown form of the cut, zero-terminated into a field of capacity units
// (the cut is at most capacity - 1 units long).
void CopyShownText(char16_t* field, std::size_t capacity, std::u16string_view text,
                   std::size_t limit);

}  // namespace notilka::platform
