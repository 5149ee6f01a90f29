// What Linux carries out so far: the timers, on the add-in's worker loop,
// and the main window, through EWMH on its X connection. The tray, the
// balloons and the alerts are not there yet: their methods report that they
// are not yet there on this system.
#include "platform/SystemParts.h"

namespace notilka::platform {

bool SystemCarriesOut(TSystemPart part) {
  switch (part) {
    case TSystemPart::Timers:
    case TSystemPart::MainWindow:
      return true;
    case TSystemPart::TrayIcon:
    case TSystemPart::Balloons:
    case TSystemPart::DesktopAlerts:
      return false;
  }
  return false;
}

}  // namespace notilka::platform
