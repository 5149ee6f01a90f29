// Finding the host's main window at load, and the unload check.
#include "BridgeInternals.h"
#include "platform/MainWindow.h"
#include "platform/Process.h"
#include "platform/SystemParts.h"

namespace notilka::bridge {

platform::TWindowRef FoundMainWindow;

platform::TWindowRef HostMainWindow() { return FoundMainWindow; }

bool IsHostMainWindowClass(const char* className) {
  return platform::IsHostMainWindowClass(className);
}

void FindHostMainWindow() {
  FoundMainWindow = platform::FindHostMainWindow();
  platform::CloseStrayStartupBox();
}

void CheckHostMainWindowOnUnload() {
  // A system that does not look the main window up, or a process whose
  // windows the add-in cannot see (a Linux client without an X display),
  // has no main window to lose: ending it would end every such client.
  if (!platform::SystemCarriesOut(platform::TSystemPart::MainWindow) ||
      !platform::HostWindowsVisible())
    return;
  if (platform::WindowExists(FoundMainWindow)) return;
  KillHostProcess();
}

void KillHostProcess() { platform::EndProcessNow(kKilledHostExitCode); }

}  // namespace notilka::bridge
