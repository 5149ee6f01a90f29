// The one guard of every entry from the host or the system: the exports, the
// operation-table slots, the window-procedure trampoline and the timer
// callbacks. A failure inside never unwinds into the caller's frames; it
// becomes the entry's defined result, and the guard notes it.
//
// The guard counts the failures of this library, keeps the last reason,
// "<entry>: <what the failure said>", and sends each one to the failure sink
// (FailureSink.h) as the line "notilka: failure <count>: <reason>". On
// Windows a debugger shows these lines, and the host emulator reads them in
// tests (see host::AddInFailures).
//
// Portable: no system header.
#pragma once

#include <cstdint>

namespace notilka::platform {

// The prefix of every line the guard sends to the failure sink.
inline constexpr char kFailureLinePrefix[] = "notilka: failure ";

std::uint32_t FailureCount() noexcept;
// The last failure's reason; empty when there was none.
const char* LastFailureReason() noexcept;
// Counts one failure of `entry`, keeps its reason and sends it out. Takes no
// memory: it also serves a failure to allocate.
void NoteFailure(const char* entry, const char* what) noexcept;
// Inside a catch handler: notes the failure being handled, by its what() when
// it is a standard exception.
void NoteCurrentFailure(const char* entry) noexcept;

// Runs an entry: any C++ failure inside becomes `onFailure`.
template <class R, class F>
R Guarded(const char* entry, R onFailure, F&& body) noexcept {
  try {
    return body();
  } catch (...) {
    NoteCurrentFailure(entry);
    return onFailure;
  }
}
template <class F>
void GuardedVoid(const char* entry, F&& body) noexcept {
  try {
    body();
  } catch (...) {
    NoteCurrentFailure(entry);
  }
}

}  // namespace notilka::platform
