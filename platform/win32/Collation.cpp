// Names collated by the system: sort keys of the user's default locale with
// letter case ignored, and the comparison of that locale with no flags. Two
// names have equal keys exactly when CompareStringW with those flags calls
// them equal.
#include "platform/Collation.h"

#include <windows.h>

#include "platform/win32/WideText.h"

namespace notilka::platform {

namespace {
constexpr DWORD kNameKeyFlags = LCMAP_SORTKEY | NORM_IGNORECASE;
}  // namespace

void MakeNameKey(const char16_t* name, std::size_t length, TNameKey& out) {
  out.Data = nullptr;
  out.Length = 0;
  if (length > 0x0FFFFFFF) return;
  // An empty text is refused with a length of 0; its key (that of a text of
  // nothing but ignorable characters) is what the zero-terminated form gives.
  static const char16_t kEmpty[] = u"";
  const char16_t* source = length ? name : kEmpty;
  const int count = length ? static_cast<int>(length) : -1;
  int n = LCMapStringW(LOCALE_USER_DEFAULT, kNameKeyFlags, WidePointer(source), count,
                       reinterpret_cast<LPWSTR>(out.Inline), sizeof out.Inline);
  if (n > 0) {
    out.Data = out.Inline;
    out.Length = static_cast<std::uint32_t>(n);
    return;
  }
  if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) return;
  n = LCMapStringW(LOCALE_USER_DEFAULT, kNameKeyFlags, WidePointer(source), count, nullptr, 0);
  if (n <= 0) return;
  out.Heap.assign(static_cast<std::size_t>(n), '\0');
  n = LCMapStringW(LOCALE_USER_DEFAULT, kNameKeyFlags, WidePointer(source), count,
                   reinterpret_cast<LPWSTR>(out.Heap.data()), n);
  if (n <= 0) return;
  out.Data = reinterpret_cast<const unsigned char*>(out.Heap.data());
  out.Length = static_cast<std::uint32_t>(n);
}

bool NamesMatchExactly(const char16_t* a, std::size_t aLength, const char16_t* b,
                       std::size_t bLength) {
  // CompareStringW takes int lengths; texts longer than that cannot be names.
  if (aLength > 0x7FFFFFFF || bLength > 0x7FFFFFFF) return false;
  const int r = CompareStringW(LOCALE_USER_DEFAULT, 0, WidePointer(a ? a : u""),
                               static_cast<int>(aLength), WidePointer(b ? b : u""),
                               static_cast<int>(bLength));
  return r == CSTR_EQUAL;
}

}  // namespace notilka::platform
