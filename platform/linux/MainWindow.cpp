// The host's main window on Linux, first version: the lookup through EWMH
// needs the add-in's own X connection, which is not there yet. No window is
// found, so every command does nothing (SystemParts.h tells the component
// and the unload rules so).
#include "platform/MainWindow.h"

namespace notilka::platform {

bool WindowExists(TWindowRef) { return false; }
void ShowWindowForward(TWindowRef) {}
void HideWindow(TWindowRef) {}
void CloseWindow(TWindowRef) {}
void TakeOffTaskPanel(TWindowRef) {}
void PutBackOnTaskPanel(TWindowRef) {}
TWindowRef FindHostMainWindow() { return TWindowRef(); }
void CloseStrayStartupBox() {}

}  // namespace notilka::platform
