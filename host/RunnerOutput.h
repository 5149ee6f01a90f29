// The lines notilka-host prints, the same on every system: a script line as
// it runs, a call's result, a property, a reason the add-in gave, an event as
// its handler runs, the main window's state. Texts are UTF-8; times are
// milliseconds from the start of the run. Portable.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace notilka::host::output {

inline std::string Stamp(double ms) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "[%8.0f ms]", ms);
  return buf;
}

// A value as the runner shows it: by its type tag (the low 12 bits).
inline std::string Value(std::uint16_t tag, std::int32_t number, bool flag, bool hasPointer,
                         const std::string& text) {
  char buf[64];
  switch (tag & 0x0FFF) {
    case 3:  // a 32-bit integer
      std::snprintf(buf, sizeof buf, "%ld", static_cast<long>(number));
      return buf;
    case 11:  // a boolean
      return flag ? "true" : "false";
    case 22:  // a UTF-16 text
      if (!hasPointer) return "empty";
      return "\"" + text + "\"";
    case 0:
      return "(nothing)";
    default:
      std::snprintf(buf, sizeof buf, "<tag %u>", static_cast<unsigned>(tag));
      return buf;
  }
}

inline std::string ScriptLine(double ms, const std::string& raw) { return Stamp(ms) + " > " + raw; }
inline std::string CallResult(double ms, bool ok) {
  return Stamp(ms) + "   -> " + (ok ? "true" : "false");
}
inline std::string SetResult(bool ok) { return std::string("             -> ") + (ok ? "true" : "false"); }
inline std::string Property(const std::string& name, const std::string& value) {
  return "             " + name + " = " + value;
}
inline std::string Reason(unsigned code, const std::string& source, const std::string& text) {
  return "             reason " + std::to_string(code) + " " + source + ": " + text;
}
inline std::string Event(double ms, const std::string& source, const std::string& message,
                         const std::string& data) {
  return Stamp(ms) + " event " + source + " " + message + " \"" + data + "\"";
}
inline std::string MainWindowGone() { return "             main window: gone"; }
inline std::string MainWindowShown(bool visible, bool onTaskbar) {
  return std::string("             main window: ") + (visible ? "visible" : "hidden") + ", " +
         (onTaskbar ? "on the taskbar" : "off the taskbar");
}
inline std::string LostEvents(std::size_t lost) {
  return "events lost (the queue was full): " + std::to_string(lost);
}

// Prints one line and flushes: the lines of events and calls interleave in
// the order they happen.
inline void Print(const std::string& line) {
  std::fputs(line.c_str(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

}  // namespace notilka::host::output
