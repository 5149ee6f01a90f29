// The host's main window as a probe reports it on Windows: its class name.
#include <windows.h>

#include "bridge/BridgeInternals.h"
#include "platform/win32/ClassLibrary.h"
#include "tests/addins/ProbeSupport.h"

namespace notilka::probe {

std::u16string DescribeMainWindow(platform::TWindowRef window) {
  if (!window) return u"none";
  char name[256] = {};
  GetClassNameA(platform::WindowOf(window), name, sizeof name);
  return bridge::AnsiToWide(name);
}

}  // namespace notilka::probe
