// Where the guard's failure lines go: one line per caught failure, for a
// debugger or the system's log to show. The guard (Guard.h) makes the line;
// each system carries it out in its own way: the debugger's output on
// Windows, the system log (ident "notilka") on Linux.
//
// Portable: no system header.
#pragma once

namespace notilka::platform {

// Sends one zero-terminated line, which ends with a line feed, as it is.
// Takes no memory and never fails: it serves the guard also when memory is
// exhausted, from any entry, until the library's last unload step.
void SendFailureLine(const char* line) noexcept;

}  // namespace notilka::platform
