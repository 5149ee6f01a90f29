// A window of the host as the add-in holds it.
#pragma once

#include <cstdint>

namespace notilka::platform {

// An opaque window of the host: the system's own value for a window, which
// the add-in only stores, compares and hands back to the system. The null
// reference is no window.
class TWindowRef {
 public:
  constexpr TWindowRef() = default;
  // A system whose windows are pointers hands them over as they are; the
  // conversion is implicit, so that such a system's own code passes its
  // windows where a reference is asked for.
  TWindowRef(const void* system) : value_(reinterpret_cast<std::uintptr_t>(system)) {}
  static constexpr TWindowRef FromValue(std::uintptr_t value) {
    TWindowRef ref;
    ref.value_ = value;
    return ref;
  }

  constexpr std::uintptr_t Value() const { return value_; }
  constexpr explicit operator bool() const { return value_ != 0; }
  friend constexpr bool operator==(TWindowRef a, TWindowRef b) { return a.value_ == b.value_; }

 private:
  std::uintptr_t value_ = 0;
};

}  // namespace notilka::platform
