#include "platform/win32/Pictures.h"

#include "platform/win32/Dpi.h"
#include "platform/win32/WideText.h"
#include "platform/win32/WindowObject.h"

namespace notilka::platform {

TPicture::TPicture(std::unique_ptr<TImpl> impl) : impl_(std::move(impl)) {}

TPicture::~TPicture() = default;

TSize TPicture::Size() const {
  BITMAP info{};
  if (!impl_ || !GetObjectW(impl_->Bitmap.get(), sizeof info, &info)) return {};
  return {info.bmWidth, info.bmHeight < 0 ? -info.bmHeight : info.bmHeight};
}

HBITMAP PictureBitmap(const TPicture& picture) { return picture.Impl().Bitmap.get(); }

std::unique_ptr<TPicture> PictureOfBitmap(UniqueBitmap bitmap) {
  if (!bitmap) return nullptr;
  auto impl = std::make_unique<TPicture::TImpl>();
  impl->Bitmap = std::move(bitmap);
  return std::make_unique<TPicture>(std::move(impl));
}

std::unique_ptr<TPicture> PictureFromFile(const std::u16string& path) {
  return PictureOfBitmap(UniqueBitmap(static_cast<HBITMAP>(
      LoadImageW(nullptr, WidePointer(path.c_str()), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE))));
}

std::unique_ptr<TPicture> PictureFromResource(const char16_t* name) {
  return PictureOfBitmap(UniqueBitmap(
      static_cast<HBITMAP>(LoadImageW(CodeModule(), WidePointer(name), IMAGE_BITMAP, 0, 0, 0))));
}

std::unique_ptr<TPicture> ResizedPicture(const TPicture& picture, TSize size) {
  return PictureOfBitmap(
      UniqueBitmap(ResizedBitmap(PictureBitmap(picture), size.Width, size.Height)));
}

}  // namespace notilka::platform
