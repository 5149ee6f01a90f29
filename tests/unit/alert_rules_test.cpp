// Rules of the desktop alert command: picture extension, display time,
// size from the picture, and the data of a click.
#include <gtest/gtest.h>

#include "component/Notilka.h"

using namespace notilka::component;

namespace {

TEST(AlertRules, OnlyBmpExtensionsInAnyCase) {
  struct Case {
    const char* path;
    bool bitmap;
  } cases[] = {
      {"C:\\pics\\a.bmp", true},        {"C:\\pics\\a.Bmp", true},
      {"C:\\pics\\a.BMP", true},        {"a.bmp", true},
      {"C:\\pics\\a.jpg", false},       {"C:\\pics\\a", false},
      {"C:\\pics\\a.bmp.txt", false},   {"C:\\pics\\a.BMP ", false},
      {"C:\\pics.bmp\\a", false},       {"C:a.bmp", true},
      {"C:\\dir.x\\file", false},       {"", false},
      {".bmp", true},                   {"C:\\pics\\a.bmpx", false},
      {"a:b.bmp", true},                {"C:\\pics.BMP:stream", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsBitmapPath(c.path), c.bitmap) << c.path;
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

TEST(AlertRules, ClickDataIsTheHintUnlessItIsBlank) {
  struct Case {
    std::string hint, message, data;
  } cases[] = {
      {"", "message", "message"},
      {"   ", "message", "message"},
      {"\t\r\n \x01", "message", "message"},
      {" a ", "message", " a "},
      {"id=42", "message", "id=42"},
      {"", "", ""},
      {"\xD1", "message", "\xD1"},  // a Cyrillic letter is not blank
  };
  for (const auto& c : cases) EXPECT_EQ(ClickData(c.hint, c.message), c.data) << c.hint;
}

}  // namespace
