#include "Guard.h"

#include <atomic>
#include <cstdio>
#include <exception>

#include "FailureSink.h"

namespace notilka::platform {

namespace {
// Usable from the first export call to the last unload step, and never
// destroyed before them: neither the count nor the lock needs destruction.
// The host's thread and the add-in's own thread may both note failures. The
// lock spins: it is held for one copy of a short text, and it needs no
// threads library on any system.
std::atomic<std::uint32_t> failureCount{0};
std::atomic_flag reasonLock = ATOMIC_FLAG_INIT;
char lastReason[256] = {};
}  // namespace

std::uint32_t FailureCount() noexcept { return failureCount.load(); }
const char* LastFailureReason() noexcept { return lastReason; }

void NoteFailure(const char* entry, const char* what) noexcept {
  char reason[sizeof lastReason];
  std::snprintf(reason, sizeof reason, "%s: %s", entry ? entry : "?",
                what && *what ? what : "unknown failure");
  const std::uint32_t count = failureCount.fetch_add(1) + 1;
  while (reasonLock.test_and_set(std::memory_order_acquire)) {
  }
  std::snprintf(lastReason, sizeof lastReason, "%s", reason);
  reasonLock.clear(std::memory_order_release);
  char line[sizeof reason + 48];
  std::snprintf(line, sizeof line, "%s%lu: %s\n", kFailureLinePrefix,
                static_cast<unsigned long>(count), reason);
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
