// Pictures on Linux: the pixels of a bitmap file or of a built-in bitmap,
// read by the rules of Windows (PictureReader.h), for the alert window.
#include "platform/Pictures.h"

#include "platform/linux/PictureReader.h"

#include <map>
#include <mutex>
#include <string>

namespace notilka::platform {

struct TPicture::TImpl {
  TArgbImage Image;
};

TPicture::TPicture(std::unique_ptr<TImpl> impl) : impl_(std::move(impl)) {}
TPicture::~TPicture() = default;
TSize TPicture::Size() const {
  return impl_ ? TSize{impl_->Image.Width, impl_->Image.Height} : TSize{};
}

std::unique_ptr<TPicture> PictureOfImage(TArgbImage image) {
  if (image.Empty()) return nullptr;
  auto impl = std::make_unique<TPicture::TImpl>();
  impl->Image = std::move(image);
  return std::make_unique<TPicture>(std::move(impl));
}

const TArgbImage& PictureImage(const TPicture& picture) { return picture.Impl().Image; }

std::unique_ptr<TPicture> PictureFromFile(const std::u16string& path) {
  std::vector<std::uint8_t> bytes;
  if (!ReadPictureFile(path, bytes)) return nullptr;
  return PictureOfImage(BitmapImageOf(bytes));
}

std::unique_ptr<TPicture> PictureFromResource(const char16_t* name) {
  if (!name) return nullptr;
  // The built-in bitmaps never change: each is decoded once, and every
  // picture of it is a copy of its pixels.
  static std::mutex lock;
  static std::map<std::u16string, TArgbImage> decoded;
  const std::lock_guard<std::mutex> hold(lock);
  auto found = decoded.find(name);
  if (found == decoded.end()) {
    found = decoded.emplace(name, BitmapImageOf(BuiltInPictureBytes(TBuiltInKind::Bitmap, name)))
                .first;
  }
  return PictureOfImage(found->second);
}

std::unique_ptr<TPicture> ResizedPicture(const TPicture& picture, TSize size) {
  return PictureOfImage(ScaledImage(PictureImage(picture), size.Width, size.Height));
}

}  // namespace notilka::platform
