// What a notice of org.freedesktop.Notifications carries for a balloon: its
// icon by a standard icon name, and its texts as the server reads them.
// Pure; the notice client (Notices.h) sends them.
#pragma once

#include <string>
#include <string_view>

#include "platform/TrayIcon.h"

namespace notilka::platform {

// The freedesktop icon-naming name of the balloon's picture; empty for none
// (and for a kind outside the four).
const char* NoticeIconName(TBalloonKind kind);
// The text as UTF-8 that the server shows letter for letter: a lone
// surrogate as U+FFFD, and, for a server that reads markup in the body
// ("body-markup"), "&", "<" and ">" as their entities.
std::string NoticeBody(std::u16string_view text, bool serverReadsMarkup);

}  // namespace notilka::platform
