#include "platform/Process.h"

#include <windows.h>

namespace notilka::platform {

void SleepMilliseconds(std::uint32_t milliseconds) { Sleep(milliseconds); }

void EndProcessNow(int exitCode) {
  HANDLE self = OpenProcess(PROCESS_TERMINATE, FALSE, GetCurrentProcessId());
  TerminateProcess(self ? self : GetCurrentProcess(), static_cast<UINT>(exitCode));
}

}  // namespace notilka::platform
