/*
 * Draws ARGB images on X drawables with cairo and notes the cairo device behind each surface, so
 * that ForgetCairoConnection can finish it while the connection is still open. PaintArgbImage
 * premultiplies the pixels, wraps them in an image surface and paints that on a surface from
 * CreateXcbSurface. The device list is shared under a mutex.
 */
#include "platform/linux/XPaint.h"

#include <cairo-xcb.h>
#include <cairo.h>

#include <algorithm>
#include <mutex>

namespace notilka::platform {

namespace {

std::mutex devicesLock;
// Each holds a reference; one per connection, as cairo makes them.
std::vector<cairo_device_t*> devices;

}  // namespace

cairo_surface_t* CreateXcbSurface(xcb_connection_t* connection, xcb_drawable_t drawable,
                                  xcb_visualtype_t* visual, int width, int height) {
  cairo_surface_t* surface = cairo_xcb_surface_create(connection, drawable, visual, width, height);
  cairo_device_t* device = cairo_surface_get_device(surface);
  if (!device) return surface;
  const std::lock_guard<std::mutex> hold(devicesLock);
  if (std::find(devices.begin(), devices.end(), device) != devices.end()) return surface;
  try {
    // Stored before the reference is taken: if push_back throws, there is no reference to give
    // back.
    devices.push_back(device);
  } catch (...) {
    return surface;  // not noted: the hazard above, and no more
  }
  cairo_device_reference(device);
  return surface;
}

void ForgetCairoConnection(xcb_connection_t* connection) noexcept {
  if (!connection) return;
  const std::lock_guard<std::mutex> hold(devicesLock);
  for (auto it = devices.begin(); it != devices.end();) {
    if (cairo_xcb_device_get_connection(*it) != connection) {
      ++it;
      continue;
    }
    // Finishing cuts the device off from the connection even if a surface still refers to it; the
    // destroy then gives up only the list's reference.
    cairo_device_finish(*it);
    cairo_device_destroy(*it);
    it = devices.erase(it);
  }
}

std::vector<std::uint32_t> Premultiplied(const TArgbImage& image) {
  std::vector<std::uint32_t> out;
  if (image.Empty() ||
      image.Pixels.size() < static_cast<std::size_t>(image.Width) * image.Height) {
    return out;
  }
  out.reserve(image.Pixels.size());
  for (std::uint32_t pixel : image.Pixels) {
    const std::uint32_t a = pixel >> 24;
    // Cairo's ARGB32 wants colours multiplied by alpha; adding 127 rounds to the nearest.
    // 0x80FF4000 has alpha 128, so red 255 becomes 128 and green 64 becomes 32, giving 0x80802000.
    auto channel = [a](std::uint32_t c) { return (c * a + 127) / 255; };
    out.push_back(a << 24 | channel(pixel >> 16 & 0xFF) << 16 | channel(pixel >> 8 & 0xFF) << 8 |
                  channel(pixel & 0xFF));
  }
  return out;
}

bool PaintArgbImage(xcb_connection_t* connection, xcb_drawable_t drawable,
                    xcb_visualtype_t* visual, int width, int height, const TArgbImage& image,
                    int left, int top) {
  if (!connection || !visual || width <= 0 || height <= 0) return false;
  std::vector<std::uint32_t> words = Premultiplied(image);
  if (words.empty()) return false;
  const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, image.Width);
  // The words are packed without padding between rows, so any other stride would shear the
  // picture.
  if (stride != image.Width * 4) return false;
  // The surface uses the memory of `words` without copying it, so the vector must live until the
  // source is destroyed.
  cairo_surface_t* source = cairo_image_surface_create_for_data(
      reinterpret_cast<unsigned char*>(words.data()), CAIRO_FORMAT_ARGB32, image.Width,
      image.Height, stride);
  cairo_surface_t* target = CreateXcbSurface(connection, drawable, visual, width, height);
  bool painted = false;
  if (cairo_surface_status(source) == CAIRO_STATUS_SUCCESS &&
      cairo_surface_status(target) == CAIRO_STATUS_SUCCESS) {
    cairo_t* cr = cairo_create(target);
    cairo_set_source_surface(cr, source, left, top);
    cairo_paint(cr);
    painted = cairo_status(cr) == CAIRO_STATUS_SUCCESS;
    cairo_destroy(cr);
    cairo_surface_flush(target);
  }
  // The target first: it may still read the source while it finishes.
  cairo_surface_finish(target);
  cairo_surface_destroy(target);
  cairo_surface_destroy(source);
  return painted;
}

}  // namespace notilka::platform
