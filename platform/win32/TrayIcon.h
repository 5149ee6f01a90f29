// The tray icon on Windows: Shell_NotifyIconW with the wide record of the V2
// size, the icon's hidden window and its private messages.
#pragma once

#include <windows.h>
#include <shellapi.h>

#include <cstddef>

#include "platform/TrayIcon.h"

namespace notilka::platform {

// The record size the shell is told: the wide layout up to dwInfoFlags, the
// V2 size of the architecture (936 bytes on 32-bit Windows, 952 on 64-bit).
constexpr std::size_t kTrayRecordSize = offsetof(NOTIFYICONDATAW, dwInfoFlags) + sizeof(DWORD);
static_assert(kTrayRecordSize == NOTIFYICONDATAW_V2_SIZE);
static_assert(kTrayRecordSize == (sizeof(void*) == 8 ? 952 : 936));

// Private messages of the icon's window.
constexpr UINT WM_TRAY_NOTIFY = WM_APP + 0x101;  // the shell's callback message
// Timer of the icon's window that holds a click back for the double-click time.
constexpr UINT_PTR kClickDelayTimerId = 1;

// The shell's limits in UTF-16 units.
constexpr std::size_t kTipLength = 127;
constexpr std::size_t kBalloonTextLength = 255;
constexpr std::size_t kBalloonTitleLength = 63;

// The shell's NIIF_ flag of a balloon kind.
DWORD BalloonInfoFlags(TBalloonKind kind);

// The record as the shell last saw it (or would see it).
const NOTIFYICONDATAW& TrayIconRecord(const TTrayIconComponent& icon);

}  // namespace notilka::platform
