// The system's error codes on Linux are errno values. Their texts are the C
// library's (strerror_l), in the locale of the language asked for where it
// is installed; the failure code the host is given for one is its negative,
// the kernel's own form of a failed call, and the general failure's code
// (0x80004005, as on Windows) for 0.
#include "platform/SystemErrors.h"

#include <errno.h>
#include <fcntl.h>
#include <locale.h>
#include <string.h>
#include <unistd.h>

#include "platform/linux/Utf8.h"

namespace notilka::platform {

namespace {

constexpr std::int32_t kGeneralFailure = static_cast<std::int32_t>(0x80004005u);

std::u16string TextInLocale(std::uint32_t error, const char* name) {
  locale_t locale = newlocale(LC_ALL_MASK, name, static_cast<locale_t>(nullptr));
  if (!locale) return std::u16string();
  const char* text = strerror_l(static_cast<int>(error), locale);
  std::u16string out = text ? Utf16Of(text) : std::u16string();
  freelocale(locale);
  return out;
}

}  // namespace

std::u16string SystemErrorText(std::uint32_t error, TSystemTextLanguage language) {
  if (error > 0x7FFFFFFF) return std::u16string();
  switch (language) {
    case TSystemTextLanguage::Russian: {
      // Only a Russian locale that is installed gives Russian texts.
      std::u16string text = TextInLocale(error, "ru_RU.UTF-8");
      return text.empty() ? TextInLocale(error, "ru_RU.utf8") : text;
    }
    case TSystemTextLanguage::English:
      // The C library's own texts are English.
      return TextInLocale(error, "C");
    case TSystemTextLanguage::Any:
      break;
  }
  // The process's own language, as its environment names it.
  return TextInLocale(error, "");
}

std::int32_t FailureCodeOf(std::uint32_t error) {
  if (!error || error > 0x7FFFFFFF) return kGeneralFailure;
  return -static_cast<std::int32_t>(error);
}

std::uint32_t InvalidDataError() { return EINVAL; }

bool ReadFileHead(const std::u16string& path, unsigned char* head, std::size_t size,
                  std::size_t& read, std::uint32_t& error) {
  read = 0;
  error = 0;
  const std::string name = Utf8Of(path, 0);
  if (name.empty()) {
    error = ENOENT;
    return false;
  }
  const int file = open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (file < 0) {
    error = static_cast<std::uint32_t>(errno);
    return false;
  }
  while (read < size) {
    const ssize_t got = ::read(file, head + read, size - read);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      error = static_cast<std::uint32_t>(errno);
      break;
    }
    if (got == 0) break;
    read += static_cast<std::size_t>(got);
  }
  close(file);
  return error == 0;
}

}  // namespace notilka::platform
