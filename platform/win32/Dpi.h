// What DPI applies where, as Windows tells it.
#pragma once

#include <windows.h>

#include "platform/DisplayScale.h"

namespace notilka::platform {

// The DPI a window of the calling thread gets where `window` is now: the
// monitor's DPI for a per-monitor aware thread, the system DPI for a
// system-aware one, 96 for a client that is not aware of the scale (the
// system then scales its windows itself). Null: the system DPI as the calling
// thread sees it.
int WindowDpi(HWND window);

// The DPI at which the calling thread sees the system's own metrics (the
// taskbar and its notification area): 96 when it is not aware of the scale.
int ThreadSystemDpi();

// The system's icon font at `dpi`, as a LOGFONT.
LOGFONTA IconTitleFontForDpi(int dpi);

// A new 24-bit copy of a bitmap resized to width x height with the system's
// smoothing stretch (HALFTONE); null when the system refuses. The caller owns
// the result.
HBITMAP ResizedBitmap(HBITMAP source, int width, int height);

}  // namespace notilka::platform
