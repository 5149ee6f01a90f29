// Pictures onto X drawables through cairo. Loop thread.
#pragma once

#include <cairo.h>
#include <xcb/xcb.h>

#include <cstdint>
#include <vector>

#include "platform/linux/Pixels.h"

namespace notilka::platform {

// cairo keeps what it learnt of an X connection (its setup, its screens)
// by the connection's address, past xcb_disconnect: a later connection at
// the same address would be taken for the gone one, and cairo then asserts
// (ending the process) or reads freed memory. Every cairo surface on a
// connection is made here, which notes the connection's cairo device;
// ForgetCairoConnection finishes it, and comes before every xcb_disconnect
// of a connection drawn on, also of one that broke. Any thread.
cairo_surface_t* CreateXcbSurface(xcb_connection_t* connection, xcb_drawable_t drawable,
                                  xcb_visualtype_t* visual, int width, int height);
void ForgetCairoConnection(xcb_connection_t* connection) noexcept;

// The image's pixels as cairo's ARGB32 words: premultiplied by their alpha.
std::vector<std::uint32_t> Premultiplied(const TArgbImage& image);

// Paints the image over what the drawable shows, its top left corner at
// (left, top). `visual` is the drawable's, `width` x `height` its size.
// False when cairo could not draw there.
bool PaintArgbImage(xcb_connection_t* connection, xcb_drawable_t drawable,
                    xcb_visualtype_t* visual, int width, int height, const TArgbImage& image,
                    int left, int top);

}  // namespace notilka::platform
