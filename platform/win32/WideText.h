// The add-in carries the client's texts as UTF-16 of its own (char16_t); the
// system's wide calls take wchar_t, which is the same 16-bit unit on Windows.
// Crossing between the two is a copy of the units, never a transcoding: a
// text reaches the system, and comes back from it, unit for unit as it was.
#pragma once

#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

namespace notilka::platform {

static_assert(sizeof(wchar_t) == sizeof(char16_t), "the system's wide unit is UTF-16");

// A wide copy of a text, for a call of the system.
inline std::wstring WideText(std::u16string_view text) {
  std::wstring out(text.size(), L'\0');
  if (!text.empty()) std::memcpy(out.data(), text.data(), text.size() * sizeof(char16_t));
  return out;
}

// A text the system gave back, as the add-in carries it.
inline std::u16string Utf16Text(std::wstring_view text) {
  std::u16string out(text.size(), u'\0');
  if (!text.empty()) std::memcpy(out.data(), text.data(), text.size() * sizeof(wchar_t));
  return out;
}

// The same units seen as the system's wide text, without a copy: only for a
// pointer handed straight to a system call, which reads (or fills) it for the
// call's length and keeps nothing of it.
inline const wchar_t* WidePointer(const char16_t* text) {
  return reinterpret_cast<const wchar_t*>(text);
}
inline wchar_t* WidePointer(char16_t* text) { return reinterpret_cast<wchar_t*>(text); }

// A wide text of the system seen as UTF-16, without a copy, for as long as
// the wide text lives unchanged.
inline std::u16string_view Utf16View(std::wstring_view text) {
  return {reinterpret_cast<const char16_t*>(text.data()), text.size()};
}
inline char16_t* Utf16Pointer(wchar_t* text) { return reinterpret_cast<char16_t*>(text); }

}  // namespace notilka::platform
