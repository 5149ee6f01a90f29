// The system's 8-bit code page on Linux is UTF-8: the desktops the client
// runs on (Astra Linux, RED OS, ALT, Debian and Ubuntu) use UTF-8 locales,
// and the client's own texts cross to the system as UTF-8. A lone surrogate
// comes out as "?", as a code page's missing character does on Windows.
#include "platform/CodePage.h"

#include "platform/linux/Utf8.h"

namespace notilka::platform {

std::string ToSystemCodePage(std::u16string_view text) { return Utf8Of(text, '?'); }

std::u16string FromSystemCodePage(std::string_view text) { return Utf16Of(text); }

}  // namespace notilka::platform
