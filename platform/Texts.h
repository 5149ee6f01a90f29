// UTF-16 texts on their way to the system: cuts counted in UTF-16 units that
// never part a surrogate pair, and the shown form of a text, in which a
// surrogate without its partner becomes U+FFFD. The texts given to the host
// in events are never passed through these: they go back as they came.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace notilka::platform {

constexpr wchar_t kReplacementCharacter = L'\xFFFD';

constexpr bool IsHighSurrogate(wchar_t c) { return c >= 0xD800 && c <= 0xDBFF; }
constexpr bool IsLowSurrogate(wchar_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// How many leading units of text a cut at limit units keeps: limit, or one
// fewer when unit limit - 1 and unit limit form a pair; the whole text when
// it is not longer than limit.
std::size_t CutLength(std::wstring_view text, std::size_t limit);
// The first CutLength(text, limit) units.
std::wstring CutText(std::wstring_view text, std::size_t limit);
// The text with each lone surrogate replaced by U+FFFD; as long as the text.
std::wstring ShownText(std::wstring_view text);
// The shown form of the cut, zero-terminated into a field of capacity units
// (the cut is at most capacity - 1 units long).
void CopyShownText(wchar_t* field, std::size_t capacity, std::wstring_view text,
                   std::size_t limit);

}  // namespace notilka::platform
