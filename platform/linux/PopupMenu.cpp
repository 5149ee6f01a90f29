// No popup window yet: a menu does not open.
#include "platform/linux/PopupMenu.h"

namespace notilka::platform {

bool ShowPopupMenu(TPopupMenu&, int, int) { return false; }
bool PopupMenuOpen() { return false; }
void ClosePopupMenu() {}

}  // namespace notilka::platform
