// The icon's pictures as pixels, for the tray item's pixmaps and the icon
// window (PictureReader.h reads them).
#include "platform/linux/Pixels.h"

#include "platform/linux/PictureReader.h"

namespace notilka::platform {

TArgbImage IconImageAt(const TIcon& icon, int size) {
  if (size <= 0 || size > kIconSideLimit) return {};
  const std::vector<TArgbImage>& images = IconImpl(icon).Images;
  std::vector<int> sides;
  sides.reserve(images.size());
  for (const TArgbImage& image : images) sides.push_back(std::max(image.Width, image.Height));
  const int nearest = NearestSide(sides, size);
  if (nearest < 0) return {};
  return ScaledImage(images[static_cast<std::size_t>(nearest)], size, size);
}

}  // namespace notilka::platform
