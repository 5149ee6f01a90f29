// What Linux carries out so far: the timers, on the add-in's worker loop.
// The tray, the balloons, the alerts and the main window are not there yet:
// their methods report that they are not yet there on this system, and the
// unload rules that depend on the main window do not apply.
#include "platform/SystemParts.h"

namespace notilka::platform {

bool SystemCarriesOut(TSystemPart part) {
  switch (part) {
    case TSystemPart::Timers:
      return true;
    case TSystemPart::TrayIcon:
    case TSystemPart::Balloons:
    case TSystemPart::DesktopAlerts:
    case TSystemPart::MainWindow:
      return false;
  }
  return false;
}

}  // namespace notilka::platform
