// The pictures of the seam on Windows: read from a bitmap file, from the
// add-in's resources, resized with smoothing, and what they refuse.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/win32/Pictures.h"
#include "platform/win32/WideText.h"

namespace notilka::platform {
namespace {

// A temporary file of these bytes, removed with the object.
class TempFile {
 public:
  TempFile(const wchar_t* name, const std::vector<std::uint8_t>& bytes) {
    wchar_t dir[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, dir);
    path_ = std::wstring(dir) + name;
    HANDLE file = CreateFileW(path_.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    DWORD written = 0;
    WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(file);
  }
  ~TempFile() { DeleteFileW(path_.c_str()); }
  std::u16string Path() const { return Utf16Text(path_); }

 private:
  std::wstring path_;
};

void Put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void Put16(std::vector<std::uint8_t>& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}

// A 24-bit bitmap file, `width` x `height`, every pixel red.
std::vector<std::uint8_t> BitmapFile(int width, int height) {
  const std::uint32_t row = static_cast<std::uint32_t>((width * 3 + 3) / 4 * 4);
  const std::uint32_t pixels = row * static_cast<std::uint32_t>(height);
  std::vector<std::uint8_t> out{'B', 'M'};
  Put32(out, 14 + 40 + pixels);
  Put32(out, 0);
  Put32(out, 14 + 40);
  Put32(out, 40);
  Put32(out, static_cast<std::uint32_t>(width));
  Put32(out, static_cast<std::uint32_t>(height));
  Put16(out, 1);
  Put16(out, 24);
  for (int i = 0; i < 6; ++i) Put32(out, i == 1 ? pixels : 0);
  for (int y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < row; ++x) {
      const bool pixel = x < static_cast<std::uint32_t>(width * 3);
      out.push_back(pixel && x % 3 == 2 ? 0xFF : 0x00);  // blue, green, red
    }
  }
  return out;
}

COLORREF PixelOf(const TPicture& picture, int x, int y) {
  UniqueMemoryDc dc(CreateCompatibleDC(nullptr));
  SelectionScope scope(dc.get(), PictureBitmap(picture));
  return GetPixel(dc.get(), x, y);
}

TEST(Pictures, ABitmapFileIsReadWithItsSize) {
  const TempFile file(L"notilka-picture-test.bmp", BitmapFile(5, 3));
  const std::unique_ptr<TPicture> picture = PictureFromFile(file.Path());
  ASSERT_NE(picture, nullptr);
  EXPECT_EQ(picture->Size(), (TSize{5, 3}));
  EXPECT_EQ(PixelOf(*picture, 4, 2), 0x0000FFu);
}

TEST(Pictures, WhatIsNoBitmapGivesNoPicture) {
  const TempFile text(L"notilka-picture-test.txt", {'n', 'o', ' ', 'b', 'm', 'p'});
  EXPECT_EQ(PictureFromFile(text.Path()), nullptr);
  EXPECT_EQ(PictureFromFile(u"Z:\\no\\such\\picture.bmp"), nullptr);
  EXPECT_EQ(PictureFromFile(u""), nullptr);
  // This program has no built-in pictures.
  EXPECT_EQ(PictureFromResource(u"INF"), nullptr);
  EXPECT_EQ(PictureOfBitmap(UniqueBitmap()), nullptr);
}

TEST(Pictures, AResizedPictureIsANewOneOfTheSizeAsked) {
  const TempFile file(L"notilka-picture-resize.bmp", BitmapFile(82, 78));
  const std::unique_ptr<TPicture> picture = PictureFromFile(file.Path());
  ASSERT_NE(picture, nullptr);
  struct Case {
    TSize size;
    bool made;
  } cases[] = {{{123, 117}, true}, {{41, 39}, true}, {{1, 1}, true},
               {{0, 10}, false},   {{10, -1}, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.size.Width << " x " << c.size.Height);
    const std::unique_ptr<TPicture> resized = ResizedPicture(*picture, c.size);
    ASSERT_EQ(resized != nullptr, c.made);
    if (!resized) continue;
    EXPECT_EQ(resized->Size(), c.size);
    EXPECT_NE(PictureBitmap(*resized), PictureBitmap(*picture));
    EXPECT_EQ(PixelOf(*resized, c.size.Width / 2, c.size.Height / 2), 0x0000FFu);
  }
  // The original stays as it was.
  EXPECT_EQ(picture->Size(), (TSize{82, 78}));
}

}  // namespace
}  // namespace notilka::platform
