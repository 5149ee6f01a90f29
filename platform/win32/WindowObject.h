// The base of every window object of the library: its one window-procedure
// trampoline and the lifetime rules of a window and its object.
#pragma once

#include <windows.h>

#include <memory>
#include <utility>

#include "platform/win32/Handles.h"

namespace notilka::platform {

// The module whose code this is: windows and resources belong to it.
HINSTANCE CodeModule();

// Base of every window object of the library, and the one place of its
// lifetime rules:
//  - one trampoline per class keeps `this` in the window from WM_NCCREATE
//    to WM_NCDESTROY; no failure leaves it;
//  - Detach clears that user data, so that no message of a destruction
//    reaches a half-destroyed object (the destructor does it last, a derived
//    destructor first);
//  - one weak token says whether the object is still alive, and Fire calls
//    an event handler and reports whether the object survived it: after a
//    false, the caller touches nothing of the object.
class TWindowObject {
 public:
  TWindowObject() = default;
  TWindowObject(const TWindowObject&) = delete;
  TWindowObject& operator=(const TWindowObject&) = delete;
  virtual ~TWindowObject();

  HWND Handle() const { return window_.get(); }

  // Expires when the object starts to be destroyed.
  std::weak_ptr<const void> AliveToken() const { return alive_; }

 protected:
  // Creates the window; throws EOutOfResources when the system refuses.
  void CreateHandle(const wchar_t* className, DWORD style, DWORD exStyle, HWND parent, int x,
                    int y, int width, int height, UINT classStyle = 0);
  // From here on no message reaches the object and Fire reports it gone.
  void Detach() noexcept;
  // Calls a copy of the handler (the handler may replace or clear its own
  // slot) when it is set; false when the object did not survive the call.
  template <class Handler, class... Args>
  bool Fire(const Handler& handler, Args&&... args) {
    const std::weak_ptr<const void> alive = alive_;
    const Handler call = handler;
    if (call) call(std::forward<Args>(args)...);
    return !alive.expired();
  }
  // Called for every message between WM_NCCREATE and WM_NCDESTROY. Event
  // handlers run through Fire.
  virtual LRESULT HandleMessage(UINT message, WPARAM wp, LPARAM lp);
  // The last call for a window, after WM_NCDESTROY: an object that owns
  // itself may delete itself here.
  virtual void OnFinalMessage() {}

 private:
  static LRESULT CALLBACK Trampoline(HWND window, UINT message, WPARAM wp, LPARAM lp) noexcept;
  UniqueHwnd window_;
  std::shared_ptr<const void> alive_ = std::make_shared<char>();
};

// Unregisters every window class a window object registered; for unload.
void UnregisterObjectClasses();

}  // namespace notilka::platform
