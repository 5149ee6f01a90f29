// A host with the bridge's probe add-in loaded.
#pragma once

#include <gtest/gtest.h>

#include "HostEmulator.h"

namespace notilka::test {

inline std::wstring AddinPath(const wchar_t* name) { return host::Host::ExeDir() + L"\\" + name; }

class ProbeTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(host.Load(AddinPath(L"BridgeProbe.dll")));
    probe = host.Attach(L"TBridgeProbe");
    ASSERT_NE(probe, nullptr);
  }
  // The data of the last event with the given message, or "(none)", once
  // the queued handlers have run.
  std::wstring LastEvent(const std::wstring& message) {
    host.DeliverEvents();
    for (auto it = host.events.rbegin(); it != host.events.rend(); ++it) {
      if (it->message == message) return it->data;
    }
    return L"(none)";
  }
  host::Host host;
  host::Component* probe = nullptr;
};

}  // namespace notilka::test
