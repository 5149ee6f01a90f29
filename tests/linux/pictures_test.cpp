// The pictures on Linux: icon and bitmap files by Windows' rules, the
// built-in ones, the icon's pixels at the tray's sizes, smooth resizing, and
// nothing of gdk-pixbuf's left behind.
//
// The crafted files are those of the Windows robustness test, made by the
// same builders; the answers in the tables are Windows' own for each file
// (LoadImage with LR_LOADFROMFILE under the Windows test rig), so that a
// script that works with a file on one system works with it on the other.
#include <gtest/gtest.h>

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <malloc.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "platform/ClassLibrary.h"
#include "platform/Pictures.h"
#include "platform/linux/PictureReader.h"
#include "platform/linux/Pixels.h"
#include "platform/linux/Utf8.h"

namespace {

using notilka::platform::IconImageAt;
using notilka::platform::PictureFromFile;
using notilka::platform::PictureFromResource;
using notilka::platform::PictureImage;
using notilka::platform::PictureOfImage;
using notilka::platform::ResizedPicture;
using notilka::platform::TArgbImage;
using notilka::platform::TIcon;
using notilka::platform::TPicture;
using notilka::platform::TSize;

constexpr std::uint32_t kYellow = 0xFFFFDD00u;  // the built-in icon's ground
constexpr std::uint32_t kRed = 0xFFCC0000u;     // its letters
constexpr std::uint32_t kWhite = 0xFFFFFFFFu;
constexpr std::uint32_t kBlue = 0xFF0054A6u;  // the built-in sign
constexpr std::uint32_t kBlack = 0xFF000000u;

// ---- GLib's messages: none is expected ---------------------------------------------------------

int gMessages = 0;

void CountMessage(const gchar* domain, GLogLevelFlags level, const gchar* text, gpointer) {
  if (level & (G_LOG_LEVEL_ERROR | G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING)) {
    ++gMessages;
    std::fprintf(stderr, "GLib message (%s): %s\n", domain ? domain : "-", text ? text : "");
  }
}

GLogWriterOutput CountStructured(GLogLevelFlags level, const GLogField* fields, gsize count,
                                 gpointer) {
  const char* text = "";
  for (gsize i = 0; i < count; ++i) {
    if (std::string(fields[i].key) == "MESSAGE" && fields[i].length < 0) {
      text = static_cast<const char*>(fields[i].value);
    }
  }
  CountMessage("structured", level, text, nullptr);
  return G_LOG_WRITER_HANDLED;
}

class GLibMessages : public testing::Environment {
 public:
  void SetUp() override {
    g_log_set_default_handler(CountMessage, nullptr);
    g_log_set_writer_func(CountStructured, nullptr, nullptr);
  }
};
const auto* const kMessages = testing::AddGlobalTestEnvironment(new GLibMessages);

// ---- The builders of the Windows robustness test --------------------------------------------------

std::string Le16(unsigned v) {
  return std::string{static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF)};
}
std::string Le32(std::uint32_t v) { return Le16(v & 0xFFFF) + Le16(v >> 16); }

// A bitmap file: file header, info header, then the given pixel bytes.
std::string Bitmap(std::int32_t width, std::int32_t height, unsigned bits, std::uint32_t offset,
                   std::uint32_t compression, std::size_t pixelBytes, std::uint32_t colours = 0,
                   std::uint32_t infoSize = 40, char fill = '\x7F') {
  std::string info = Le32(infoSize) + Le32(static_cast<std::uint32_t>(width)) +
                     Le32(static_cast<std::uint32_t>(height)) + Le16(1) + Le16(bits) +
                     Le32(compression) + Le32(static_cast<std::uint32_t>(pixelBytes)) +
                     Le32(2835) + Le32(2835) + Le32(colours) + Le32(0);
  std::string file = "BM" + Le32(static_cast<std::uint32_t>(14 + info.size() + pixelBytes)) +
                     Le32(0) + Le32(offset);
  return file + info + std::string(pixelBytes, fill);
}

std::string ValidBitmap() { return Bitmap(4, 4, 24, 54, 0, 48); }

// An icon file with one entry of the given fields, followed by the image bytes.
std::string Icon(unsigned count, unsigned width, unsigned height, std::uint32_t size,
                 std::uint32_t offset, const std::string& image) {
  std::string dir = Le16(0) + Le16(1) + Le16(count);
  std::string entry =
      std::string{static_cast<char>(width), static_cast<char>(height), 0, 0} + Le16(1) +
      Le16(32) + Le32(size) + Le32(offset);
  return dir + entry + image;
}

std::string IconImage(std::int32_t width, std::int32_t height, unsigned bits, std::size_t bytes) {
  std::string info = Le32(40) + Le32(static_cast<std::uint32_t>(width)) +
                     Le32(static_cast<std::uint32_t>(height * 2)) + Le16(1) + Le16(bits) +
                     Le32(0) + Le32(0) + Le32(0) + Le32(0) + Le32(0) + Le32(0);
  return info + std::string(bytes, '\x10');
}

// A 32-bit icon of one image: `argb` for every pixel (bottom-up rows, BGRA),
// and its mask with the bits of `hidden` set (pixel index from the top left).
std::string PixelIcon(int side, std::uint32_t argb, const std::vector<int>& hidden = {},
                      unsigned bits = 32) {
  std::string pixels;
  for (int i = 0; i < side * side; ++i) {
    pixels += std::string{static_cast<char>(argb), static_cast<char>(argb >> 8),
                          static_cast<char>(argb >> 16)};
    if (bits == 32) pixels += static_cast<char>(argb >> 24);
  }
  const std::size_t row = static_cast<std::size_t>((side * static_cast<int>(bits) + 31) / 32 * 4);
  std::string xorRows;
  for (int y = side - 1; y >= 0; --y) {
    std::string line = pixels.substr(static_cast<std::size_t>(y * side) * (bits / 8),
                                     static_cast<std::size_t>(side) * (bits / 8));
    line.resize(row, '\0');
    xorRows += line;
  }
  const int maskRow = (side + 31) / 32 * 4;
  std::string mask(static_cast<std::size_t>(maskRow * side), '\0');
  for (int index : hidden) {
    const int x = index % side;
    const int y = side - 1 - index / side;
    mask[static_cast<std::size_t>(y * maskRow + x / 8)] |= static_cast<char>(0x80 >> (x % 8));
  }
  std::string image = Le32(40) + Le32(static_cast<std::uint32_t>(side)) +
                      Le32(static_cast<std::uint32_t>(side * 2)) + Le16(1) + Le16(bits) +
                      Le32(0) + Le32(0) + Le32(0) + Le32(0) + Le32(0) + Le32(0) + xorRows + mask;
  std::string dir = Le16(0) + Le16(1) + Le16(1);
  std::string entry = std::string{static_cast<char>(side), static_cast<char>(side), 0, 0} +
                      Le16(1) + Le16(bits) + Le32(static_cast<std::uint32_t>(image.size())) +
                      Le32(22);
  return dir + entry + image;
}

std::string FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string BuiltInIconFile() { return FileBytes(NOTILKA_RESOURCES "/C1.ico"); }

// ---- Files on disk ---------------------------------------------------------------------------

class TempDir {
 public:
  TempDir() {
    char name[] = "/tmp/notilka-pictures-XXXXXX";
    if (mkdtemp(name)) path_ = name;
  }
  ~TempDir() {
    if (!path_.empty()) std::system(("rm -rf '" + path_ + "'").c_str());
  }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

std::u16string U16(const std::string& text) { return notilka::platform::Utf16Of(text); }

std::u16string Write(const TempDir& dir, const std::string& name, const std::string& bytes) {
  const std::string path = dir.Path() + "/" + name;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return U16(path);
}

std::u16string MakeFolder(const TempDir& dir, const std::string& name) {
  const std::string path = dir.Path() + "/" + name;
  mkdir(path.c_str(), 0700);
  return U16(path);
}

std::uint32_t At(const TArgbImage& image, int x, int y) {
  return image.Pixels.at(static_cast<std::size_t>(y) * static_cast<std::size_t>(image.Width) +
                         static_cast<std::size_t>(x));
}

int Channel(std::uint32_t argb, int shift) { return static_cast<int>(argb >> shift & 0xFF); }

// ---- What gdk-pixbuf is given -----------------------------------------------------------------

// The writes into gdk-pixbuf's loaders: this program's definition stands
// before the library's for the platform code built into it.
std::atomic<int> gWrites{0};

}  // namespace

extern "C" gboolean gdk_pixbuf_loader_write(GdkPixbufLoader* loader, const guchar* bytes,
                                            gsize count, GError** error) {
  using TWrite = gboolean (*)(GdkPixbufLoader*, const guchar*, gsize, GError**);
  static const TWrite library =
      reinterpret_cast<TWrite>(dlsym(RTLD_NEXT, "gdk_pixbuf_loader_write"));
  ++gWrites;
  return library(loader, bytes, count, error);
}

namespace {

// ---- The crafted tables ------------------------------------------------------------------------

struct CraftedBitmap {
  const char* label;
  const char* name;
  std::string bytes;
  bool directory;
  // Windows' answer, and for a picture it takes, its size and top-left pixel
  // (none where Windows' pixels are not ours to copy).
  bool windows;
  TSize size;
  std::optional<std::uint32_t> topLeft;
};

std::vector<CraftedBitmap> CraftedBitmaps() {
  const std::string valid = ValidBitmap();
  const TSize four{4, 4};
  const std::uint32_t grey = 0xFF7F7F7Fu;
  return {
      {"a valid 4 x 4 bitmap", "ok.bmp", valid, false, true, four, grey},
      {"zero bytes", "zero.bmp", "", false, false, {}, {}},
      {"the signature only", "sig.bmp", "BM", false, false, {}, {}},
      {"the file header only", "filehead.bmp", valid.substr(0, 14), false, false, {}, {}},
      {"truncated in the info header", "infohalf.bmp", valid.substr(0, 30), false, true, four,
       kBlack},
      {"truncated in the pixels", "pixhalf.bmp", valid.substr(0, 60), false, true, four, kBlack},
      {"pixels offset past the end", "offset.bmp", Bitmap(4, 4, 24, 0x7FFFFFF0, 0, 48), false,
       true, four, kBlack},
      {"huge dimensions", "huge.bmp", Bitmap(0x7FFFFFFF, 0x7FFFFFFF, 24, 54, 0, 48), false, false,
       {}, {}},
      {"large dimensions without pixels", "large.bmp", Bitmap(30000, 30000, 32, 54, 0, 16), false,
       false, {}, {}},
      {"negative width", "negwidth.bmp", Bitmap(-4, 4, 24, 54, 0, 48), false, true, four, kBlack},
      {"zero width and height", "zerodim.bmp", Bitmap(0, 0, 24, 54, 0, 0), false, true, {1, 1},
       kBlack},
      {"top-down with INT_MIN height", "intmin.bmp", Bitmap(4, INT32_MIN, 24, 54, 0, 48), false,
       false, {}, {}},
      {"seven bits per pixel", "bits7.bmp", Bitmap(4, 4, 7, 54, 0, 48), false, true, four, kBlack},
      {"zero bits per pixel", "bits0.bmp", Bitmap(4, 4, 0, 54, 0, 48), false, true, four, kBlack},
      {"a palette of 2^31 colours", "palette.bmp", Bitmap(4, 4, 8, 54, 0, 16, 0x80000000u), false,
       true, four, kBlack},
      {"RLE8 that runs past the picture", "rle.bmp", Bitmap(4, 4, 8, 54 + 1024, 1, 1200), false,
       true, four, {}},
      {"an unknown compression", "comp.bmp", Bitmap(4, 4, 24, 54, 99, 48), false, true, four,
       kBlack},
      {"an info header of size 0", "info0.bmp", Bitmap(4, 4, 24, 54, 0, 48, 0, 0), false, false,
       {}, {}},
      {"an info header larger than the file", "infobig.bmp",
       Bitmap(4, 4, 24, 54, 0, 48, 0, 0xFFFFFF), false, false, {}, {}},
      {"text with the extension", "text.bmp", "this is not a picture at all", false, false, {}, {}},
      {"a directory", "folder.bmp", "", true, false, {}, {}},
      {"an upper-case extension, valid", "UPPER.BMP", valid, false, true, four, grey},
  };
}

struct CraftedIcon {
  const char* label;
  const char* name;
  std::string bytes;
  bool directory;
  bool windows;          // LoadImage(IMAGE_ICON) at the standard size
  int refusedFrom;       // and from this size up (0: at no size)
  bool windowsAsBitmap;  // LoadImage(IMAGE_BITMAP) of the same file
  // Whether gdk-pixbuf is given any of its bytes: a file our own checks
  // refuse, or find no pixels in, never reaches it.
  bool decoded;
};

std::vector<CraftedIcon> CraftedIcons() {
  const std::string valid = BuiltInIconFile();
  return {
      {"the valid C1 icon", "ok.ico", valid, false, true, 0, false, true},
      {"zero bytes", "zero.ico", "", false, false, 0, false, false},
      {"the directory header only", "head.ico", valid.substr(0, 6), false, false, 0, false, false},
      {"truncated in the entry", "entry.ico", valid.substr(0, 12), false, false, 0, false, false},
      // The images up to 40 pixels lie in the first half, those of 48 and
      // 64 do not.
      {"truncated in the image", "image.ico", valid.substr(0, valid.size() / 2), false, true, 48,
       false, true},
      {"no entries", "none.ico", Icon(0, 16, 16, 0, 22, ""), false, false, 0, false, false},
      {"65535 entries announced", "many.ico", Icon(65535, 16, 16, 40, 22, IconImage(16, 16, 32, 8)),
       false, false, 0, false, false},
      {"image offset past the end", "offset.ico", Icon(1, 16, 16, 1064, 0x7FFFFFF0, ""), false,
       false, 0, false, false},
      {"image size past the end", "size.ico",
       Icon(1, 16, 16, 0xFFFFFFF0u, 22, IconImage(16, 16, 32, 8)), false, false, 0, false, false},
      {"an image size of 0", "size0.ico", Icon(1, 16, 16, 0, 22, IconImage(16, 16, 32, 1024)),
       false, true, 0, false, true},
      {"huge dimensions inside", "huge.ico",
       Icon(1, 0, 0, 48, 22, IconImage(0x7FFFFFFF, 0x3FFFFFFF, 32, 8)), false, true, 0, false, false},
      {"zero dimensions inside", "zerodim.ico", Icon(1, 0, 0, 48, 22, IconImage(0, 0, 32, 8)),
       false, true, 0, false, false},
      {"a PNG signature with garbage", "png.ico",
       Icon(1, 0, 0, 24, 22, std::string("\x89PNG\r\n\x1A\n", 8) + std::string(16, 'x')), false,
       false, 0, false, false},
      {"a bitmap renamed", "bitmap.ico", ValidBitmap(), false, false, 0, true, false},
      {"a cursor type field", "cursor.ico", Le16(0) + Le16(2) + valid.substr(4), false, true, 0,
       false, true},
      {"a directory", "folder.ico", "", true, false, 0, false, false},
  };
}

std::u16string Materialize(const TempDir& dir, const char* name, const std::string& bytes,
                           bool directory) {
  return directory ? MakeFolder(dir, name) : Write(dir, name, bytes);
}

TEST(CraftedFiles, BitmapsAreTakenExactlyWhereWindowsTakesThem) {
  TempDir dir;
  int taken = 0, refused = 0;
  for (const CraftedBitmap& f : CraftedBitmaps()) {
    SCOPED_TRACE(f.label);
    const std::u16string path = Materialize(dir, f.name, f.bytes, f.directory);
    const int writes = gWrites;
    std::unique_ptr<TPicture> picture = PictureFromFile(path);
    ASSERT_EQ(picture != nullptr, f.windows);
    // Only pixels that lie whole in the file reach gdk-pixbuf.
    EXPECT_EQ(gWrites > writes, f.topLeft == 0xFF7F7F7Fu);
    ++(picture ? taken : refused);
    if (!picture) continue;
    EXPECT_EQ(picture->Size(), f.size);
    const TArgbImage& image = PictureImage(*picture);
    ASSERT_EQ(image.Pixels.size(), static_cast<std::size_t>(f.size.Width * f.size.Height));
    if (f.topLeft) {
      EXPECT_EQ(At(image, 0, 0), *f.topLeft);
    }
    // Bitmaps are opaque, as Windows draws them.
    for (std::uint32_t pixel : image.Pixels) ASSERT_EQ(pixel >> 24, 0xFFu);
  }
  EXPECT_GE(taken, 3);
  EXPECT_GE(refused, 3);
}

TEST(CraftedFiles, IconsAreTakenExactlyWhereWindowsTakesThemAtEverySize) {
  TempDir dir;
  int taken = 0, refused = 0;
  for (const CraftedIcon& f : CraftedIcons()) {
    SCOPED_TRACE(f.label);
    const std::u16string path = Materialize(dir, f.name, f.bytes, f.directory);
    TIcon icon;
    const int writes = gWrites;
    const bool read = icon.LoadFromFile(path);
    ASSERT_EQ(read, f.windows);
    EXPECT_EQ(gWrites > writes, f.decoded);
    EXPECT_EQ(icon.Empty(), !read);
    ++(read ? taken : refused);
    if (read) {
      // Whatever the file, an icon taken has a picture at every size.
      const TArgbImage image = IconImageAt(icon, 32);
      EXPECT_EQ(image.Width, 32);
      EXPECT_EQ(image.Height, 32);
    }
    for (int size : {16, 22, 24, 32, 48}) {
      SCOPED_TRACE(size);
      TIcon sized;
      EXPECT_EQ(sized.LoadFromFile(path, size),
                f.windows && (f.refusedFrom == 0 || size < f.refusedFrom));
    }
    EXPECT_EQ(PictureFromFile(path) != nullptr, f.windowsAsBitmap);
  }
  EXPECT_GE(taken, 3);
  EXPECT_GE(refused, 3);
}

TEST(CraftedFiles, NoBitmapIsTakenAsAnIcon) {
  TempDir dir;
  for (const CraftedBitmap& f : CraftedBitmaps()) {
    SCOPED_TRACE(f.label);
    TIcon icon;
    EXPECT_FALSE(icon.LoadFromFile(Materialize(dir, f.name, f.bytes, f.directory)));
  }
}

TEST(CraftedFiles, WhatIsNoReadableFileAtAllIsRefused) {
  TempDir dir;
  TIcon icon;
  // No file; a path that is no text of the system's; a pipe, which would
  // block a reader that waited for it.
  EXPECT_FALSE(icon.LoadFromFile(U16(dir.Path() + "/missing.ico")));
  EXPECT_FALSE(icon.LoadFromFile(u""));
  EXPECT_FALSE(icon.LoadFromFile(U16(dir.Path() + "/") + u"\xD800.ico"));
  const std::string fifo = dir.Path() + "/pipe.bmp";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(PictureFromFile(U16(fifo)), nullptr);
  // A bitmap whose file is past the limit, sparse on the disk.
  const std::string big = dir.Path() + "/big.bmp";
  {
    std::ofstream out(big, std::ios::binary);
    out << ValidBitmap();
  }
  ASSERT_EQ(truncate(big.c_str(), static_cast<off_t>(notilka::platform::kPictureFileLimit) + 1), 0);
  EXPECT_EQ(PictureFromFile(U16(big)), nullptr);
  ASSERT_EQ(truncate(big.c_str(), static_cast<off_t>(notilka::platform::kPictureFileLimit)), 0);
  EXPECT_NE(PictureFromFile(U16(big)), nullptr);
}

// ---- The icon's pixels ----------------------------------------------------------------------------

TEST(IconPixels, TheBuiltInIconAtTheTraySizes) {
  TIcon icon;
  ASSERT_TRUE(icon.LoadFromResource(u"C1", 22));
  ASSERT_FALSE(icon.Empty());
  // A point inside the left stroke of the C at each size (the icon has images
  // of 16, 24, 32 and 48 pixels; 22 is scaled from 24).
  const struct {
    int size;
    int x, y;
  } cases[] = {{16, 8, 6}, {22, 12, 9}, {24, 13, 10}, {32, 17, 12}, {48, 26, 20}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    const TArgbImage image = IconImageAt(icon, c.size);
    ASSERT_EQ(image.Width, c.size);
    ASSERT_EQ(image.Height, c.size);
    ASSERT_EQ(image.Pixels.size(), static_cast<std::size_t>(c.size * c.size));
    EXPECT_EQ(At(image, 0, 0), kYellow);
    EXPECT_EQ(At(image, c.size - 1, c.size - 1), kYellow);
    EXPECT_EQ(At(image, c.x, c.y), kRed);
    // The built-in icon's mask hides nothing.
    for (std::uint32_t pixel : image.Pixels) ASSERT_EQ(pixel >> 24, 0xFFu);
  }
  EXPECT_TRUE(IconImageAt(icon, 0).Empty());
  EXPECT_TRUE(IconImageAt(TIcon(), 16).Empty());
}

TEST(IconPixels, TheBuiltInIconByWindowsResourceNames) {
  TIcon icon;
  EXPECT_TRUE(icon.LoadFromResource(u"c1"));
  EXPECT_FALSE(TIcon().LoadFromResource(u"INF"));  // a bitmap, no icon
  EXPECT_FALSE(TIcon().LoadFromResource(u""));
  EXPECT_FALSE(TIcon().LoadFromResource(u"C12"));
  EXPECT_EQ(PictureFromResource(u"C1"), nullptr);  // an icon, no bitmap
}

TEST(IconPixels, TransparencyIsKept) {
  TempDir dir;
  struct Case {
    const char* label;
    std::string file;
    std::uint32_t shown;   // pixel 1 (top row)
    std::uint32_t hidden;  // pixel 0: masked, or as the alpha says
  };
  const Case cases[] = {
      // 24 bits: the mask hides pixel 0.
      {"a masked 24-bit icon", PixelIcon(16, 0xFF00FF00u, {0}, 24), 0xFF00FF00u, 0x0000FF00u},
      // 32 bits with alpha: the alpha rules, the mask does not.
      {"a half-transparent 32-bit icon", PixelIcon(16, 0x8000FF00u, {0}), 0x8000FF00u,
       0x8000FF00u},
      // 32 bits with no alpha at all: Windows takes the mask instead.
      {"a 32-bit icon without alpha", PixelIcon(16, 0x0000FF00u, {0}), 0xFF00FF00u, 0x0000FF00u},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TIcon icon;
    ASSERT_TRUE(icon.LoadFromFile(Write(dir, "alpha.ico", c.file)));
    const TArgbImage image = IconImageAt(icon, 16);
    ASSERT_EQ(image.Width, 16);
    EXPECT_EQ(At(image, 0, 0), c.hidden);
    EXPECT_EQ(At(image, 1, 0), c.shown);
    EXPECT_EQ(At(image, 15, 15), c.shown);
    // Scaled, the alpha of the inside stays.
    const TArgbImage large = IconImageAt(icon, 48);
    EXPECT_EQ(At(large, 24, 24) >> 24, c.shown >> 24);
  }
}

TEST(IconPixels, APngImageInsideAnIconFile) {
  // Windows takes icon images stored as PNG; gdk-pixbuf's icon loader does
  // not, so they go to its PNG loader.
  GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, 20, 20);
  ASSERT_NE(pixbuf, nullptr);
  gdk_pixbuf_fill(pixbuf, 0x0054A680u);  // RGBA
  gchar* png = nullptr;
  gsize size = 0;
  const gboolean saved = gdk_pixbuf_save_to_buffer(pixbuf, &png, &size, "png", nullptr, nullptr);
  g_object_unref(pixbuf);
  ASSERT_TRUE(saved);
  const std::string image(png, size);
  g_free(png);
  TempDir dir;
  const std::string file = Le16(0) + Le16(1) + Le16(1) + std::string{20, 20, 0, 0} + Le16(1) +
                           Le16(32) + Le32(static_cast<std::uint32_t>(image.size())) + Le32(22) +
                           image;
  TIcon icon;
  ASSERT_TRUE(icon.LoadFromFile(Write(dir, "png.ico", file)));
  const TArgbImage at20 = IconImageAt(icon, 20);
  ASSERT_EQ(at20.Width, 20);
  EXPECT_EQ(At(at20, 10, 10), 0x800054A6u);
  // Cut short, it is no icon.
  EXPECT_FALSE(icon.LoadFromFile(Write(dir, "short.ico", file.substr(0, file.size() - 10))));
}

TEST(IconPixels, AFileIconReplacesThePictureOnlyWhenItReads) {
  TempDir dir;
  TIcon icon;
  ASSERT_TRUE(icon.LoadFromFile(Write(dir, "green.ico", PixelIcon(16, 0xFF00FF00u))));
  EXPECT_EQ(At(IconImageAt(icon, 16), 4, 4), 0xFF00FF00u);
  const struct {
    const char* label;
    std::string bytes;
  } refused[] = {{"truncated", BuiltInIconFile().substr(0, 12)},
                 {"a bitmap", ValidBitmap()},
                 {"empty", ""}};
  for (const auto& r : refused) {
    SCOPED_TRACE(r.label);
    EXPECT_FALSE(icon.LoadFromFile(Write(dir, "bad.ico", r.bytes)));
    EXPECT_EQ(At(IconImageAt(icon, 16), 4, 4), 0xFF00FF00u);
  }
  EXPECT_FALSE(icon.LoadFromFile(U16(dir.Path() + "/missing.ico")));
  EXPECT_FALSE(icon.LoadFromResource(u"NONE"));
  EXPECT_EQ(At(IconImageAt(icon, 16), 4, 4), 0xFF00FF00u);
  ASSERT_TRUE(icon.LoadFromFile(Write(dir, "c1.ico", BuiltInIconFile())));
  EXPECT_EQ(At(IconImageAt(icon, 16), 4, 4), kYellow);
}

TEST(IconPixels, AssignCopiesAndEmptyCopiesEmpty) {
  TIcon c1;
  ASSERT_TRUE(c1.LoadFromResource(u"C1"));
  TIcon copy;
  copy.Assign(c1);
  EXPECT_FALSE(copy.Empty());
  EXPECT_EQ(IconImageAt(copy, 24).Pixels, IconImageAt(c1, 24).Pixels);
  copy.Assign(copy);
  EXPECT_FALSE(copy.Empty());
  copy.Assign(TIcon());
  EXPECT_TRUE(copy.Empty());
  EXPECT_TRUE(IconImageAt(copy, 24).Empty());
  EXPECT_FALSE(c1.Empty());
}

TEST(IconPixels, TheNearestImageTheLargerOnATie) {
  const struct {
    std::vector<int> sides;
    int size;
    int nearest;
  } cases[] = {
      {{}, 16, -1},
      {{16}, 48, 0},
      {{16, 20, 24, 32, 40, 48, 64}, 22, 2},  // 20 and 24: the larger
      {{16, 20, 24, 32, 40, 48, 64}, 16, 0},
      {{16, 20, 24, 32, 40, 48, 64}, 36, 4},  // 32 and 40
      {{64, 48, 32}, 1000, 0},
      {{32, 16}, 17, 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(notilka::platform::NearestSide(c.sides, c.size), c.nearest) << c.size;
  }
}

// ---- The alert's pictures ---------------------------------------------------------------------------

TEST(AlertPictures, TheBuiltInSignAtEachScale) {
  const struct {
    const char16_t* name;
    TSize size;
  } cases[] = {{u"INF", {82, 78}},
               {u"INF120", {103, 98}},
               {u"INF144", {123, 117}},
               {u"INF192", {164, 156}},
               {u"inf", {82, 78}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(notilka::platform::Utf8Of(c.name));
    std::unique_ptr<TPicture> picture = PictureFromResource(c.name);
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(picture->Size(), c.size);
    const TArgbImage& image = PictureImage(*picture);
    EXPECT_EQ(At(image, 0, 0), kWhite);
    EXPECT_EQ(At(image, c.size.Width / 4, c.size.Height / 2), kBlue);
    // The stem of the i, white inside the blue sign.
    EXPECT_EQ(At(image, (c.size.Width - 1) / 2, c.size.Height / 2), kWhite);
  }
  EXPECT_EQ(PictureFromResource(u"INF96"), nullptr);
  EXPECT_EQ(PictureFromResource(nullptr), nullptr);
}

TEST(AlertPictures, ResizedSmoothly) {
  // Two pixels, black and white, made four times as wide: the middle is grey.
  TArgbImage two;
  two.Width = 2;
  two.Height = 1;
  two.Pixels = {0xFF000000u, 0xFFFFFFFFu};
  std::unique_ptr<TPicture> picture = PictureOfImage(two);
  ASSERT_NE(picture, nullptr);
  std::unique_ptr<TPicture> wide = ResizedPicture(*picture, {8, 1});
  ASSERT_NE(wide, nullptr);
  EXPECT_EQ(wide->Size(), (TSize{8, 1}));
  const TArgbImage& image = PictureImage(*wide);
  EXPECT_EQ(At(image, 0, 0), 0xFF000000u);
  EXPECT_EQ(At(image, 7, 0), 0xFFFFFFFFu);
  for (int x : {3, 4}) {
    const std::uint32_t mid = At(image, x, 0);
    EXPECT_EQ(mid >> 24, 0xFFu);
    for (int shift : {0, 8, 16}) {
      EXPECT_GT(Channel(mid, shift), 0x20) << x;
      EXPECT_LT(Channel(mid, shift), 0xE0) << x;
    }
  }
  // The built-in sign to the size of another scale, as the alert asks.
  std::unique_ptr<TPicture> sign = PictureFromResource(u"INF192");
  ASSERT_NE(sign, nullptr);
  std::unique_ptr<TPicture> smaller = ResizedPicture(*sign, {123, 117});
  ASSERT_NE(smaller, nullptr);
  EXPECT_EQ(smaller->Size(), (TSize{123, 117}));
  EXPECT_EQ(At(PictureImage(*smaller), 123 / 4, 117 / 2), kBlue);
  // Sizes no picture has.
  EXPECT_EQ(ResizedPicture(*sign, {0, 10}), nullptr);
  EXPECT_EQ(ResizedPicture(*sign, {-5, 10}), nullptr);
  EXPECT_EQ(ResizedPicture(*sign, {100000, 100000}), nullptr);
}

TEST(AlertPictures, ABitmapFileOfEachDepth) {
  TempDir dir;
  // 2 x 2, blue (BGR 0x0054A6 as bytes A6 54 00) in every pixel.
  const std::string bgr = std::string("\xA6\x54\x00", 3);
  const std::string rows24 = bgr + bgr + std::string(2, '\0');
  const std::string palette = bgr + '\0' + std::string(4, '\0');
  const struct {
    const char* label;
    std::string bytes;
  } cases[] = {
      {"24 bits", Bitmap(2, 2, 24, 54, 0, 0).substr(0, 54) + rows24 + rows24},
      {"1 bit with a palette",
       Bitmap(2, 2, 1, 62, 0, 0, 2).substr(0, 54) + palette + std::string(8, '\0')},
      {"32 bits, its alpha ignored", Bitmap(2, 2, 32, 54, 0, 16, 0, 40, '\0').substr(0, 54) +
                                          std::string(4, '\0') + bgr + '\x10' + bgr + '\x10' +
                                          bgr + '\x10'},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    std::unique_ptr<TPicture> picture = PictureFromFile(Write(dir, "depth.bmp", c.bytes));
    ASSERT_NE(picture, nullptr);
    ASSERT_EQ(picture->Size(), (TSize{2, 2}));
    EXPECT_EQ(At(PictureImage(*picture), 0, 0), kBlue);
  }
}

// ---- Nothing left behind -------------------------------------------------------------------------

// Every GObject made through g_object_new, counted until it is finalized.
std::atomic<int> gCreated{0};
std::atomic<int> gLive{0};

void ObjectGone(gpointer, GObject*) { --gLive; }

int LiveObjects() { return gLive; }
int CreatedObjects() { return gCreated; }

}  // namespace

extern "C" gpointer g_object_new(GType type, const gchar* first, ...) {
  va_list properties;
  va_start(properties, first);
  GObject* object = g_object_new_valist(type, first, properties);
  va_end(properties);
  if (object) {
    ++gCreated;
    ++gLive;
    g_object_weak_ref(object, ObjectGone, nullptr);
  }
  return object;
}

namespace {

int OpenDescriptors() {
  int count = 0;
  if (DIR* fds = opendir("/proc/self/fd")) {
    while (readdir(fds)) ++count;
    closedir(fds);
  }
  return count;
}

TEST(Leaks, NoObjectDescriptorOrMemoryStaysAfterAThousandReads) {
  // The count must be seen to work: g_object_new of this program stands
  // before GLib's for gdk-pixbuf's calls too.
  {
    const int before = LiveObjects();
    GdkPixbuf* probe = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, 1, 1);
    ASSERT_NE(probe, nullptr);
    ASSERT_EQ(LiveObjects(), before + 1);
    g_object_unref(probe);
    ASSERT_EQ(LiveObjects(), before);
  }
  TempDir dir;
  std::vector<std::u16string> icons, bitmaps;
  for (const CraftedIcon& f : CraftedIcons()) {
    icons.push_back(Materialize(dir, f.name, f.bytes, f.directory));
  }
  for (const CraftedBitmap& f : CraftedBitmaps()) {
    bitmaps.push_back(Materialize(dir, f.name, f.bytes, f.directory));
  }
  const auto round = [&] {
    for (const std::u16string& path : icons) {
      TIcon icon;
      if (icon.LoadFromFile(path)) IconImageAt(icon, 22);
    }
    for (const std::u16string& path : bitmaps) {
      if (std::unique_ptr<TPicture> picture = PictureFromFile(path)) {
        ResizedPicture(*picture, {7, 5});
      }
    }
  };
  // The first round loads gdk-pixbuf's modules, which stay.
  round();
  const int objects = LiveObjects();
  EXPECT_GT(CreatedObjects(), 0);
  const int descriptors = OpenDescriptors();
  const std::size_t heap = mallinfo2().uordblks;
  for (int i = 0; i < 1000 / static_cast<int>(icons.size() + bitmaps.size()) + 1; ++i) round();
  EXPECT_EQ(LiveObjects(), objects);
  EXPECT_EQ(OpenDescriptors(), descriptors);
  EXPECT_LT(mallinfo2().uordblks, heap + (std::size_t{1} << 20));
  EXPECT_EQ(gMessages, 0);
}

}  // namespace
