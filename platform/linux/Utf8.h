// The one crossing between our UTF-16 texts and the system's UTF-8 ones on
// Linux (paths, the C library's texts, the code page).
#pragma once

#include <string>
#include <string_view>

namespace notilka::platform {

// A lone surrogate becomes `replacement` (0: the text is refused, and the
// result is empty).
std::string Utf8Of(std::u16string_view text, char replacement = '?');
// For what a person reads (a tooltip, a menu entry, a notice): a lone
// surrogate becomes U+FFFD, so the result is always valid UTF-8.
std::string Utf8ForScreen(std::u16string_view text);
// Malformed UTF-8 refuses the whole text: the result is empty and `ok`
// false.
std::u16string Utf16Of(std::string_view text, bool* ok = nullptr);

}  // namespace notilka::platform
