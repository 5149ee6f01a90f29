// The host's process as the add-in acts on it: the blocking delay and the
// immediate end.
#pragma once

#include <cstdint>

namespace notilka::platform {

// Blocks the calling thread, and with it the host, for `milliseconds`.
void SleepMilliseconds(std::uint32_t milliseconds);
// Ends the whole process at once with `exitCode`: no unload, no static
// destruction. Returns only if the system refuses.
void EndProcessNow(int exitCode);

}  // namespace notilka::platform
