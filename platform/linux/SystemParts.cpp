// What Linux carries out so far: the timers, on the add-in's worker loop,
// the main window, through EWMH on its X connection, and the tray icon with
// its menu and balloons on the add-in's own bus connection (a
// StatusNotifierItem, or the XEmbed tray). The alerts are not there yet:
// their methods report that they are not yet there on this system.
#include "platform/SystemParts.h"

namespace notilka::platform {

bool SystemCarriesOut(TSystemPart part) {
  switch (part) {
    case TSystemPart::Timers:
    case TSystemPart::MainWindow:
    case TSystemPart::TrayIcon:
    case TSystemPart::Balloons:
      return true;
    case TSystemPart::DesktopAlerts:
      return false;
  }
  return false;
}

}  // namespace notilka::platform
