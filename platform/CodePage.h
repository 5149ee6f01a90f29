// Texts in the system's 8-bit code page, for the rules that read a text as
// its 8-bit form (a parameter's text read as an integer). On Windows that is
// the process's code page for 8-bit texts (1251 on a Russian system), with
// the system's own mapping of characters the code page lacks.
//
// Portable: no system header.
#pragma once

#include <string>
#include <string_view>

namespace notilka::platform {

// A text in the system's 8-bit code page; characters the code page lacks
// come out as the system maps them (often "?"). Empty for an empty text and
// for one the system cannot convert.
std::string ToSystemCodePage(std::u16string_view text);
// An 8-bit text of the system's code page as UTF-16; empty for an empty text
// and for one the system cannot convert.
std::u16string FromSystemCodePage(std::string_view text);

}  // namespace notilka::platform
