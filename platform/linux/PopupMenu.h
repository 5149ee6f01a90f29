// Our own popup menu window on Linux, drawn with cairo and pango, on the
// worker's X connection: TPopupMenu::Popup shows it. Loop thread.
#pragma once

#include "platform/ClassLibrary.h"

namespace notilka::platform {

// Shows the menu's shown entries at the root point (x, y), kept on the
// screen; it takes the keyboard (arrows, Enter, Escape) and closes on a
// click outside. The picked entry is clicked through menu.Pick(command)
// after the window has closed. False when it cannot be shown.
bool ShowPopupMenu(TPopupMenu& menu, int x, int y);
bool PopupMenuOpen();
void ClosePopupMenu();

}  // namespace notilka::platform
