// Finding the host's main window at load, and the unload check.
#include <cstring>

#include "BridgeInternals.h"
#include "platform/MainWindow.h"
#include "platform/Process.h"

namespace notilka::bridge {

platform::TWindowRef FoundMainWindow;

platform::TWindowRef HostMainWindow() { return FoundMainWindow; }

bool IsHostMainWindowClass(const char* className) {
  if (!className) return false;
  return std::strcmp(className, "V8TopLevelFrameSDI") == 0 ||
         std::strcmp(className, "V8TopLevelFrame") == 0;
}

void FindHostMainWindow() {
  FoundMainWindow = platform::FindMainWindowOfThread(&IsHostMainWindowClass);
  platform::CloseStrayStartupBox();
}

void CheckHostMainWindowOnUnload() {
  if (platform::WindowExists(FoundMainWindow)) return;
  KillHostProcess();
}

void KillHostProcess() { platform::EndProcessNow(kKilledHostExitCode); }

}  // namespace notilka::bridge
