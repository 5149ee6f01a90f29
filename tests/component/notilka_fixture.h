// A host with the add-in loaded and one TV8Notilka object attached, as a 1C
// script would have it.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "HostEmulator.h"

namespace notilka::test {

// The host's events with the given message, in order of arrival.
inline std::vector<host::ExternalEvent> EventsWithMessage(const host::Host& host,
                                                          const std::wstring& message) {
  std::vector<host::ExternalEvent> out;
  for (const auto& e : host.events) {
    if (e.message == message) out.push_back(e);
  }
  return out;
}

inline std::wstring BuiltFile(const wchar_t* name) { return host::Host::ExeDir() + L"\\" + name; }

class NotilkaTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(host.Load(BuiltFile(host::kAddinFileName)));
    notilka = host.Attach(L"TV8Notilka");
    ASSERT_NE(notilka, nullptr);
  }

  host::CallResult Call(const std::wstring& method, const std::vector<host::Arg>& args = {}) {
    return host.Call(*notilka, method, args);
  }

  std::vector<host::ExternalEvent> Events(const std::wstring& message) const {
    return EventsWithMessage(host, message);
  }

  host::Host host;
  host::Component* notilka = nullptr;
};

}  // namespace notilka::test
