// Which of the add-in's desktop parts this system's side carries out. A
// method whose part is not carried out on the system it runs on reports
// false with a reason that says so, instead of pretending to work.
//
// Portable: no system header.
#pragma once

namespace notilka::platform {

enum class TSystemPart {
  TrayIcon,       // the notification-area icon, its hint, picture and menu
  Balloons,       // the tray icon's balloons
  DesktopAlerts,  // the desktop alert window
  Timers,         // the class library's timers (the main and back timers)
  MainWindow,     // the lookup of the host's main window at load and its commands
};

// Whether this system's side carries the part out.
bool SystemCarriesOut(TSystemPart part);

}  // namespace notilka::platform
