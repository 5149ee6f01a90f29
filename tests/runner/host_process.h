// notilka-host run as a process of its own, the way a user runs a script:
// the script in a file next to the test program, what the runner prints
// captured from its standard output and error.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "HostEmulator.h"

namespace notilka::test {

struct HostRun {
  DWORD exitCode = 999;  // 998: it did not end in time, 1000 + error: it did not start
  std::string out;       // standard output, UTF-8 as printed, without carriage returns
  std::string err;       // standard error, the same
  // The lines of standard output that report an external event, from
  // "event " on; and the lines of standard error.
  std::vector<std::string> Events() const { return LinesAfter(out, "] event ", "event "); }
  std::vector<std::string> Errors() const { return LinesAfter(err, "", ""); }

 private:
  static std::vector<std::string> LinesAfter(const std::string& text, const std::string& mark,
                                             const std::string& keep) {
    std::vector<std::string> lines;
    std::size_t from = 0;
    while (from < text.size()) {
      std::size_t end = text.find('\n', from);
      if (end == std::string::npos) end = text.size();
      const std::string line = text.substr(from, end - from);
      const std::size_t at = line.find(mark);
      if (!line.empty() && at != std::string::npos) {
        lines.push_back(keep + line.substr(at + mark.size()));
      }
      from = end + 1;
    }
    return lines;
  }
};

namespace detail {

inline std::string ReadWhole(const std::wstring& path) {
  std::string text;
  HANDLE f = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, 0, nullptr);
  if (f == INVALID_HANDLE_VALUE) return text;
  char buffer[4096];
  DWORD read = 0;
  while (ReadFile(f, buffer, sizeof buffer, &read, nullptr) && read) text.append(buffer, read);
  CloseHandle(f);
  std::string clean;
  for (char c : text) {
    if (c != '\r') clean += c;
  }
  return clean;
}

inline HANDLE InheritableFile(const std::wstring& path, DWORD access, DWORD disposition) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  return CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                     disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace detail

// Runs the built notilka-host with the script (UTF-8 text) and the given
// switches before it (--dll PATH, say), and waits for its end.
inline HostRun RunHostScript(const std::string& script, const std::wstring& switches = L"",
                             DWORD timeoutMs = 120000) {
  HostRun run;
  const std::wstring dir = host::Host::ExeDir();
  const std::wstring stem =
      dir + L"\\host-run-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
      std::to_wstring(GetTickCount());
  const std::wstring scriptPath = stem + L".nts", outPath = stem + L".out",
                     errPath = stem + L".err";
  HANDLE file = CreateFileW(scriptPath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return run;
  DWORD written = 0;
  WriteFile(file, script.data(), static_cast<DWORD>(script.size()), &written, nullptr);
  CloseHandle(file);

  HANDLE out = detail::InheritableFile(outPath, GENERIC_WRITE, CREATE_ALWAYS);
  HANDLE err = detail::InheritableFile(errPath, GENERIC_WRITE, CREATE_ALWAYS);
  HANDLE in = detail::InheritableFile(L"NUL", GENERIC_READ, OPEN_EXISTING);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = in;
  startup.hStdOutput = out;
  startup.hStdError = err;
  std::wstring command = L"\"" + dir + L"\\notilka-host.exe\" " + switches +
                         (switches.empty() ? L"" : L" ") + L"\"" + scriptPath + L"\"";
  PROCESS_INFORMATION process{};
  if (CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, dir.c_str(),
                     &startup, &process)) {
    if (WaitForSingleObject(process.hProcess, timeoutMs) == WAIT_OBJECT_0) {
      GetExitCodeProcess(process.hProcess, &run.exitCode);
    } else {
      TerminateProcess(process.hProcess, 998);
      WaitForSingleObject(process.hProcess, 5000);
      run.exitCode = 998;
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
  } else {
    run.exitCode = 1000 + GetLastError();
  }
  for (HANDLE h : {out, err, in}) {
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  }
  run.out = detail::ReadWhole(outPath);
  run.err = detail::ReadWhole(errPath);
  for (const std::wstring& path : {scriptPath, outPath, errPath}) DeleteFileW(path.c_str());
  return run;
}

}  // namespace notilka::test
