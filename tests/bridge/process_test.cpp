// Process effects of load and unload, each in a child process of its own.
#include <windows.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "support.h"

using notilka::host::Host;
using notilka::test::AddinPath;

namespace {

DWORD RunChild(const std::wstring& mode, const std::wstring& addin) {
  std::wstring cmd = L"\"" + AddinPath(L"notilka-child.exe") + L"\" " + mode + L" \"" + addin +
                     L"\"";
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si,
                      &pi)) {
    return 1000 + GetLastError();
  }
  DWORD code = 999;
  if (WaitForSingleObject(pi.hProcess, 30000) == WAIT_OBJECT_0) {
    GetExitCodeProcess(pi.hProcess, &code);
  } else {
    TerminateProcess(pi.hProcess, 998);
  }
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return code;
}

struct ProcessCase {
  const wchar_t* mode;
  const wchar_t* addin;
  DWORD exitCode;
};

class ProcessEffects : public testing::TestWithParam<ProcessCase> {};

TEST_P(ProcessEffects, ExitCode) {
  EXPECT_EQ(RunChild(GetParam().mode, AddinPath(GetParam().addin)), GetParam().exitCode);
}

INSTANTIATE_TEST_SUITE_P(
    Unload, ProcessEffects,
    testing::Values(
        // The probe's menu hook fails during unload; the failure is swallowed.
        ProcessCase{L"alive-unload", L"BridgeProbe.dll", 0},
        ProcessCase{L"alive-exit", L"BridgeProbe.dll", 0},
        ProcessCase{L"destroyed-unload", L"BridgeProbe.dll", 4},
        ProcessCase{L"no-window-unload", L"BridgeProbe.dll", 4},
        ProcessCase{L"alive-unload", notilka::host::kAddinFileName, 0},
        ProcessCase{L"destroyed-unload", notilka::host::kAddinFileName, 4},
        ProcessCase{L"no-window-unload", notilka::host::kAddinFileName, 4},
        ProcessCase{L"stray-box", L"BridgeProbe.dll", 0},
        ProcessCase{L"stray-box-hung", L"BridgeProbe.dll", 0},
        // A fault in the library's teardown at process end gives 30.
        ProcessCase{L"alert-exit", notilka::host::kAddinFileName, 0},
        ProcessCase{L"other-box-stays", L"BridgeProbe.dll", 0},
        ProcessCase{L"killme", notilka::host::kAddinFileName, 4},
        ProcessCase{L"unload-busy", notilka::host::kAddinFileName, 0},
        ProcessCase{L"unload-alert", notilka::host::kAddinFileName, 0}));

// The icon leaves the notification area with the library, both when it is
// unloaded and when the process ends with the objects alive.
TEST(ProcessIcons, EveryIconLeavesTheNotificationAreaWithTheLibrary) {
  for (const wchar_t* mode : {L"two-objects-exit", L"two-objects-unload"}) {
    SCOPED_TRACE(notilka::host::ToUtf8(mode));
    const std::wstring log = Host::ExeDir() + L"\\two-objects.log";
    DeleteFileW(log.c_str());
    ASSERT_EQ(RunChild(mode, AddinPath(notilka::host::kAddinFileName)), 0u);
    std::ifstream in(notilka::host::ToUtf8(log).c_str());
    std::set<std::string> added, deleted;
    std::string what, window, id;
    while (in >> what >> window >> id) (what == "ADD" ? added : deleted).insert(window + " " + id);
    // Two objects share the one icon: the second takes it over.
    EXPECT_EQ(added.size(), 1u);
    for (const auto& icon : added) EXPECT_TRUE(deleted.count(icon)) << icon << " left behind";
    in.close();
    DeleteFileW(log.c_str());
  }
}

}  // namespace
