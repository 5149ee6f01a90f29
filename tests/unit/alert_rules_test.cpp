// Rules of the desktop alert command: picture extension, display time,
// size from the picture, and the data of a click.
#include <gtest/gtest.h>

#include "component/Notilka.h"

using namespace notilka::component;

namespace {

TEST(AlertRules, OnlyBmpExtensionsInAnyCase) {
  struct Case {
    const wchar_t* path;
    bool bitmap;
  } cases[] = {
      {L"C:\\pics\\a.bmp", true},        {L"C:\\pics\\a.Bmp", true},
      {L"C:\\pics\\a.BMP", true},        {L"a.bmp", true},
      {L"C:\\pics\\a.jpg", false},       {L"C:\\pics\\a", false},
      {L"C:\\pics\\a.bmp.txt", false},   {L"C:\\pics\\a.BMP ", false},
      {L"C:\\pics.bmp\\a", false},       {L"C:a.bmp", true},
      {L"C:\\dir.x\\file", false},       {L"", false},
      {L".bmp", true},                   {L"C:\\pics\\a.bmpx", false},
      {L"a:b.bmp", true},                {L"C:\\pics.BMP:stream", false},
      // Letters of any language in the folders and the name; only the
      // Latin letters of the extension count.
      {L"C:\\Суреттер\\ფოტო.bmp", true},  {L"C:\\Ελληνικά\\😀.BMP", true},
      {L"C:\\pics\\a.ВМР", false},       {L"C:\\pics\\a.\xFF22\xFF2D\xFF30", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsBitmapPath(c.path), c.bitmap) << testing::PrintToString(std::wstring(c.path));
  }
}

TEST(AlertRules, DisplayTimeWrapsIn32BitsAndZeroIsOneDay) {
  struct Case {
    std::int32_t seconds;
    std::uint32_t ms;
  } cases[] = {
      {0, 86400000u},          {5, 5000u},           {-1, 4294966296u},
      {536870912, 86400000u},  {4294968, 704u},       {2147483647, 4294966296u},
  };
  for (const auto& c : cases) EXPECT_EQ(DisplayMilliseconds(c.seconds), c.ms) << c.seconds;
}

TEST(AlertRules, SizeFromPicture) {
  struct Case {
    SIZE picture, alert;
  } cases[] = {
      {{82, 78}, {350, 108}}, {{80, 60}, {350, 100}}, {{100, 90}, {350, 120}},
      {{200, 40}, {400, 100}}, {{0, 0}, {350, 100}},   {{176, 71}, {352, 101}},
  };
  for (const auto& c : cases) {
    const SIZE got = AlertSizeForPicture(c.picture);
    EXPECT_EQ(got.cx, c.alert.cx) << c.picture.cx << "x" << c.picture.cy;
    EXPECT_EQ(got.cy, c.alert.cy) << c.picture.cx << "x" << c.picture.cy;
  }
}

TEST(AlertRules, SizeFromPictureAtADisplayScale) {
  // The picture is in pixels as drawn; 350, 30 and 100 are lengths.
  struct Case {
    SIZE picture;
    int dpi;
    SIZE alert;
  } cases[] = {
      {{82, 78}, 96, {350, 108}},    {{103, 98}, 120, {438, 136}},
      {{123, 117}, 144, {525, 162}}, {{164, 156}, 192, {700, 216}},
      {{200, 40}, 144, {525, 150}},  {{300, 200}, 144, {600, 245}},
      {{200, 40}, 96, {400, 100}},   {{0, 0}, 192, {700, 200}},
      {{80, 60}, 0, {350, 100}},
  };
  for (const auto& c : cases) {
    const SIZE got = AlertSizeForPicture(c.picture, c.dpi);
    EXPECT_EQ(got.cx, c.alert.cx) << c.picture.cx << "x" << c.picture.cy << " at " << c.dpi;
    EXPECT_EQ(got.cy, c.alert.cy) << c.picture.cx << "x" << c.picture.cy << " at " << c.dpi;
  }
}

TEST(AlertRules, TheBuiltInPictureForADisplayScale) {
  struct Case {
    int dpi;
    int drawn;
    const wchar_t* resource;
    SIZE size;
  } cases[] = {
      {96, 96, L"INF", {82, 78}},        {120, 120, L"INF120", {103, 98}},
      {144, 144, L"INF144", {123, 117}}, {192, 192, L"INF192", {164, 156}},
      // Between and beyond: the next larger drawing, shrunk; the largest,
      // enlarged.
      {72, 96, L"INF", {62, 59}},        {108, 120, L"INF120", {92, 88}},
      {168, 192, L"INF192", {144, 137}}, {288, 192, L"INF192", {246, 234}},
      {0, 96, L"INF", {82, 78}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(BuiltInPictureDrawnDpi(c.dpi), c.drawn) << c.dpi;
    EXPECT_STREQ(BuiltInPictureResource(BuiltInPictureDrawnDpi(c.dpi)), c.resource) << c.dpi;
    const SIZE size = BuiltInPictureSize(c.dpi);
    EXPECT_EQ(size.cx, c.size.cx) << c.dpi;
    EXPECT_EQ(size.cy, c.size.cy) << c.dpi;
  }
}

TEST(AlertRules, ClickDataIsTheHintUnlessItIsBlank) {
  struct Case {
    std::wstring hint, message, data;
  } cases[] = {
      {L"", L"message", L"message"},
      {L"   ", L"message", L"message"},
      {L"\t\r\n \x01", L"message", L"message"},
      {L" a ", L"message", L" a "},
      {L"id=42", L"message", L"id=42"},
      {L"", L"", L""},
      {L"\x0421", L"message", L"\x0421"},  // a Cyrillic letter is not blank
      {L"\xA0", L"message", L"\xA0"},      // nor a no-break space (0xA0 in 1251 too)
      {L" \xD83D\xDE00 ", L"message", L" \xD83D\xDE00 "},
      {L"  ", L"Қазақ ✓", L"Қазақ ✓"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ClickData(c.hint, c.message), c.data) << testing::PrintToString(c.hint);
  }
}

}  // namespace
