// Desktop toolkit of the host emulator: observing what an add-in hands the
// shell, finding tray icons, clicking like a user, reading popup menus.
#pragma once
