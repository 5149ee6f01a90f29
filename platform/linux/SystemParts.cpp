// What Linux carries out so far: the timers, on the add-in's worker loop,
// and the desktop alerts, on its X connection. The tray, the balloons and the
// main window are not there yet: their methods report that they are not yet
// there on this system, and the unload rules that depend on the main window
// do not apply.
#include "platform/SystemParts.h"

namespace notilka::platform {

bool SystemCarriesOut(TSystemPart part) {
  switch (part) {
    case TSystemPart::Timers:
    case TSystemPart::DesktopAlerts:
      return true;
    case TSystemPart::TrayIcon:
    case TSystemPart::Balloons:
    case TSystemPart::MainWindow:
      return false;
  }
  return false;
}

}  // namespace notilka::platform
