// Lengths at the display scale: the one scaling function, the alert's default
// size at a DPI, and the point whose monitor gives an alert its DPI.
#include <gtest/gtest.h>
#include <windows.h>

#include <climits>

#include "alerts/DesktopAlert.h"

using namespace notilka::alerts;
using notilka::platform::ScaleToDpi;

namespace {

TEST(DisplayScale, LengthsScaleAsMulDivRounds) {
  struct Case {
    std::int32_t length, dpi, pixels;
  } cases[] = {
      // 100 % leaves every length as it is.
      {0, 96, 0},        {1, 96, 1},        {350, 96, 350},     {-17, 96, -17},
      // 125 %: halves round away from zero.
      {1, 120, 1},       {2, 120, 3},       {8, 120, 10},       {13, 120, 16},
      {15, 120, 19},     {17, 120, 21},     {82, 120, 103},     {78, 120, 98},
      {329, 120, 411},   {76, 120, 95},     {350, 120, 438},    {-11, 120, -14},
      {-2, 120, -3},
      // 150 %.
      {1, 144, 2},       {5, 144, 8},       {7, 144, 11},       {15, 144, 23},
      {329, 144, 494},   {76, 144, 114},    {350, 144, 525},    {108, 144, 162},
      {-11, 144, -17},   {-1, 144, -2},
      // 175 % and 200 %.
      {1, 168, 2},       {3, 168, 5},       {329, 168, 576},
      {1, 192, 2},       {16, 192, 32},     {329, 192, 658},    {-11, 192, -22},
      // Below 100 %.
      {1, 72, 1},        {3, 72, 2},        {329, 72, 247},
      // A DPI the system could not tell counts as 96.
      {350, 0, 350},     {350, -144, 350},
      // The ends of the 32-bit range: what does not fit is -1, like MulDiv.
      {INT_MAX, 96, INT_MAX}, {INT_MIN, 96, -1}, {INT_MAX, 192, -1},
      {-INT_MAX, 96, -INT_MAX}, {1073741823, 192, 2147483646},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ScaleToDpi(c.length, c.dpi), c.pixels) << c.length << " at " << c.dpi;
  }
}

TEST(DisplayScale, AgreesWithTheSystemsMulDiv) {
  // The system's rounding is the reference, over every length a layout uses
  // and the usual scales.
  for (std::int32_t dpi : {72, 96, 108, 120, 144, 168, 192, 240, 288}) {
    for (std::int32_t length = -400; length <= 1200; ++length) {
      ASSERT_EQ(ScaleToDpi(length, dpi), MulDiv(length, dpi, 96)) << length << " at " << dpi;
    }
  }
  for (std::int32_t length : {INT_MAX, INT_MIN, INT_MAX / 2, INT_MIN / 2, 1 << 25}) {
    for (std::int32_t dpi : {96, 120, 192}) {
      EXPECT_EQ(ScaleToDpi(length, dpi), MulDiv(length, dpi, 96)) << length << " at " << dpi;
    }
  }
}

TEST(DisplayScale, TheDefaultAlertSizeScalesAndAGivenSizeIsPixels) {
  struct Case {
    std::int32_t width, height, dpi;
    TSize size;
  } cases[] = {
      {0, 0, 96, {329, 76}},    {0, 0, 120, {411, 95}},   {0, 0, 144, {494, 114}},
      {0, 0, 192, {658, 152}},  {350, 108, 144, {350, 108}}, {0, 108, 192, {658, 108}},
      {350, 0, 120, {350, 95}}, {-5, 1, 144, {-5, 1}},     {0, 0, 0, {329, 76}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ScaledAlertWindowSize(c.width, c.height, c.dpi), c.size)
        << c.width << "x" << c.height << " at " << c.dpi;
  }
  // At 96 DPI it is the plain size rule.
  for (std::int32_t w : {0, 1, 350}) {
    for (std::int32_t h : {0, 1, 108}) {
      EXPECT_EQ(ScaledAlertWindowSize(w, h, 96), AlertWindowSize(w, h));
    }
  }
}

TEST(DisplayScale, TheDpiComesFromTheWorkAreaOrTheCustomPoint) {
  constexpr TRect kWork{0, 0, 1024, 740};
  constexpr TRect kRightMonitor{1920, -200, 3840, 880};
  constexpr TPoint kCustom{-1500, 300};
  struct Case {
    TDesktopAlertPosition position;
    TRect work;
    TPoint probe;
  } cases[] = {
      {dapBottomRight, kWork, {512, 370}},
      {dapTopLeft, kWork, {512, 370}},
      {dapDesktopCenter, kWork, {512, 370}},
      {dapMainFormBottomRight, kWork, {512, 370}},
      {dapActiveFormCenter, kRightMonitor, {2880, 340}},
      {dapCustom, kWork, kCustom},
      {static_cast<TDesktopAlertPosition>(21), kWork, kCustom},
      {static_cast<TDesktopAlertPosition>(255), kWork, kCustom},
      {dapBottomLeft, TRect{INT_MIN, INT_MIN, INT_MAX, INT_MAX}, {-1, -1}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DpiProbePoint(c.position, c.work, kCustom), c.probe) << int(c.position);
  }
}

}  // namespace
