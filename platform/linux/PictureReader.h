// The picture reader on Linux: icon (.ico) and bitmap (.bmp) files read by
// the rules of Windows' LoadImage, so that a script that works there takes
// the same files here, decoded through gdk-pixbuf; the icon's and the
// picture's pixels; smooth scaling. Loop thread (gdk-pixbuf holds no state
// of ours between calls).
//
// Every file is checked here before gdk-pixbuf sees a byte of it: sizes and
// offsets inside the file, entry counts, dimensions. A file Windows takes
// whose pixels cannot be decoded (a header it creates a bitmap for, pixels
// past the end of the file, a format it draws nothing of) reads as the black
// picture Windows gives for it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ClassLibrary.h"
#include "platform/Pictures.h"
#include "platform/linux/BuiltInPictures.h"
#include "platform/linux/Pixels.h"

namespace notilka::platform {

using TPictureBytes = std::span<const std::uint8_t>;

// The largest picture file read; a larger one is refused.
inline constexpr std::size_t kPictureFileLimit = std::size_t{64} << 20;
// The largest bitmap: each side, and its pixels in all; a larger one is
// refused (Windows refuses the larger ones for want of memory).
inline constexpr int kPictureSideLimit = 16384;
inline constexpr std::int64_t kPicturePixelLimit = std::int64_t{1} << 25;
// The largest side of an icon's image that is decoded.
inline constexpr int kIconSideLimit = 1024;
// The size LoadImage gives an icon loaded without one (the system's
// standard icon size at 100 %).
inline constexpr int kStandardIconSize = 32;

// The whole of the regular file at `path`, at most kPictureFileLimit bytes;
// false for anything else (no file, a directory, a device, a larger file).
bool ReadPictureFile(const std::u16string& path, std::vector<std::uint8_t>& bytes);

// The images of an icon file, the image nearest `size` first (0 or less:
// kStandardIconSize); empty when Windows refuses the file. As Windows does,
// the image nearest the size must lie in the file, while the others are
// kept only when they read.
std::vector<TArgbImage> IconImagesOf(TPictureBytes file, int size);

// The picture of a bitmap file, opaque as Windows draws it; empty when
// Windows refuses the file.
TArgbImage BitmapImageOf(TPictureBytes file);

// The built-in file of that kind; Windows' resource names, ASCII letters in
// either case. Empty when there is none.
TPictureBytes BuiltInPictureBytes(TBuiltInKind kind, std::u16string_view name);

// `image` scaled smoothly to width x height; empty when either is not
// positive, too large, or the system refuses the memory.
TArgbImage ScaledImage(const TArgbImage& image, int width, int height);

// The index of the side nearest `size`, the larger one on a tie; -1 for
// none.
int NearestSide(const std::vector<int>& sides, int size);

// The Linux icon: the images of its file.
struct TIcon::TImpl {
  std::vector<TArgbImage> Images;
};

// A picture that holds `image`; null for an empty one.
std::unique_ptr<TPicture> PictureOfImage(TArgbImage image);
// The picture's pixels, for the windows that draw it; they stay the
// picture's.
const TArgbImage& PictureImage(const TPicture& picture);

}  // namespace notilka::platform
