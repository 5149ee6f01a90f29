// What the bridge suites on Linux share: records filled with a pattern, the
// table slot of an interface operation as the client's compiler finds it,
// a call of that slot with a null object, and the fixture that loads the
// bridge's probe add-in and attaches its first class the way the client
// does. The suites' main (bridge_main.cpp) makes every breach of the host's
// rules a failure of the running test.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "LinuxHost.h"

namespace notilka::test {

inline host::Value Filled(unsigned char pattern) {
  host::Value v;
  std::memset(v.bytes, pattern, sizeof v.bytes);
  return v;
}
inline bool Same(const host::Value& a, const host::Value& b) {
  return std::memcmp(a.bytes, b.bytes, host::kValueSize) == 0;
}

// The table slot of a virtual operation, from its member pointer: in the
// Itanium ABI the pointer of a virtual member is one plus its byte offset in
// the table.
template <class C, class F>
std::size_t SlotOf(F C::*member) {
  struct {
    std::uintptr_t ptr;
    std::ptrdiff_t adj;
  } raw;
  static_assert(sizeof raw == sizeof member);
  std::memcpy(&raw, &member, sizeof raw);
  return static_cast<std::size_t>((raw.ptr - 1) / sizeof(void*));
}

// Calls the operation's slot in the table of `iface` (one of an object's
// interfaces) as the client's compiler would, but with a null object in the
// place of the interface: what a client calling through a stale or broken
// reference passes.
template <class C, class R, class... A, class... Given>
R CallWithNullSelf(std::type_identity_t<C>* iface, R (C::*member)(A...), Given&&... args) {
  void* const* table = *reinterpret_cast<void* const* const*>(iface);
  auto slot = reinterpret_cast<R (*)(void*, A...)>(table[SlotOf(member)]);
  return slot(nullptr, std::forward<Given>(args)...);
}

// The reasons ("<entry>: <what>") of the guard's failure lines that reached
// the system log after its first `from` lines: each is what follows
// "failure <count>: " in a line marked as the add-in's. Read from the lines
// themselves, whatever prefix the add-in's sink puts before the guard's own.
inline std::vector<std::string> GuardReasonsSince(std::size_t from) {
  static constexpr char kMark[] = "notilka: failure ";
  std::vector<std::string> reasons;
  const auto lines = host::SystemLogLines();
  for (std::size_t i = from; i < lines.size(); ++i) {
    const std::string& text = lines[i].text;
    const std::size_t at = text.find(kMark);
    if (at == std::string::npos) continue;
    const std::size_t colon = text.find(": ", at + sizeof kMark - 1);
    if (colon == std::string::npos) continue;
    std::string reason = text.substr(colon + 2);
    while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r')) reason.pop_back();
    reasons.push_back(reason);
  }
  return reasons;
}
inline std::size_t SystemLogMark() { return host::SystemLogLines().size(); }

// A host as the client is: with a main window of its own process, which the
// bridge may look up at load and whose absence at unload may end the process.
inline host::HostOptions WithMainWindow() { return host::HostOptions{}; }

// The data of the last delivered event with the given message, or "(none)",
// once the queued handlers have run.
inline std::u16string LastEvent(host::Host& host, const std::u16string& message) {
  host.DeliverEvents();
  const auto events = host.Events();
  for (auto it = events.rbegin(); it != events.rend(); ++it) {
    if (it->message == message) return it->data;
  }
  return u"(none)";
}

// A host with the bridge's probe add-in loaded and its first class attached.
class ProbeTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(host.Load(NOTILKA_BRIDGE_PROBE)) << host.LoadError();
    probe = host.Attach(u"TBridgeProbe");
    ASSERT_NE(probe, nullptr);
  }
  std::u16string LastEvent(const std::u16string& message) {
    return test::LastEvent(host, message);
  }
  host::Host host{WithMainWindow()};
  host::Component* probe = nullptr;
};

}  // namespace notilka::test
