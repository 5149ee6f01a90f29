// Size of the add-in's alert for its picture within the work area, and the
// layout rules of the alert window's texts.
#include <gtest/gtest.h>

#include <climits>

#include "alerts/DesktopAlert.h"

using namespace notilka::alerts;

namespace {

constexpr TSize kWorkArea{1024, 748};  // 1024 x 768 less a 20-pixel task bar

TEST(AlertLayout, APictureThatFitsKeepsItsSizeAndRule) {
  struct Case {
    TSize picture, alert;
  } cases[] = {
      {{82, 78}, {350, 108}},   {{80, 60}, {350, 100}},   {{100, 90}, {350, 120}},
      {{200, 40}, {400, 100}},  {{0, 0}, {350, 100}},     {{-5, -5}, {350, 100}},
      {{512, 718}, {1024, 748}},  // the largest that fits, exactly
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.picture.Width << " x " << c.picture.Height);
    EXPECT_EQ(AlertSizeForPicture(c.picture), c.alert);
    const TPictureFit fit = FitPictureToWorkArea(c.picture, kWorkArea);
    EXPECT_EQ(fit.Alert, c.alert);
    EXPECT_EQ(fit.Picture.Width, std::max(0, c.picture.Width));
    EXPECT_EQ(fit.Picture.Height, std::max(0, c.picture.Height));
  }
}

TEST(AlertLayout, ALargePictureIsScaledDownToFitKeepingItsAspectRatio) {
  struct Case {
    const char* name;
    TSize picture, area;
    TSize shown, alert;
  } cases[] = {
      // 512 / 1500 of 1000 is 341.3.
      {"1500 x 1000", {1500, 1000}, kWorkArea, {512, 341}, {1024, 371}},
      {"one pixel too wide", {513, 100}, kWorkArea, {512, 100}, {1024, 130}},
      {"one pixel too tall", {100, 719}, kWorkArea, {100, 718}, {350, 748}},
      {"very wide", {4000, 10}, kWorkArea, {512, 1}, {1024, 100}},
      {"very tall", {10, 5000}, kWorkArea, {1, 718}, {350, 748}},
      {"tall, rounded up", {300, 1000}, kWorkArea, {215, 718}, {430, 748}},
      {"square and huge", {30000, 30000}, kWorkArea, {512, 512}, {1024, 542}},
      {"the largest sizes", {INT_MAX, INT_MAX}, kWorkArea, {512, 512}, {1024, 542}},
      {"wide and huge", {INT_MAX, 1}, kWorkArea, {512, 1}, {1024, 100}},
      {"a small work area", {1500, 1000}, {640, 450}, {320, 213}, {640, 243}},
      // Narrower than the alert's minimum: the alert is the work area's width.
      {"a tiny work area", {82, 78}, {300, 90}, {63, 60}, {300, 90}},
      {"no work area at all", {82, 78}, {0, 0}, {1, 1}, {1, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const TPictureFit fit = FitPictureToWorkArea(c.picture, c.area);
    EXPECT_EQ(fit.Picture, c.shown);
    EXPECT_EQ(fit.Alert, c.alert);
    EXPECT_LE(fit.Alert.Width, std::max(c.area.Width, 1));
    EXPECT_LE(fit.Alert.Height, std::max(c.area.Height, 1));
  }
}

TEST(AlertLayout, TheMessageShowsWholeLinesOnly) {
  struct Case {
    std::int32_t available, lineHeight, height;
  } cases[] = {
      {45, 13, 39}, {39, 13, 39}, {38, 13, 26}, {12, 13, 0}, {0, 13, 0},
      {-4, 13, 0},  {45, 0, 45},  {45, -1, 45}, {13, 13, 13}, {INT_MAX, 16, INT_MAX / 16 * 16},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(WholeLinesHeight(c.available, c.lineHeight), c.height)
        << c.available << " / " << c.lineHeight;
  }
}

TEST(AlertLayout, AHeaderEndsBeforeTheButtonsWithAnEllipsis) {
  struct Case {
    std::int32_t left, textWidth, limit;
    THeaderSpan span;
  } cases[] = {
      {87, 100, 329, {187, false}},
      {87, 242, 329, {329, false}},  // exactly up to the limit
      {87, 243, 329, {329, true}},
      {87, 2000, 329, {329, true}},
      {87, 0, 329, {87, false}},
      {87, -3, 329, {87, false}},
      {400, 10, 329, {400, true}},  // no room at all: nothing is shown
      {87, INT_MAX, 329, {329, true}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(HeaderSpan(c.left, c.textWidth, c.limit), c.span)
        << c.left << " + " << c.textWidth << " up to " << c.limit;
  }
}

}  // namespace
