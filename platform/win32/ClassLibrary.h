// The class library's Windows entry points, for the Windows code of other
// parts (the alert window, the tray icon) and for tests: window references
// as handles, the popup menu owned by a given window, the open menu's
// handle, a control's window and an icon's picture.
#pragma once

#include <windows.h>

#include "platform/ClassLibrary.h"
#include "platform/WindowRef.h"
#include "platform/win32/Handles.h"

namespace notilka::platform {

inline HWND WindowOf(TWindowRef window) { return reinterpret_cast<HWND>(window.Value()); }
inline TWindowRef WindowRefOf(HWND window) { return TWindowRef(window); }

// Shows the menu at a screen point, owned by a window of this thread (see
// TPopupMenu::Popup).
inline void PopupMenuAt(TPopupMenu& menu, int x, int y, HWND owner) {
  menu.Popup(x, y, WindowRefOf(owner));
}
// The menu handle while the menu is open, null otherwise.
inline HMENU OpenMenuHandle(const TPopupMenu& menu) {
  return static_cast<HMENU>(const_cast<void*>(menu.OpenHandle()));
}

inline HWND ControlWindow(const TWinControl& control) { return WindowOf(control.Window()); }

struct TIcon::TImpl {
  UniqueIcon icon;
};
const TIcon::TImpl& IconImpl(const TIcon& icon);
// The icon's picture, owned by the icon; null while it is empty.
inline HICON IconHandle(const TIcon& icon) { return IconImpl(icon).icon.get(); }

}  // namespace notilka::platform
