// The pictures a window draws: an opaque picture of the system's own kind
// with its size in pixels, read from a file or from the add-in's built-in
// resources, and resized with the system's smoothing. Each system fills these
// in.
#pragma once

#include <memory>
#include <string>

#include "platform/Geometry.h"

namespace notilka::platform {

// A picture held by its one owner; the system's object stays inside.
class TPicture {
 public:
  struct TImpl;
  explicit TPicture(std::unique_ptr<TImpl> impl);
  TPicture(const TPicture&) = delete;
  TPicture& operator=(const TPicture&) = delete;
  ~TPicture();

  TSize Size() const;
  TImpl& Impl() const { return *impl_; }

 private:
  std::unique_ptr<TImpl> impl_;
};

// A list of small pictures of one size, picked by index; each system
// defines its own (image buttons draw from one).
struct TImageList;

// The bitmap file at `path`; null when it cannot be read as one.
std::unique_ptr<TPicture> PictureFromFile(const std::u16string& path);

// The add-in's built-in bitmap `name`; null when it has none of that name.
std::unique_ptr<TPicture> PictureFromResource(const char16_t* name);

// A copy of `picture` resized to `size` with the system's smoothing; null
// when the system refuses.
std::unique_ptr<TPicture> ResizedPicture(const TPicture& picture, TSize size);

}  // namespace notilka::platform
