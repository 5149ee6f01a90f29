// The process on Linux: the delay sleeps the calling thread through signals
// that interrupt it; the immediate end is _exit, which runs no atexit
// handler and no static destructor (the unload may itself run inside exit).
#include "platform/Process.h"

#include <errno.h>
#include <time.h>
#include <unistd.h>

namespace notilka::platform {

void SleepMilliseconds(std::uint32_t milliseconds) {
  timespec left{static_cast<time_t>(milliseconds / 1000),
                static_cast<long>(milliseconds % 1000) * 1000000L};
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

void EndProcessNow(int exitCode) { _exit(exitCode); }

}  // namespace notilka::platform
