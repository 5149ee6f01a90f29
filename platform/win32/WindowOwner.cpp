#include "platform/win32/WindowOwner.h"

namespace notilka::platform {

namespace {
LONG_PTR DesktopBits() { return reinterpret_cast<LONG_PTR>(GetDesktopWindow()); }
}  // namespace

void AddDesktopOwner(HWND window) {
  const LONG_PTR owner = GetWindowLongPtrW(window, GWLP_HWNDPARENT);
  SetWindowLongPtrW(window, GWLP_HWNDPARENT, owner | DesktopBits());
}

void RemoveDesktopOwner(HWND window) {
  const LONG_PTR owner = GetWindowLongPtrW(window, GWLP_HWNDPARENT);
  SetWindowLongPtrW(window, GWLP_HWNDPARENT, owner & ~DesktopBits());
}

}  // namespace notilka::platform
