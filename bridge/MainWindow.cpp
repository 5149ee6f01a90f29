// Finding the host's main window at load, and the unload check.
#include "BridgeInternals.h"
#include "platform/MainWindow.h"
#include "platform/Process.h"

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
  if (platform::WindowExists(FoundMainWindow)) return;
  KillHostProcess();
}

void KillHostProcess() { platform::EndProcessNow(kKilledHostExitCode); }

}  // namespace notilka::bridge
