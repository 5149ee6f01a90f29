// The pictures of Pictures.h on Windows: a picture is a GDI bitmap, an image
// list a common-controls one.
#pragma once

#include <windows.h>
#include <commctrl.h>

#include <memory>

#include "platform/Pictures.h"
#include "platform/win32/Handles.h"

namespace notilka::platform {

struct TPicture::TImpl {
  UniqueBitmap Bitmap;
};

struct TImageList {
  HIMAGELIST Handle = nullptr;  // not owned
};

// The picture's bitmap; it stays the picture's.
HBITMAP PictureBitmap(const TPicture& picture);

// A picture that takes over `bitmap`; null for no bitmap.
std::unique_ptr<TPicture> PictureOfBitmap(UniqueBitmap bitmap);

}  // namespace notilka::platform
