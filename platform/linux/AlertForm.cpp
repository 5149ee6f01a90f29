// The desktop alert window on Linux, first version: the window needs the
// add-in's X connection on its worker thread, which is not there yet, so a
// form is refused (SystemParts.h tells the component so before it asks).
#include "platform/AlertWindow.h"

namespace notilka::platform {

std::unique_ptr<TDesktopAlertForm> CreateDesktopAlertForm(TComponent*, const TAlertLayout&) {
  throw EOutOfResources("the desktop alert window is not yet there on this system");
}

TAlertFont IconFont() { return TAlertFont{}; }

// The screen of the commonest desktop until the root window can be asked.
TRect DesktopWorkArea() { return TRect{0, 0, 1024, 768}; }

std::int32_t DesktopSystemDpi() { return kDefaultDpi; }

}  // namespace notilka::platform
