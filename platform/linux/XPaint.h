// Pictures onto X drawables through cairo. Loop thread.
#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <vector>

#include "platform/linux/Pixels.h"

namespace notilka::platform {

// The image's pixels as cairo's ARGB32 words: premultiplied by their alpha.
std::vector<std::uint32_t> Premultiplied(const TArgbImage& image);

// Paints the image over what the drawable shows, its top left corner at
// (left, top). `visual` is the drawable's, `width` x `height` its size.
// False when cairo could not draw there.
bool PaintArgbImage(xcb_connection_t* connection, xcb_drawable_t drawable,
                    xcb_visualtype_t* visual, int width, int height, const TArgbImage& image,
                    int left, int top);

}  // namespace notilka::platform
