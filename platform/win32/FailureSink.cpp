// The guard's failure lines go to OutputDebugStringA, whose exception a
// debugger (or DebugView) shows; the host emulator reads it in tests.
#include "platform/FailureSink.h"

#include <windows.h>

namespace notilka::platform {

void SendFailureLine(const char* line) noexcept { OutputDebugStringA(line); }

}  // namespace notilka::platform
