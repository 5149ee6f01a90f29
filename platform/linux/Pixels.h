// Pictures on Linux as the system's protocols carry them: 32-bit ARGB
// pixels, for the tray item's pixmaps and the windows that draw them.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/ClassLibrary.h"

namespace notilka::platform {

// Pixels as 32-bit ARGB words (alpha in the top byte), not premultiplied,
// row by row from the top.
struct TArgbImage {
  int Width = 0;
  int Height = 0;
  std::vector<std::uint32_t> Pixels;  // Width * Height
  bool Empty() const { return Width <= 0 || Height <= 0; }
};

// The image list of Pictures.h on Linux: pictures of one size, picked by
// index. A picture is drawn in the list's size, its alpha kept (the
// transparent drawing of Windows' image lists).
struct TImageList {
  int Width = 0;
  int Height = 0;
  std::vector<TArgbImage> Pictures;
};

// The icon's picture at `size` x `size` pixels: the icon's image nearest
// that size (the larger one on a tie), scaled smoothly; empty for an empty
// icon. Loop thread.
TArgbImage IconImageAt(const TIcon& icon, int size);

}  // namespace notilka::platform
