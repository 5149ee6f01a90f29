// What the test programs share: the strict host's breaches as test failures,
// the built files, the host's events by message, the alert windows on the
// screen, bitmap files, and the fixtures that load an add-in and attach its
// object the way a 1C script does.
#pragma once

#include <gtest/gtest.h>

#include <windows.h>
#include <shellapi.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "Desktop.h"
#include "HostEmulator.h"

namespace notilka::test {

// Test programs that drive the add-in through the host emulator make every
// breach of the platform's rules a failure of the test that caused it.
inline void MakeHostBreachesFail() {
  host::SetBreachHandler(
      [](const std::string& what) { ADD_FAILURE() << "host rule broken: " << what; });
}

// A file built next to the running test program (the add-ins, the child).
inline std::wstring BuiltFile(const wchar_t* name) { return host::Host::ExeDir() + L"\\" + name; }
inline std::wstring AddinPath(const wchar_t* name) { return BuiltFile(name); }

// The host's events with the given message, in order of arrival.
inline std::vector<host::ExternalEvent> EventsWithMessage(const host::Host& host,
                                                          const std::wstring& message) {
  std::vector<host::ExternalEvent> out;
  for (const auto& e : host.events) {
    if (e.message == message) out.push_back(e);
  }
  return out;
}

// The alert windows of this process that are visible.
inline std::vector<HWND> VisibleAlerts() {
  std::vector<HWND> out;
  for (HWND w : host::ProcessWindowsOfClass(L"NotilkaDesktopAlert")) {
    if (IsWindowVisible(w)) out.push_back(w);
  }
  return out;
}

// Writes a 24-bit bottom-up BMP of one colour; false when it cannot.
inline bool WriteBitmap(const std::wstring& path, int width, int height, COLORREF colour) {
  const int stride = (width * 3 + 3) & ~3;
  BITMAPINFOHEADER info{};
  info.biSize = sizeof info;
  info.biWidth = width;
  info.biHeight = height;
  info.biPlanes = 1;
  info.biBitCount = 24;
  info.biSizeImage = static_cast<DWORD>(stride * height);
  BITMAPFILEHEADER file{};
  file.bfType = 0x4D42;
  file.bfOffBits = sizeof file + sizeof info;
  file.bfSize = file.bfOffBits + info.biSizeImage;
  std::vector<unsigned char> bits(info.biSizeImage);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      unsigned char* p = &bits[static_cast<std::size_t>(y * stride + x * 3)];
      p[0] = GetBValue(colour);
      p[1] = GetGValue(colour);
      p[2] = GetRValue(colour);
    }
  }
  HANDLE out = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (out == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  bool ok = WriteFile(out, &file, sizeof file, &written, nullptr) != FALSE;
  ok = WriteFile(out, &info, sizeof info, &written, nullptr) != FALSE && ok;
  ok = WriteFile(out, bits.data(), static_cast<DWORD>(bits.size()), &written, nullptr) != FALSE &&
       ok;
  CloseHandle(out);
  return ok;
}

// A host with the bridge's probe add-in loaded and its first class attached.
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

// A host with the add-in loaded and one TV8Notilka object attached, as a 1C
// script would have it.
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

// The same with the shell's calls spied on from before the object exists:
// `added_` is the record of the icon the object put up.
class ShellNotilkaTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(host.Load(BuiltFile(host::kAddinFileName)));
    spy = std::make_unique<host::ShellSpy>(host.Module());
    ASSERT_TRUE(spy->PatchedW());
    notilka = host.Attach(L"TV8Notilka");
    ASSERT_NE(notilka, nullptr);
    auto added = spy->Last(NIM_ADD);
    ASSERT_TRUE(added.has_value());
    added_ = *added;
  }
  void TearDown() override {
    host::CloseOpenMenus(500);
    host.Unload();
    spy.reset();
  }

  host::CallResult Call(const std::wstring& method, const std::vector<host::Arg>& args = {}) {
    return host.Call(*notilka, method, args);
  }
  std::vector<host::ExternalEvent> Events(const std::wstring& message) const {
    return EventsWithMessage(host, message);
  }
  // Posts a notification of the icon as the shell would send it.
  void PostIconNotice(LPARAM event) {
    PostMessageW(added_.hWnd, added_.uCallbackMessage, added_.uID, event);
  }

  host::Host host;
  std::unique_ptr<host::ShellSpy> spy;
  host::Component* notilka = nullptr;
  host::NotifyCall added_;
};

}  // namespace notilka::test
