// Placement of an alert window, its size from the location, and the option set.
#include <gtest/gtest.h>

#include "alerts/DesktopAlert.h"

using namespace notilka::alerts;

namespace {

constexpr TRect kWorkArea{0, 0, 1024, 740};
constexpr TSize kSize{329, 76};
constexpr TPoint kCustom{11, 22};

const TPlacementForms kAllForms{TRect{100, 50, 700, 450}, TRect{200, 150, 600, 550},
                                TRect{300, 250, 900, 650}};

struct PlaceCase {
  TDesktopAlertPosition position;
  TPoint withForms;     // main (100,50)-(700,450), active (200,150)-(600,550),
                        // owner (300,250)-(900,650)
  TPoint withoutForms;  // no main form, no active form, owner not a form
};

void PrintTo(const PlaceCase& c, std::ostream* os) { *os << "position " << int(c.position); }

class PlaceAlertTest : public testing::TestWithParam<PlaceCase> {};

TEST_P(PlaceAlertTest, PlacesByPositionAndForms) {
  const PlaceCase& c = GetParam();
  EXPECT_EQ(PlaceAlert(c.position, kWorkArea, kAllForms, kSize, kCustom), c.withForms)
      << "position " << int(c.position);
  EXPECT_EQ(PlaceAlert(c.position, kWorkArea, TPlacementForms{}, kSize, kCustom), c.withoutForms)
      << "position " << int(c.position);
}

// Work-area corners: left 0 or 1024-329 = 695, top 0 or 740-76 = 664.
// Work-area centre: left (1024-329)/2 = 347, top (740-76)/2 = 332.
INSTANTIATE_TEST_SUITE_P(
    AllPositions, PlaceAlertTest,
    testing::Values(
        PlaceCase{dapTopLeft, {0, 0}, {0, 0}}, PlaceCase{dapTopRight, {695, 0}, {695, 0}},
        PlaceCase{dapBottomLeft, {0, 664}, {0, 664}},
        PlaceCase{dapBottomRight, {695, 664}, {695, 664}},
        PlaceCase{dapCustom, kCustom, kCustom},
        PlaceCase{dapDesktopCenter, {347, 332}, {347, 332}},
        // main form centre: 100 + (600-329)/2 = 235, 50 + (400-76)/2 = 212
        PlaceCase{dapMainFormCenter, {235, 212}, {347, 332}},
        // owner: 300 + (600-329)/2 = 435, 250 + 162 = 412
        PlaceCase{dapOwnerFormCenter, {435, 412}, {347, 332}},
        // active: 200 + (400-329)/2 = 235, 150 + 162 = 312
        PlaceCase{dapActiveFormCenter, {235, 312}, {347, 332}},
        PlaceCase{dapMainFormTopLeft, {100, 50}, {0, 0}},
        PlaceCase{dapMainFormTopRight, {371, 50}, {695, 0}},
        PlaceCase{dapMainFormBottomLeft, {100, 374}, {0, 664}},
        PlaceCase{dapMainFormBottomRight, {371, 374}, {695, 664}},
        PlaceCase{dapOwnerFormTopLeft, {300, 250}, {0, 0}},
        PlaceCase{dapOwnerFormTopRight, {571, 250}, {695, 0}},
        PlaceCase{dapOwnerFormBottomLeft, {300, 574}, {0, 664}},
        PlaceCase{dapOwnerFormBottomRight, {571, 574}, {695, 664}},
        PlaceCase{dapActiveFormTopLeft, {200, 150}, {0, 0}},
        PlaceCase{dapActiveFormTopRight, {271, 150}, {695, 0}},
        PlaceCase{dapActiveFormBottomLeft, {200, 474}, {0, 664}},
        PlaceCase{dapActiveFormBottomRight, {271, 474}, {695, 664}}));

TEST(PlaceAlert, EachFormPositionUsesOnlyItsOwnForm) {
  // Only the active form exists: main and owner positions fall back to the
  // work area, active positions use the form.
  const TPlacementForms onlyActive{std::nullopt, TRect{200, 150, 600, 550}, std::nullopt};
  EXPECT_EQ(PlaceAlert(dapMainFormBottomRight, kWorkArea, onlyActive, kSize, kCustom),
            (TPoint{695, 664}));
  EXPECT_EQ(PlaceAlert(dapOwnerFormCenter, kWorkArea, onlyActive, kSize, kCustom),
            (TPoint{347, 332}));
  EXPECT_EQ(PlaceAlert(dapActiveFormBottomRight, kWorkArea, onlyActive, kSize, kCustom),
            (TPoint{271, 474}));
}

struct CentreCase {
  TRect area;
  TSize size;
  TPoint expected;
};

class CentreTruncationTest : public testing::TestWithParam<CentreCase> {};

TEST_P(CentreTruncationTest, HalvesTowardZero) {
  const CentreCase& c = GetParam();
  EXPECT_EQ(PlaceAlert(dapDesktopCenter, c.area, {}, c.size, {}), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, CentreTruncationTest,
    testing::Values(
        // odd remainder
        CentreCase{{0, 0, 100, 100}, {51, 49}, {24, 25}},
        // window larger than the area: -201/2 = -100 and -1/2 = 0, not floored
        CentreCase{{0, 0, 100, 100}, {301, 101}, {-100, 0}},
        // area not at the origin
        CentreCase{{-50, 30, 150, 230}, {100, 100}, {0, 80}}));

struct SizeCase {
  std::int32_t width, height;
  TSize expected;
};

class AlertWindowSizeTest : public testing::TestWithParam<SizeCase> {};

TEST_P(AlertWindowSizeTest, ZeroMeansDefault) {
  EXPECT_EQ(AlertWindowSize(GetParam().width, GetParam().height), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Table, AlertWindowSizeTest,
                         testing::Values(SizeCase{0, 0, {329, 76}}, SizeCase{350, 108, {350, 108}},
                                         SizeCase{1, 0, {1, 76}}, SizeCase{0, 2, {329, 2}}));

struct OptionsCase {
  TDesktopAlertOptions written;
  TDesktopAlertOptions stored;
};

class StoredAlertOptionsTest : public testing::TestWithParam<OptionsCase> {};

TEST_P(StoredAlertOptionsTest, MoveAnywhereNeedsMove) {
  EXPECT_EQ(StoredAlertOptions(GetParam().written), GetParam().stored)
      << "written " << int(GetParam().written);
}

INSTANTIATE_TEST_SUITE_P(
    Table, StoredAlertOptionsTest,
    testing::Values(OptionsCase{kDefaultAlertOptions, kDefaultAlertOptions},
                    OptionsCase{OptionBit(daoCanMoveAnywhere), 0},
                    OptionsCase{OptionBit(daoCanMove) | OptionBit(daoCanMoveAnywhere),
                                OptionBit(daoCanMove) | OptionBit(daoCanMoveAnywhere)},
                    // the tray component's alerts: click and close
                    OptionsCase{OptionBit(daoCanClick) | OptionBit(daoCanClose),
                                OptionBit(daoCanClick) | OptionBit(daoCanClose)},
                    OptionsCase{OptionBit(daoCanClick) | OptionBit(daoCanMoveAnywhere),
                                OptionBit(daoCanClick)},
                    OptionsCase{0xFF, 0x0F}));

}  // namespace
