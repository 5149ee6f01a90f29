// The system's 8-bit code page on Windows: the process's ANSI code page
// (CP_ACP), with the system's default mapping and no flags.
#include "platform/CodePage.h"

#include <windows.h>

#include "platform/win32/WideText.h"

namespace notilka::platform {

std::string ToSystemCodePage(std::u16string_view text) {
  if (text.empty() || text.size() > 0x3FFFFFFF) return std::string();
  const auto* wide = WidePointer(text.data());
  const int length = static_cast<int>(text.size());
  const int n = WideCharToMultiByte(CP_ACP, 0, wide, length, nullptr, 0, nullptr, nullptr);
  if (n <= 0) return std::string();
  std::string out(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_ACP, 0, wide, length, out.data(), n, nullptr, nullptr);
  return out;
}

std::u16string FromSystemCodePage(std::string_view text) {
  if (text.empty() || text.size() > 0x3FFFFFFF) return std::u16string();
  const int n = MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()),
                                    nullptr, 0);
  if (n <= 0) return std::u16string();
  std::u16string out(static_cast<std::size_t>(n), u'\0');
  MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()),
                      WidePointer(out.data()), n);
  return out;
}

}  // namespace notilka::platform
