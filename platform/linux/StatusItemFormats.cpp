#include "platform/linux/StatusItemFormats.h"

#include "platform/linux/Utf8.h"

namespace notilka::platform {

std::string DbusMenuLabel(std::u16string_view caption) {
  std::u16string label;
  label.reserve(caption.size() + 2);
  for (std::size_t k = 0; k < caption.size(); ++k) {
    const char16_t c = caption[k];
    if (c == u'_') {
      label += u"__";
    } else if (c == u'&') {
      if (k + 1 == caption.size()) break;
      if (caption[k + 1] == u'&') {
        label += u'&';
      } else if (caption[k + 1] == u'_') {
        // dbusmenu has no mnemonic on an underscore: a plain one.
        label += u"__";
      } else {
        label += u'_';
        label += caption[k + 1];
      }
      ++k;
    } else {
      label += c;
    }
  }
  return Utf8ForScreen(label);
}

std::vector<std::uint8_t> NetworkOrderPixels(const TArgbImage& image) {
  std::vector<std::uint8_t> bytes;
  if (image.Empty() ||
      image.Pixels.size() != static_cast<std::size_t>(image.Width) * static_cast<std::size_t>(image.Height))
    return bytes;
  bytes.reserve(image.Pixels.size() * 4);
  for (const std::uint32_t pixel : image.Pixels) {
    bytes.push_back(static_cast<std::uint8_t>(pixel >> 24));
    bytes.push_back(static_cast<std::uint8_t>(pixel >> 16));
    bytes.push_back(static_cast<std::uint8_t>(pixel >> 8));
    bytes.push_back(static_cast<std::uint8_t>(pixel));
  }
  return bytes;
}

}  // namespace notilka::platform
