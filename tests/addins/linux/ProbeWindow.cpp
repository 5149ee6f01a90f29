// The host's main window as a probe reports it on Linux: its X window id.
#include "tests/addins/ProbeSupport.h"

namespace notilka::probe {

std::u16string DescribeMainWindow(platform::TWindowRef window) {
  if (!window) return u"none";
  return Widened(std::to_string(window.Value()));
}

}  // namespace notilka::probe
