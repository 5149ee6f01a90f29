// The display-scale tests run at one DPI per test run:
//   dpi_tests --dpi=N [gtest flags]   sets LogPixels under HKCU\Control
//       Panel\Desktop to N, runs itself again as a child (Wine reads the DPI
//       when a process starts), puts the value back and answers the child's
//       exit code;
//   dpi_tests --restore               sets LogPixels back to 96 (the clean-up
//       after a run that was cut short).
// The child checks that it sees N before it runs the tests.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <optional>
#include <string>

#include "HostEmulator.h"
#include "dpi_fixture.h"

namespace {

constexpr wchar_t kDesktopKey[] = L"Control Panel\\Desktop";
constexpr wchar_t kLogPixels[] = L"LogPixels";
int g_dpi = 96;

std::optional<DWORD> ReadLogPixels() {
  DWORD value = 0, size = sizeof value, type = 0;
  if (RegGetValueW(HKEY_CURRENT_USER, kDesktopKey, kLogPixels, RRF_RT_REG_DWORD, &type, &value,
                   &size) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  return value;
}

bool WriteLogPixels(DWORD value) {
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, kDesktopKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key,
                      nullptr) != ERROR_SUCCESS) {
    return false;
  }
  const bool ok = RegSetValueExW(key, kLogPixels, 0, REG_DWORD,
                                 reinterpret_cast<const BYTE*>(&value), sizeof value) ==
                  ERROR_SUCCESS;
  RegCloseKey(key);
  return ok;
}

int RunChild(int dpi) {
  const std::optional<DWORD> before = ReadLogPixels();
  if (!WriteLogPixels(static_cast<DWORD>(dpi))) {
    std::fprintf(stderr, "dpi_tests: cannot write LogPixels\n");
    return 1;
  }
  // The same command line with --child in front of the arguments.
  std::wstring line = GetCommandLineW();
  std::wstring exe(MAX_PATH, L'\0');
  exe.resize(GetModuleFileNameW(nullptr, exe.data(), MAX_PATH));
  const std::wstring args = line.substr(line.find(L' ') == std::wstring::npos ? line.size()
                                                                               : line.find(L' '));
  std::wstring command = L"\"" + exe + L"\" --child" + args;
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  DWORD code = 1;
  if (CreateProcessW(exe.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                     &startup, &process)) {
    WaitForSingleObject(process.hProcess, INFINITE);
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
  } else {
    std::fprintf(stderr, "dpi_tests: cannot start the child\n");
  }
  // Every other test of the rig runs at the prefix's usual 96 DPI.
  WriteLogPixels(before.value_or(96));
  return static_cast<int>(code);
}

}  // namespace

namespace notilka::test {
int TestDpi() { return g_dpi; }
}  // namespace notilka::test

int main(int argc, char** argv) {
  bool child = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--restore") == 0) return WriteLogPixels(96) ? 0 : 1;
    if (std::strcmp(argv[i], "--child") == 0) child = true;
    if (std::strncmp(argv[i], "--dpi=", 6) == 0) g_dpi = std::atoi(argv[i] + 6);
  }
  if (g_dpi <= 0) return 2;
  if (!child) return RunChild(g_dpi);
  // Declared before any window, as the host emulator does.
  notilka::host::DeclareDpiAware();
  HDC screen = GetDC(nullptr);
  const int seen = GetDeviceCaps(screen, LOGPIXELSY);
  ReleaseDC(nullptr, screen);
  if (seen != g_dpi) {
    std::fprintf(stderr, "dpi_tests: the process sees %d DPI, not %d\n", seen, g_dpi);
    return 1;
  }
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
