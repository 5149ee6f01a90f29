// Rules of the desktop alert command: picture extension, display time,
// size from the picture, and the data of a click.
#include <gtest/gtest.h>

#include "component/Notilka.h"

using namespace notilka::component;

namespace {

TEST(AlertRules, OnlyBmpExtensionsInAnyCase) {
  struct Case {
    const char16_t* path;
    bool bitmap;
  } cases[] = {
      {u"C:\\pics\\a.bmp", true},        {u"C:\\pics\\a.Bmp", true},
      {u"C:\\pics\\a.BMP", true},        {u"a.bmp", true},
      {u"C:\\pics\\a.jpg", false},       {u"C:\\pics\\a", false},
      {u"C:\\pics\\a.bmp.txt", false},   {u"C:\\pics\\a.BMP ", false},
      {u"C:\\pics.bmp\\a", false},       {u"C:a.bmp", true},
      {u"C:\\dir.x\\file", false},       {u"", false},
      {u".bmp", true},                   {u"C:\\pics\\a.bmpx", false},
      {u"a:b.bmp", true},                {u"C:\\pics.BMP:stream", false},
      // Letters of any language in the folders and the name; only the
      // Latin letters of the extension count.
      {u"C:\\Суреттер\\ფოტო.bmp", true},  {u"C:\\Ελληνικά\\😀.BMP", true},
      {u"C:\\pics\\a.ВМР", false},       {u"C:\\pics\\a.\xFF22\xFF2D\xFF30", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsBitmapPath(c.path), c.bitmap) << testing::PrintToString(std::u16string(c.path));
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
    notilka::platform::TSize picture, alert;
  } cases[] = {
      {{82, 78}, {350, 108}}, {{80, 60}, {350, 100}}, {{100, 90}, {350, 120}},
      {{200, 40}, {400, 100}}, {{0, 0}, {350, 100}},   {{176, 71}, {352, 101}},
  };
  for (const auto& c : cases) {
    const notilka::platform::TSize got = AlertSizeForPicture(c.picture);
    EXPECT_EQ(got.Width, c.alert.Width) << c.picture.Width << "x" << c.picture.Height;
    EXPECT_EQ(got.Height, c.alert.Height) << c.picture.Width << "x" << c.picture.Height;
  }
}

TEST(AlertRules, SizeFromPictureAtADisplayScale) {
  // The picture is in pixels as drawn; 350, 30 and 100 are lengths.
  struct Case {
    notilka::platform::TSize picture;
    int dpi;
    notilka::platform::TSize alert;
  } cases[] = {
      {{82, 78}, 96, {350, 108}},    {{103, 98}, 120, {438, 136}},
      {{123, 117}, 144, {525, 162}}, {{164, 156}, 192, {700, 216}},
      {{200, 40}, 144, {525, 150}},  {{300, 200}, 144, {600, 245}},
      {{200, 40}, 96, {400, 100}},   {{0, 0}, 192, {700, 200}},
      {{80, 60}, 0, {350, 100}},
  };
  for (const auto& c : cases) {
    const notilka::platform::TSize got = AlertSizeForPicture(c.picture, c.dpi);
    EXPECT_EQ(got.Width, c.alert.Width) << c.picture.Width << "x" << c.picture.Height << " at " << c.dpi;
    EXPECT_EQ(got.Height, c.alert.Height) << c.picture.Width << "x" << c.picture.Height << " at " << c.dpi;
  }
}

TEST(AlertRules, TheBuiltInPictureForADisplayScale) {
  struct Case {
    int dpi;
    int drawn;
    const char16_t* resource;
    notilka::platform::TSize size;
  } cases[] = {
      {96, 96, u"INF", {82, 78}},        {120, 120, u"INF120", {103, 98}},
      {144, 144, u"INF144", {123, 117}}, {192, 192, u"INF192", {164, 156}},
      // Between and beyond: the next larger drawing, shrunk; the largest,
      // enlarged.
      {72, 96, u"INF", {62, 59}},        {108, 120, u"INF120", {92, 88}},
      {168, 192, u"INF192", {144, 137}}, {288, 192, u"INF192", {246, 234}},
      {0, 96, u"INF", {82, 78}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(BuiltInPictureDrawnDpi(c.dpi), c.drawn) << c.dpi;
    EXPECT_EQ(std::u16string(BuiltInPictureResource(BuiltInPictureDrawnDpi(c.dpi))), c.resource) << c.dpi;
    const notilka::platform::TSize size = BuiltInPictureSize(c.dpi);
    EXPECT_EQ(size.Width, c.size.Width) << c.dpi;
    EXPECT_EQ(size.Height, c.size.Height) << c.dpi;
  }
}

TEST(AlertRules, ClickDataIsTheHintUnlessItIsBlank) {
  struct Case {
    std::u16string hint, message, data;
  } cases[] = {
      {u"", u"message", u"message"},
      {u"   ", u"message", u"message"},
      {u"\t\r\n \x01", u"message", u"message"},
      {u" a ", u"message", u" a "},
      {u"id=42", u"message", u"id=42"},
      {u"", u"", u""},
      {u"\x0421", u"message", u"\x0421"},  // a Cyrillic letter is not blank
      {u"\xA0", u"message", u"\xA0"},      // nor a no-break space (0xA0 in 1251 too)
      {u" \xD83D\xDE00 ", u"message", u" \xD83D\xDE00 "},
      {u"  ", u"Қазақ ✓", u"Қазақ ✓"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ClickData(c.hint, c.message), c.data) << testing::PrintToString(c.hint);
  }
}

}  // namespace
