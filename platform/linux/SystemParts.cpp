// What Linux carries out so far: the timers, on the add-in's worker loop,
// the main window, through EWMH on its X connection, the tray icon with its
// menu and balloons on the add-in's own bus connection (a StatusNotifierItem,
// or the XEmbed tray), and the desktop alerts on its X connection: every
// part.
#include "platform/SystemParts.h"

namespace notilka::platform {

bool SystemCarriesOut(TSystemPart part) {
  switch (part) {
    case TSystemPart::Timers:
    case TSystemPart::MainWindow:
    case TSystemPart::TrayIcon:
    case TSystemPart::Balloons:
    case TSystemPart::DesktopAlerts:
      return true;
  }
  return false;
}

}  // namespace notilka::platform
