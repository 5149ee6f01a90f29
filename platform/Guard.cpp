#include "Guard.h"

#include <cstdio>
#include <exception>

#include "FailureSink.h"

namespace notilka::platform {

namespace {
// Plain data: usable from the first export call to the last unload step, and
// never destroyed before them.
std::uint32_t failureCount = 0;
char lastReason[256] = {};
}  // namespace

std::uint32_t FailureCount() noexcept { return failureCount; }
const char* LastFailureReason() noexcept { return lastReason; }

void NoteFailure(const char* entry, const char* what) noexcept {
  ++failureCount;
  std::snprintf(lastReason, sizeof lastReason, "%s: %s", entry ? entry : "?",
                what && *what ? what : "unknown failure");
  char line[sizeof lastReason + 48];
  std::snprintf(line, sizeof line, "%s%lu: %s\n", kFailureLinePrefix,
                static_cast<unsigned long>(failureCount), lastReason);
  SendFailureLine(line);
}

void NoteCurrentFailure(const char* entry) noexcept {
  try {
    throw;
  } catch (const std::exception& failure) {
    NoteFailure(entry, failure.what());
  } catch (...) {
    NoteFailure(entry, "unknown failure");
  }
}

}  // namespace notilka::platform
