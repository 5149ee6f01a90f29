// The add-in's built-in pictures on Linux: the files of resources/ that the
// Windows add-in carries as resources, compiled into the shared object as
// their bytes (cmake/EmbedPictures.cmake writes the table at build time).
#pragma once

#include <cstddef>
#include <cstdint>

namespace notilka::platform {

// The resource type each file is on Windows: an ICON or a BITMAP.
enum class TBuiltInKind : std::uint8_t { Icon, Bitmap };

struct TBuiltInPicture {
  TBuiltInKind Kind;
  const char16_t* Name;  // the resource's name, as resources/notilka.rc gives it
  const std::uint8_t* Bytes;  // the whole file
  std::size_t Size;
};

extern const TBuiltInPicture kBuiltInPictures[];
extern const std::size_t kBuiltInPictureCount;

}  // namespace notilka::platform
