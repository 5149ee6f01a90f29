// What the display-scale tests share: the DPI of the run, a screen capture
// to read pixels from, and the boxes of one colour in it.
#pragma once

#include <windows.h>

#include <cstdint>
#include <vector>

namespace notilka::test {

// The DPI this run was started for (--dpi=N).
int TestDpi();

// The screen pixels of a rectangle, read once.
class ScreenCapture {
 public:
  explicit ScreenCapture(const RECT& area) : area_(area) {
    const int w = area.right - area.left, h = area.bottom - area.top;
    pixels_.assign(static_cast<std::size_t>(w > 0 && h > 0 ? w * h : 0), 0);
    if (pixels_.empty()) return;
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = w;
    info.bmiHeader.biHeight = -h;  // top-down
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    HBITMAP dib = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(memory, dib);
    BitBlt(memory, 0, 0, w, h, screen, area.left, area.top, SRCCOPY);
    GdiFlush();
    const auto* p = static_cast<const std::uint32_t*>(bits);
    for (std::size_t i = 0; i < pixels_.size(); ++i) {
      const std::uint32_t bgra = p[i];
      pixels_[i] = RGB((bgra >> 16) & 0xFF, (bgra >> 8) & 0xFF, bgra & 0xFF);
    }
    SelectObject(memory, old);
    DeleteObject(dib);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
  }

  int Width() const { return area_.right - area_.left; }
  int Height() const { return area_.bottom - area_.top; }
  // x, y relative to the area's top-left corner.
  COLORREF At(int x, int y) const {
    return pixels_[static_cast<std::size_t>(y * Width() + x)];
  }
  // The smallest rectangle (relative to the area) holding every pixel of the
  // colour inside `within`; empty when there is none.
  RECT BoxOf(COLORREF colour, const RECT& within) const {
    RECT box{0, 0, 0, 0};
    bool any = false;
    for (int y = within.top; y < within.bottom; ++y) {
      for (int x = within.left; x < within.right; ++x) {
        if (At(x, y) != colour) continue;
        if (!any) {
          box = {x, y, x + 1, y + 1};
          any = true;
        } else {
          if (x < box.left) box.left = x;
          if (x + 1 > box.right) box.right = x + 1;
          if (y < box.top) box.top = y;
          if (y + 1 > box.bottom) box.bottom = y + 1;
        }
      }
    }
    return box;
  }
  RECT BoxOf(COLORREF colour) const { return BoxOf(colour, RECT{0, 0, Width(), Height()}); }

 private:
  RECT area_;
  std::vector<COLORREF> pixels_;
};

inline bool Inside(const RECT& inner, const RECT& outer) {
  return !IsRectEmpty(&inner) && inner.left >= outer.left && inner.top >= outer.top &&
         inner.right <= outer.right && inner.bottom <= outer.bottom;
}

inline bool Overlap(const RECT& a, const RECT& b) {
  RECT both{};
  return IntersectRect(&both, &a, &b) != FALSE;
}

}  // namespace notilka::test
