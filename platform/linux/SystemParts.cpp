// What Linux carries out so far. The desktop parts need the add-in's own
// worker thread with its X and D-Bus connections, which is not there yet:
// until it is, their methods report that they are not yet there on this
// system, and the unload rules that depend on the main window do not apply.
#include "platform/SystemParts.h"

namespace notilka::platform {

bool SystemCarriesOut(TSystemPart part) {
  switch (part) {
    case TSystemPart::TrayIcon:
    case TSystemPart::Balloons:
    case TSystemPart::DesktopAlerts:
    case TSystemPart::Timers:
    case TSystemPart::MainWindow:
      return false;
  }
  return false;
}

}  // namespace notilka::platform
