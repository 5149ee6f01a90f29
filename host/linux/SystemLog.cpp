// The host's ear on the add-in's system log. The add-in's guards send each
// failure they catch to syslog(3) under the ident "notilka". The host
// program defines the C library's syslog entry points itself and exports
// them (cmake/Linux.cmake), so that a dlopen'ed add-in binds to them: each
// line is kept, then passed on to the C library's own.
#include <dlfcn.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "LinuxHost.h"

namespace notilka::host {

namespace {
std::mutex logLock;
std::string ident;  // as the last openlog gave it
std::vector<SystemLogLine> lines;
AddInFailures failures;

constexpr char kFailure[] = "failure ";
constexpr char kOwnIdent[] = "notilka";

// "failure <count>: <entry>: <what>", after the ident as a prefix where the
// line carries one.
void Note(int priority, const char* text) {
  std::lock_guard<std::mutex> hold(logLock);
  lines.push_back({ident, priority, text});
  std::string line = text;
  const std::string prefix = std::string(kOwnIdent) + ": ";
  const bool ours = ident == kOwnIdent || line.compare(0, prefix.size(), prefix) == 0;
  if (line.compare(0, prefix.size(), prefix) == 0) line.erase(0, prefix.size());
  if (!ours || line.compare(0, sizeof kFailure - 1, kFailure) != 0) return;
  const std::string rest = line.substr(sizeof kFailure - 1);
  const std::size_t colon = rest.find(": ");
  if (colon == std::string::npos) return;
  ++failures.count;
  failures.reported = static_cast<std::uint32_t>(std::strtoul(rest.c_str(), nullptr, 10));
  std::string reason = rest.substr(colon + 2);
  while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r')) reason.pop_back();
  failures.last = reason;
}

template <class Fn>
Fn Next(const char* name) {
  return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

// The C library's own entry points, looked up once, when the first host is
// made: an add-in may log first inside its unload, which dlclose runs under
// the loader's lock and which the add-in may hand to a thread of its own; a
// lookup then would wait for that lock forever.
struct TLibcLog {
  void (*syslog)(int, const char*, ...);
  void (*openlog)(const char*, int, int);
  void (*closelog)();
};
const TLibcLog& LibcLog() {
  static const TLibcLog log{Next<void (*)(int, const char*, ...)>("syslog"),
                            Next<void (*)(const char*, int, int)>("openlog"),
                            Next<void (*)()>("closelog")};
  return log;
}

void Pass(int priority, const char* text) {
  if (const auto next = LibcLog().syslog) next(priority, "%s", text);
}

void Log(int priority, const char* format, va_list args) {
  char text[2048];
  std::vsnprintf(text, sizeof text, format, args);
  Note(priority, text);
  Pass(priority, text);
}
}  // namespace

AddInFailures CaughtFailures() {
  std::lock_guard<std::mutex> hold(logLock);
  return failures;
}

std::vector<SystemLogLine> SystemLogLines() {
  std::lock_guard<std::mutex> hold(logLock);
  return lines;
}

void ListenToSystemLog() {
  // Defining the entry points is the listening; the call links this file
  // into every program with a Host, and looks the C library's up in time.
  LibcLog();
}

}  // namespace notilka::host

using notilka::host::Log;

extern "C" {

__attribute__((visibility("default"))) void openlog(const char* name, int option, int facility) {
  {
    std::lock_guard<std::mutex> hold(notilka::host::logLock);
    notilka::host::ident = name ? name : "";
  }
  if (const auto next = notilka::host::LibcLog().openlog) next(name, option, facility);
}

__attribute__((visibility("default"))) void closelog() {
  {
    std::lock_guard<std::mutex> hold(notilka::host::logLock);
    notilka::host::ident.clear();
  }
  if (const auto next = notilka::host::LibcLog().closelog) next();
}

__attribute__((visibility("default"))) void syslog(int priority, const char* format, ...) {
  va_list args;
  va_start(args, format);
  Log(priority, format, args);
  va_end(args);
}

__attribute__((visibility("default"))) void vsyslog(int priority, const char* format,
                                                    va_list args) {
  Log(priority, format, args);
}

// The fortified forms a build with _FORTIFY_SOURCE calls.
__attribute__((visibility("default"))) void __syslog_chk(int priority, int, const char* format,
                                                         ...) {
  va_list args;
  va_start(args, format);
  Log(priority, format, args);
  va_end(args);
}

__attribute__((visibility("default"))) void __vsyslog_chk(int priority, int, const char* format,
                                                          va_list args) {
  Log(priority, format, args);
}

}  // extern "C"
