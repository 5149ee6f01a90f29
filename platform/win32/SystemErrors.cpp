#include "platform/SystemErrors.h"

#include <windows.h>

#include "platform/win32/WideText.h"

namespace notilka::platform {

std::u16string SystemErrorText(std::uint32_t error, TSystemTextLanguage language) {
  DWORD languageId = 0;
  if (language == TSystemTextLanguage::English) languageId = MAKELANGID(LANG_ENGLISH, SUBLANG_DEFAULT);
  if (language == TSystemTextLanguage::Russian) languageId = MAKELANGID(LANG_RUSSIAN, SUBLANG_DEFAULT);
  char16_t* text = nullptr;
  const DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, languageId, reinterpret_cast<LPWSTR>(&text), 0, nullptr);
  std::u16string message = n && text ? std::u16string(text, n) : std::u16string();
  if (text) LocalFree(text);
  return message;
}

std::int32_t FailureCodeOf(std::uint32_t error) {
  return error ? static_cast<std::int32_t>(HRESULT_FROM_WIN32(error))
               : static_cast<std::int32_t>(E_FAIL);
}

std::uint32_t InvalidDataError() { return ERROR_INVALID_DATA; }

bool ReadFileHead(const std::u16string& path, unsigned char* head, std::size_t size,
                  std::size_t& read, std::uint32_t& error) {
  read = 0;
  error = 0;
  HANDLE file = CreateFileW(WidePointer(path.c_str()), GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    error = GetLastError();
    return false;
  }
  DWORD got = 0;
  const BOOL ok = ReadFile(file, head, static_cast<DWORD>(size), &got, nullptr);
  error = ok ? 0 : GetLastError();
  CloseHandle(file);
  read = got;
  return ok != FALSE;
}

}  // namespace notilka::platform
