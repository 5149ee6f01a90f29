// One owner type per kind of system handle. Each closes its handle exactly
// once and can be moved but not copied.
#pragma once

#include <windows.h>

#include <utility>

namespace notilka::platform {

template <class H, class Traits>
class UniqueHandle {
 public:
  UniqueHandle() noexcept = default;
  explicit UniqueHandle(H h) noexcept : h_(h) {}
  UniqueHandle(const UniqueHandle&) = delete;
  UniqueHandle& operator=(const UniqueHandle&) = delete;
  UniqueHandle(UniqueHandle&& other) noexcept : h_(std::exchange(other.h_, H{})) {}
  UniqueHandle& operator=(UniqueHandle&& other) noexcept {
    if (this != &other) reset(std::exchange(other.h_, H{}));
    return *this;
  }
  ~UniqueHandle() { reset(); }

  H get() const noexcept { return h_; }
  explicit operator bool() const noexcept { return h_ != H{}; }
  H release() noexcept { return std::exchange(h_, H{}); }
  void reset(H h = H{}) noexcept {
    H old = std::exchange(h_, h);
    if (old != H{}) Traits::Close(old);
  }

 private:
  H h_{};
};

struct WindowTraits {
  static void Close(HWND h) noexcept { DestroyWindow(h); }
};
struct MenuTraits {
  static void Close(HMENU h) noexcept { DestroyMenu(h); }
};
// Icons loaded with LR_SHARED belong to the system and must never be given
// to this owner.
struct IconTraits {
  static void Close(HICON h) noexcept { DestroyIcon(h); }
};
struct GdiTraits {
  static void Close(HGDIOBJ h) noexcept { DeleteObject(h); }
};
struct MemoryDcTraits {
  static void Close(HDC h) noexcept { DeleteDC(h); }
};

using UniqueHwnd = UniqueHandle<HWND, WindowTraits>;
using UniqueMenu = UniqueHandle<HMENU, MenuTraits>;
using UniqueIcon = UniqueHandle<HICON, IconTraits>;
using UniqueBitmap = UniqueHandle<HBITMAP, GdiTraits>;
using UniqueFont = UniqueHandle<HFONT, GdiTraits>;
using UniqueBrush = UniqueHandle<HBRUSH, GdiTraits>;
using UniqueRegion = UniqueHandle<HRGN, GdiTraits>;
using UniqueMemoryDc = UniqueHandle<HDC, MemoryDcTraits>;

// A DC obtained with GetDC, released to its window.
class WindowDc {
 public:
  explicit WindowDc(HWND window) noexcept : window_(window), dc_(GetDC(window)) {}
  WindowDc(const WindowDc&) = delete;
  WindowDc& operator=(const WindowDc&) = delete;
  ~WindowDc() {
    if (dc_) ReleaseDC(window_, dc_);
  }
  HDC get() const noexcept { return dc_; }

 private:
  HWND window_;
  HDC dc_;
};

// The DC of one WM_PAINT: BeginPaint on construction, EndPaint on
// destruction, so that the update region is validated whatever happens.
class PaintDc {
 public:
  explicit PaintDc(HWND window) noexcept : window_(window), dc_(BeginPaint(window, &paint_)) {}
  PaintDc(const PaintDc&) = delete;
  PaintDc& operator=(const PaintDc&) = delete;
  ~PaintDc() { EndPaint(window_, &paint_); }
  HDC get() const noexcept { return dc_; }

 private:
  HWND window_;
  PAINTSTRUCT paint_{};
  HDC dc_;
};

// Restores the object that a selection replaced.
class SelectionScope {
 public:
  SelectionScope(HDC dc, HGDIOBJ object) noexcept : dc_(dc), old_(SelectObject(dc, object)) {}
  SelectionScope(const SelectionScope&) = delete;
  SelectionScope& operator=(const SelectionScope&) = delete;
  ~SelectionScope() {
    if (old_ && old_ != HGDI_ERROR) SelectObject(dc_, old_);
  }

 private:
  HDC dc_;
  HGDIOBJ old_;
};

// A system timer on a window (or a thread timer), killed with its owner. It
// moves like the other owners: the one moved from owns nothing.
class UniqueTimer {
 public:
  UniqueTimer() noexcept = default;
  UniqueTimer(const UniqueTimer&) = delete;
  UniqueTimer& operator=(const UniqueTimer&) = delete;
  UniqueTimer(UniqueTimer&& other) noexcept
      : window_(other.window_), id_(other.id_), running_(std::exchange(other.running_, false)) {}
  UniqueTimer& operator=(UniqueTimer&& other) noexcept {
    if (this != &other) {
      Kill();
      window_ = other.window_;
      id_ = other.id_;
      running_ = std::exchange(other.running_, false);
    }
    return *this;
  }
  ~UniqueTimer() { Kill(); }
  // Starts or restarts the timer; false when the system refuses.
  bool Set(HWND window, UINT_PTR id, UINT interval, TIMERPROC proc = nullptr) noexcept {
    Kill();
    const UINT_PTR got = SetTimer(window, id, interval, proc);
    if (!got) return false;
    window_ = window;
    id_ = window ? id : got;
    running_ = true;
    return true;
  }
  void Kill() noexcept {
    if (running_) KillTimer(window_, id_);
    running_ = false;
  }
  bool Running() const noexcept { return running_; }
  HWND Window() const noexcept { return window_; }
  UINT_PTR Id() const noexcept { return id_; }  // the system's for a thread timer
  // The timer was killed by someone else (a callback that kills its own
  // timer): forget it without killing it again.
  void Forget() noexcept { running_ = false; }

 private:
  HWND window_ = nullptr;
  UINT_PTR id_ = 0;
  bool running_ = false;
};

}  // namespace notilka::platform
