// The owner trick on a top-level window's owner slot.
#pragma once

#include <windows.h>

namespace notilka::platform {

// The shell gives a top-level window a taskbar button only while it has no
// owner. Writing GWLP_HWNDPARENT gives a window an owner after creation; the
// desktop window serves as one that is never minimised, hidden or destroyed,
// so the owned window stays as it is in every other respect. The desktop's
// handle bits are ORed into the slot rather than stored over it, so that an
// owner the window already had is not dropped: that value is what the 1C
// scripts' windows have always got.
void AddDesktopOwner(HWND window);
// Takes the desktop's bits out of the owner slot again.
void RemoveDesktopOwner(HWND window);

}  // namespace notilka::platform
