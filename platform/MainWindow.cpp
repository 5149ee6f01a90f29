#include "platform/MainWindow.h"

#include <cstring>

namespace notilka::platform {

bool IsHostMainWindowClass(const char* className) {
  if (!className) return false;
  return std::strcmp(className, "V8TopLevelFrameSDI") == 0 ||
         std::strcmp(className, "V8TopLevelFrame") == 0;
}

}  // namespace notilka::platform
