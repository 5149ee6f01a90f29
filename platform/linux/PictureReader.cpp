#include "platform/linux/PictureReader.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <cstdlib>
#include <limits>

#include "platform/linux/Utf8.h"

namespace notilka::platform {

namespace {

// ---- One owner each: descriptors, GObjects, GErrors ----------------------------------------

class TFile {
 public:
  explicit TFile(int fd) noexcept : fd_(fd) {}
  TFile(const TFile&) = delete;
  TFile& operator=(const TFile&) = delete;
  ~TFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  int Get() const noexcept { return fd_; }
  explicit operator bool() const noexcept { return fd_ >= 0; }

 private:
  int fd_;
};

struct TUnrefObject {
  void operator()(gpointer object) const noexcept { g_object_unref(object); }
};
template <class T>
using TObject = std::unique_ptr<T, TUnrefObject>;

// The error slot of one GLib call after another: each call gets it empty.
class TError {
 public:
  TError() = default;
  TError(const TError&) = delete;
  TError& operator=(const TError&) = delete;
  ~TError() { Clear(); }
  GError** Slot() noexcept {
    Clear();
    return &error_;
  }

 private:
  void Clear() noexcept {
    if (error_) g_error_free(error_);
    error_ = nullptr;
  }
  GError* error_ = nullptr;
};

// ---- Reading the file's fields ---------------------------------------------------------------

// Windows reads a picture file through a mapping of it: what lies past its
// end reads as zero, and a field cut off by the end holds the bytes it has.
std::uint8_t ByteAt(TPictureBytes file, std::uint64_t at) {
  return at < file.size() ? file[static_cast<std::size_t>(at)] : 0;
}
std::uint16_t U16At(TPictureBytes file, std::uint64_t at) {
  return static_cast<std::uint16_t>(ByteAt(file, at) | ByteAt(file, at + 1) << 8);
}
std::uint32_t U32At(TPictureBytes file, std::uint64_t at) {
  return static_cast<std::uint32_t>(U16At(file, at)) |
         static_cast<std::uint32_t>(U16At(file, at + 2)) << 16;
}
std::int32_t I32At(TPictureBytes file, std::uint64_t at) {
  return static_cast<std::int32_t>(U32At(file, at));
}
std::uint32_t BigU32At(TPictureBytes file, std::uint64_t at) {
  return static_cast<std::uint32_t>(ByteAt(file, at)) << 24 |
         static_cast<std::uint32_t>(ByteAt(file, at + 1)) << 16 |
         static_cast<std::uint32_t>(ByteAt(file, at + 2)) << 8 | ByteAt(file, at + 3);
}

// The bytes [at, at + count) of the file, zero past its end.
std::vector<std::uint8_t> BytesAt(TPictureBytes file, std::uint64_t at, std::size_t count) {
  std::vector<std::uint8_t> out(count, 0);
  if (at < file.size()) {
    const std::size_t have = std::min<std::uint64_t>(count, file.size() - at);
    std::copy_n(file.begin() + static_cast<std::ptrdiff_t>(at), have, out.begin());
  }
  return out;
}

// A whole range inside the file.
bool InFile(TPictureBytes file, std::uint64_t at, std::uint64_t count) {
  return at <= file.size() && count <= file.size() - at;
}

// The bytes of one row of a DIB: whole 32-bit words.
std::uint64_t RowBytes(std::uint64_t width, unsigned bits) { return (width * bits + 31) / 32 * 4; }

// The headers a DIB may begin with: the core one of 12 bytes, or the info
// one and its later versions (40 to 124 bytes).
bool KnownHeaderSize(std::uint32_t size) { return size == 12 || (size >= 40 && size <= 124); }

TArgbImage SolidImage(int width, int height, std::uint32_t argb) {
  TArgbImage image;
  image.Width = width;
  image.Height = height;
  image.Pixels.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), argb);
  return image;
}

constexpr std::uint32_t kOpaqueBlack = 0xFF000000u;

// ---- gdk-pixbuf ------------------------------------------------------------------------------

TArgbImage ImageOfPixbuf(const GdkPixbuf* pixbuf) {
  if (!pixbuf || gdk_pixbuf_get_colorspace(pixbuf) != GDK_COLORSPACE_RGB ||
      gdk_pixbuf_get_bits_per_sample(pixbuf) != 8) {
    return {};
  }
  const int width = gdk_pixbuf_get_width(pixbuf);
  const int height = gdk_pixbuf_get_height(pixbuf);
  const int channels = gdk_pixbuf_get_n_channels(pixbuf);
  const bool alpha = gdk_pixbuf_get_has_alpha(pixbuf);
  const int stride = gdk_pixbuf_get_rowstride(pixbuf);
  if (width <= 0 || height <= 0 || width > kPictureSideLimit || height > kPictureSideLimit ||
      std::int64_t{width} * height > kPicturePixelLimit || channels != (alpha ? 4 : 3) ||
      stride < width * channels) {
    return {};
  }
  const guint8* pixels = gdk_pixbuf_read_pixels(pixbuf);
  if (!pixels) return {};
  TArgbImage image;
  image.Width = width;
  image.Height = height;
  image.Pixels.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
  for (int y = 0; y < height; ++y) {
    const guint8* p = pixels + static_cast<std::size_t>(y) * static_cast<std::size_t>(stride);
    std::uint32_t* out = image.Pixels.data() + static_cast<std::size_t>(y) * width;
    for (int x = 0; x < width; ++x, p += channels) {
      const std::uint32_t a = alpha ? p[3] : 0xFFu;
      out[x] = a << 24 | static_cast<std::uint32_t>(p[0]) << 16 |
               static_cast<std::uint32_t>(p[1]) << 8 | p[2];
    }
  }
  return image;
}

// The picture in `bytes` through the loader of one type; empty when it does
// not read. The loader is always closed before it goes: a write that fails
// closes it itself.
TArgbImage Decoded(const char* type, TPictureBytes bytes) {
  if (bytes.empty()) return {};
  TError error;
  TObject<GdkPixbufLoader> loader(gdk_pixbuf_loader_new_with_type(type, error.Slot()));
  if (!loader) return {};
  if (!gdk_pixbuf_loader_write(loader.get(), bytes.data(), bytes.size(), error.Slot())) return {};
  if (!gdk_pixbuf_loader_close(loader.get(), error.Slot())) return {};
  return ImageOfPixbuf(gdk_pixbuf_loader_get_pixbuf(loader.get()));
}

// ---- Icons -----------------------------------------------------------------------------------

struct TIconEntry {
  int Side = 0;  // the directory's width; 0 there is 256
  unsigned Bits = 0;
  std::uint32_t Bytes = 0;
  std::uint32_t Offset = 0;
};

constexpr std::uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

struct TEntryImage {
  bool Refused = true;  // Windows makes no icon of the entry
  TArgbImage Image;     // empty: an icon, but of pixels that do not decode
};

// A PNG image: Windows takes it only when it decodes.
TEntryImage PngEntryImage(TPictureBytes file, const TIconEntry& entry) {
  TEntryImage out;
  const std::uint32_t width = BigU32At(file, std::uint64_t{entry.Offset} + 16);
  const std::uint32_t height = BigU32At(file, std::uint64_t{entry.Offset} + 20);
  if (width == 0 || height == 0 || width > kIconSideLimit || height > kIconSideLimit) return out;
  out.Image = Decoded("png", file.subspan(entry.Offset, entry.Bytes));
  out.Refused = out.Image.Empty();
  return out;
}

// Windows' rule for a 32-bit image whose alpha is zero throughout: the mask
// says which pixels show.
void MaskWhenNoAlpha(TArgbImage& image, const std::vector<std::uint8_t>& dib,
                     std::uint64_t maskAt) {
  for (std::uint32_t pixel : image.Pixels) {
    if (pixel >> 24 != 0) return;
  }
  const std::uint64_t row = RowBytes(static_cast<std::uint64_t>(image.Width), 1);
  for (int y = 0; y < image.Height; ++y) {
    // Rows from the bottom.
    const std::uint64_t rowAt = maskAt + row * static_cast<std::uint64_t>(image.Height - 1 - y);
    for (int x = 0; x < image.Width; ++x) {
      const std::uint64_t at = rowAt + static_cast<std::uint64_t>(x) / 8;
      const bool hidden = at < dib.size() && (dib[at] >> (7 - x % 8) & 1) != 0;
      std::uint32_t& pixel = image.Pixels[static_cast<std::size_t>(y) * image.Width + x];
      pixel = (pixel & 0x00FFFFFFu) | (hidden ? 0u : 0xFF000000u);
    }
  }
}

// A DIB image: Windows makes an icon of any header it knows, whatever its
// dimensions and pixels; the pixels that do not decode draw nothing.
TEntryImage DibEntryImage(TPictureBytes file, const TIconEntry& entry) {
  TEntryImage out;
  const std::uint64_t at = entry.Offset;
  const std::uint32_t headerSize = U32At(file, at);
  if (!KnownHeaderSize(headerSize)) return out;
  out.Refused = false;
  const bool core = headerSize == 12;
  const std::int64_t width = core ? U16At(file, at + 4) : I32At(file, at + 4);
  const std::int64_t doubled = core ? U16At(file, at + 6) : I32At(file, at + 8);
  const unsigned bits = U16At(file, at + (core ? 10 : 14));
  const std::uint32_t compression = core ? 0 : U32At(file, at + 16);
  const std::uint32_t used = core ? 0 : U32At(file, at + 32);
  const std::int64_t height = doubled / 2;
  if (width <= 0 || height <= 0 || width > kIconSideLimit || height > kIconSideLimit) return out;
  if (compression != 0 || (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32)) {
    return out;
  }
  const std::uint64_t colours = used != 0 ? used : (bits <= 8 ? 1u << bits : 0u);
  if (colours > 256) return out;
  const std::uint64_t palette = colours * (core ? 3 : 4);
  const std::uint64_t xorBytes = RowBytes(static_cast<std::uint64_t>(width), bits) * height;
  const std::uint64_t andBytes = RowBytes(static_cast<std::uint64_t>(width), 1) * height;
  const std::uint64_t dibBytes = headerSize + palette + xorBytes + andBytes;
  // The image as a file of its own, its one entry right after the directory;
  // the bytes past the end of the file read as zero, as Windows reads them.
  std::vector<std::uint8_t> dib = BytesAt(file, at, static_cast<std::size_t>(dibBytes));
  // The DIB's height is the image's and its mask's together.
  dib[core ? 6 : 8] = static_cast<std::uint8_t>(height * 2);
  dib[core ? 7 : 9] = static_cast<std::uint8_t>(height * 2 >> 8);
  if (!core) {
    dib[10] = static_cast<std::uint8_t>(height * 2 >> 16);
    dib[11] = static_cast<std::uint8_t>(height * 2 >> 24);
  }
  const auto sideByte = [](std::int64_t side) { return static_cast<std::uint8_t>(side & 0xFF); };
  const std::uint32_t dibSize = static_cast<std::uint32_t>(dibBytes);
  std::vector<std::uint8_t> single = {0, 0, 1, 0, 1, 0, sideByte(width), sideByte(height),
                                      0, 0, 1, 0, static_cast<std::uint8_t>(bits), 0,
                                      static_cast<std::uint8_t>(dibSize),
                                      static_cast<std::uint8_t>(dibSize >> 8),
                                      static_cast<std::uint8_t>(dibSize >> 16),
                                      static_cast<std::uint8_t>(dibSize >> 24), 22, 0, 0, 0};
  single.insert(single.end(), dib.begin(), dib.end());
  TArgbImage image = Decoded("ico", single);
  if (image.Width != width || image.Height != height) return out;
  if (bits == 32) MaskWhenNoAlpha(image, dib, headerSize + palette + xorBytes);
  out.Image = std::move(image);
  return out;
}

TEntryImage EntryImage(TPictureBytes file, const TIconEntry& entry) {
  // Windows takes no image that runs past the end of the file.
  if (!InFile(file, entry.Offset, entry.Bytes)) return {};
  if (std::equal(std::begin(kPngSignature), std::end(kPngSignature),
                 BytesAt(file, entry.Offset, sizeof kPngSignature).begin())) {
    return PngEntryImage(file, entry);
  }
  return DibEntryImage(file, entry);
}

// The entry Windows loads for `size`: the nearest in width, the larger on a
// tie, the one of more bits among equals.
std::size_t NearestEntry(const std::vector<TIconEntry>& entries, int size) {
  std::size_t best = 0;
  for (std::size_t i = 1; i < entries.size(); ++i) {
    const TIconEntry& e = entries[i];
    const TIconEntry& b = entries[best];
    const int de = std::abs(e.Side - size);
    const int db = std::abs(b.Side - size);
    if (de < db || (de == db && (e.Side > b.Side || (e.Side == b.Side && e.Bits > b.Bits)))) {
      best = i;
    }
  }
  return best;
}

// ---- Bitmaps ---------------------------------------------------------------------------------

constexpr std::uint32_t kRgb = 0;
constexpr std::uint32_t kRle8 = 1;
constexpr std::uint32_t kRle4 = 2;
constexpr std::uint32_t kBitFields = 3;

// Whether the pixels are of a format gdk-pixbuf decodes and lie wholly in the
// file.
bool BitmapPixelsReadable(TPictureBytes file, std::int64_t width, std::int64_t height,
                          unsigned bits, std::uint32_t compression, std::uint32_t used,
                          std::uint32_t headerSize) {
  if (width <= 0) return false;
  const bool format = (compression == kRgb && (bits == 1 || bits == 4 || bits == 8 ||
                                               bits == 16 || bits == 24 || bits == 32)) ||
                      (compression == kRle8 && bits == 8) || (compression == kRle4 && bits == 4) ||
                      (compression == kBitFields && (bits == 16 || bits == 32));
  if (!format) return false;
  const std::uint64_t colours = used != 0 ? used : (bits <= 8 ? 1u << bits : 0u);
  if (colours > 256) return false;
  const bool core = headerSize == 12;
  const std::uint64_t palette = colours * (core ? 3 : 4);
  if (!InFile(file, 14, std::uint64_t{headerSize} + palette)) return false;
  const std::uint32_t offset = U32At(file, 10);
  std::uint64_t pixels = 0;
  if (compression == kRle8 || compression == kRle4) {
    pixels = U32At(file, 34);
    if (pixels == 0) return false;
  } else {
    pixels = RowBytes(static_cast<std::uint64_t>(width), bits) * static_cast<std::uint64_t>(height);
  }
  return InFile(file, offset, pixels);
}

// ---- Scaling ---------------------------------------------------------------------------------

TObject<GdkPixbuf> PixbufOfImage(const TArgbImage& image) {
  TObject<GdkPixbuf> pixbuf(
      gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, image.Width, image.Height));
  if (!pixbuf) return pixbuf;
  guint8* pixels = gdk_pixbuf_get_pixels(pixbuf.get());
  const int stride = gdk_pixbuf_get_rowstride(pixbuf.get());
  for (int y = 0; y < image.Height; ++y) {
    guint8* p = pixels + static_cast<std::size_t>(y) * static_cast<std::size_t>(stride);
    const std::uint32_t* in = image.Pixels.data() + static_cast<std::size_t>(y) * image.Width;
    for (int x = 0; x < image.Width; ++x, p += 4) {
      p[0] = static_cast<guint8>(in[x] >> 16);
      p[1] = static_cast<guint8>(in[x] >> 8);
      p[2] = static_cast<guint8>(in[x]);
      p[3] = static_cast<guint8>(in[x] >> 24);
    }
  }
  return pixbuf;
}

bool SizeAllowed(std::int64_t width, std::int64_t height) {
  return width > 0 && height > 0 && width <= kPictureSideLimit && height <= kPictureSideLimit &&
         width * height <= kPicturePixelLimit;
}

}  // namespace

bool ReadPictureFile(const std::u16string& path, std::vector<std::uint8_t>& bytes) {
  bytes.clear();
  if (path.empty()) return false;
  const std::string name = Utf8Of(path, 0);
  if (name.empty()) return false;
  // Not blocked by a pipe or a device at the path.
  TFile file(::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (!file) return false;
  struct statx info {};
  if (statx(file.Get(), "", AT_EMPTY_PATH, STATX_TYPE | STATX_SIZE, &info) != 0) return false;
  if (!S_ISREG(info.stx_mode) || info.stx_size > kPictureFileLimit) return false;
  // The file may change while it is read: it is read to its end, up to the
  // limit.
  std::vector<std::uint8_t> read(static_cast<std::size_t>(info.stx_size) + 1);
  std::size_t have = 0;
  for (;;) {
    if (have == read.size()) {
      if (read.size() > kPictureFileLimit) return false;
      read.resize(std::min(read.size() * 2, kPictureFileLimit + 1));
    }
    const ssize_t got = ::read(file.Get(), read.data() + have, read.size() - have);
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (got == 0) break;
    have += static_cast<std::size_t>(got);
  }
  if (have > kPictureFileLimit) return false;
  read.resize(have);
  bytes = std::move(read);
  return true;
}

std::vector<TArgbImage> IconImagesOf(TPictureBytes file, int size) {
  if (file.size() < 6 || file.size() > kPictureFileLimit) return {};
  // Icons and cursors share the format; LoadImage takes both as icons.
  const std::uint16_t type = U16At(file, 2);
  if (U16At(file, 0) != 0 || (type != 1 && type != 2)) return {};
  const std::size_t count = U16At(file, 4);
  if (count == 0 || !InFile(file, 6, 16 * std::uint64_t{count})) return {};
  std::vector<TIconEntry> entries(count);
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint64_t at = 6 + 16 * i;
    TIconEntry& e = entries[i];
    e.Side = ByteAt(file, at) != 0 ? ByteAt(file, at) : 256;
    e.Bits = U16At(file, at + 6);
    e.Bytes = U32At(file, at + 8);
    e.Offset = U32At(file, at + 12);
  }
  const int wanted = size > 0 ? std::min(size, kIconSideLimit) : kStandardIconSize;
  const std::size_t chosen = NearestEntry(entries, wanted);
  TEntryImage first = EntryImage(file, entries[chosen]);
  if (first.Refused) return {};
  std::vector<TArgbImage> images;
  images.push_back(first.Image.Empty() ? SolidImage(wanted, wanted, kOpaqueBlack)
                                       : std::move(first.Image));
  for (std::size_t i = 0; i < count; ++i) {
    if (i == chosen) continue;
    TEntryImage other = EntryImage(file, entries[i]);
    if (!other.Image.Empty()) images.push_back(std::move(other.Image));
  }
  return images;
}

TArgbImage BitmapImageOf(TPictureBytes file) {
  // The file header and the size of the header after it.
  if (file.size() < 18 || file.size() > kPictureFileLimit || file[0] != 'B' || file[1] != 'M') {
    return {};
  }
  const std::uint32_t headerSize = U32At(file, 14);
  if (!KnownHeaderSize(headerSize)) return {};
  const bool core = headerSize == 12;
  const std::int64_t width = core ? U16At(file, 18) : I32At(file, 18);
  const std::int64_t height = core ? U16At(file, 20) : I32At(file, 22);
  const unsigned bits = U16At(file, core ? 24 : 28);
  const std::uint32_t compression = core ? kRgb : U32At(file, 30);
  const std::uint32_t used = core ? 0 : U32At(file, 46);
  if (width == std::numeric_limits<std::int32_t>::min() ||
      height == std::numeric_limits<std::int32_t>::min()) {
    return {};
  }
  const std::int64_t across = width < 0 ? -width : width;
  const std::int64_t down = height < 0 ? -height : height;
  // Windows makes the one-pixel bitmap of no size of such a header.
  if (across == 0 || down == 0) return SolidImage(1, 1, kOpaqueBlack);
  if (!SizeAllowed(across, down)) return {};
  TArgbImage image;
  if (BitmapPixelsReadable(file, width, down, bits, compression, used, headerSize)) {
    image = Decoded("bmp", file);
  }
  if (image.Width != across || image.Height != down) {
    return SolidImage(static_cast<int>(across), static_cast<int>(down), kOpaqueBlack);
  }
  for (std::uint32_t& pixel : image.Pixels) pixel |= 0xFF000000u;
  return image;
}

TPictureBytes BuiltInPictureBytes(TBuiltInKind kind, std::u16string_view name) {
  const auto folded = [](char16_t c) {
    return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - u'a' + u'A') : c;
  };
  for (std::size_t i = 0; i < kBuiltInPictureCount; ++i) {
    const TBuiltInPicture& picture = kBuiltInPictures[i];
    if (picture.Kind != kind) continue;
    const std::u16string_view own(picture.Name);
    if (own.size() == name.size() &&
        std::equal(own.begin(), own.end(), name.begin(),
                   [&](char16_t a, char16_t b) { return folded(a) == folded(b); })) {
      return {picture.Bytes, picture.Size};
    }
  }
  return {};
}

TArgbImage ScaledImage(const TArgbImage& image, int width, int height) {
  if (image.Empty() || !SizeAllowed(width, height) ||
      image.Pixels.size() != static_cast<std::size_t>(image.Width) * image.Height) {
    return {};
  }
  if (width == image.Width && height == image.Height) return image;
  TObject<GdkPixbuf> from = PixbufOfImage(image);
  if (!from) return {};
  TObject<GdkPixbuf> to(gdk_pixbuf_scale_simple(from.get(), width, height, GDK_INTERP_BILINEAR));
  return ImageOfPixbuf(to.get());
}

int NearestSide(const std::vector<int>& sides, int size) {
  int best = -1;
  for (std::size_t i = 0; i < sides.size(); ++i) {
    if (best < 0) {
      best = static_cast<int>(i);
      continue;
    }
    const int d = std::abs(sides[i] - size);
    const int b = std::abs(sides[static_cast<std::size_t>(best)] - size);
    if (d < b || (d == b && sides[i] > sides[static_cast<std::size_t>(best)])) {
      best = static_cast<int>(i);
    }
  }
  return best;
}

}  // namespace notilka::platform
