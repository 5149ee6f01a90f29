// Pictures on Linux, first version: no picture is read yet (the alert
// window that draws them is not there yet either).
#include "platform/Pictures.h"

namespace notilka::platform {

struct TPicture::TImpl {
  TSize Size;
};

TPicture::TPicture(std::unique_ptr<TImpl> impl) : impl_(std::move(impl)) {}
TPicture::~TPicture() = default;
TSize TPicture::Size() const { return impl_ ? impl_->Size : TSize{}; }

std::unique_ptr<TPicture> PictureFromFile(const std::u16string&) { return nullptr; }
std::unique_ptr<TPicture> PictureFromResource(const char16_t*) { return nullptr; }
std::unique_ptr<TPicture> ResizedPicture(const TPicture&, TSize) { return nullptr; }

}  // namespace notilka::platform
