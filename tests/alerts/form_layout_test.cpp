// The alert window's layout as the window is handed it: first bounds at a
// DPI, the header's span, the anchors, the picture box, the show step's
// layout, the message's lines and the image buttons.
#include <gtest/gtest.h>

#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "alerts/AlertLayout.h"

using namespace notilka::alerts;

namespace {

std::string Describe(const TRect& r) {
  std::ostringstream text;
  text << "(" << r.Left << ", " << r.Top << ", " << r.Right << ", " << r.Bottom << ")";
  return text.str();
}

void ExpectBounds(const TAlertFormBounds& actual, const TAlertFormBounds& expected) {
  const struct {
    const char* name;
    const TRect& got;
    const TRect& want;
  } parts[] = {{"close", actual.Close, expected.Close},
               {"drop-down", actual.DropDown, expected.DropDown},
               {"picture", actual.Picture, expected.Picture},
               {"header", actual.Header, expected.Header},
               {"message", actual.Message, expected.Message}};
  for (const auto& part : parts) {
    EXPECT_EQ(part.got, part.want) << part.name << ": " << Describe(part.got) << ", wanted "
                                   << Describe(part.want);
  }
  EXPECT_EQ(actual.HeaderEllipsis, expected.HeaderEllipsis);
}

// The first bounds of a new form: 329 x 76 at 96 DPI, no picture.
const TAlertFormBounds kFirst{{312, 10, 327, 25}, {296, 10, 311, 25}, {8, 11, 40, 43},
                              {48, 11, 119, 24},  {56, 24, 123, 37},  false};

TEST(AlertFormLayout, FirstBoundsAtADpiForTheFormsSize) {
  struct Case {
    const char* name;
    TSize client;
    std::int32_t dpi;
    std::optional<TSize> picture;
    TAlertFormBounds expected;
  } cases[] = {
      {"a new form", {329, 76}, 96, std::nullopt, kFirst},
      // The buttons keep to the right edge, the message its right and bottom
      // distances (206 and 39); a picture gives its own size.
      {"the add-in's alert", {350, 108}, 96, TSize{82, 78},
       {{333, 10, 348, 25}, {317, 10, 332, 25}, {8, 11, 90, 89}, {48, 11, 119, 24},
        {56, 24, 144, 69}, false}},
      // Every length at 150 %, halves away from zero (17 x 1.5 = 25.5 gives
      // 26); the picture keeps its pixels.
      {"150 %", {525, 162}, 144, TSize{123, 117},
       {{499, 15, 522, 38}, {475, 15, 498, 38}, {12, 17, 135, 134}, {72, 17, 179, 36},
        {84, 36, 216, 103}, false}},
      {"150 % without a picture", {525, 162}, 144, std::nullopt,
       {{499, 15, 522, 38}, {475, 15, 498, 38}, {12, 17, 60, 65}, {72, 17, 179, 36},
        {84, 36, 216, 103}, false}},
      {"200 %", {658, 152}, 192, std::nullopt,
       {{624, 20, 654, 50}, {592, 20, 622, 50}, {16, 22, 80, 86}, {96, 22, 238, 48},
        {112, 48, 246, 74}, false}},
      // A failed DPI query counts as 96.
      {"no DPI", {329, 76}, 0, std::nullopt, kFirst},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectBounds(FormBoundsAtDpi(c.client, c.dpi, c.picture), c.expected);
  }
}

TEST(AlertFormLayout, TheHeaderSpansItsTextUpToAGapBeforeTheFirstButtonShown) {
  TAlertFormBounds narrow = kFirst;
  narrow.Close = {30, 10, 45, 25};
  struct Case {
    const char* name;
    TAlertFormBounds bounds;
    TSize client;
    std::int32_t dpi;
    TAlertHeaderFacts facts;
    std::int32_t right;
    std::int32_t bottom;
    bool ellipsis;
  } cases[] = {
      {"a short header", kFirst, {329, 76}, 96, {50, 13, true, false}, 98, 24, false},
      {"no header", kFirst, {329, 76}, 96, {0, 13, true, false}, 48, 24, false},
      // 4 before the close button at 312.
      {"cut before the close button", kFirst, {329, 76}, 96, {300, 13, true, false}, 308, 24, true},
      {"just fits", kFirst, {329, 76}, 96, {260, 13, true, false}, 308, 24, false},
      {"one pixel more", kFirst, {329, 76}, 96, {261, 13, true, false}, 308, 24, true},
      {"cut before the drop-down button", kFirst, {329, 76}, 96, {300, 13, true, true}, 292, 24,
       true},
      {"the drop-down button alone", kFirst, {329, 76}, 96, {300, 13, false, true}, 292, 24, true},
      // Without a button shown the header runs to 4 before the right edge.
      {"no button shown", kFirst, {329, 76}, 96, {300, 13, false, false}, 325, 24, true},
      {"a taller font", kFirst, {329, 76}, 96, {50, 20, true, false}, 98, 31, false},
      {"the gap at 150 %", kFirst, {329, 76}, 144, {300, 13, true, false}, 306, 24, true},
      // A button left of the header's start leaves it no width at all.
      {"no room", narrow, {329, 76}, 96, {100, 13, true, false}, 48, 24, true},
      {"a negative width", kFirst, {329, 76}, 96, {-20, 13, true, false}, 48, 24, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const TAlertFormBounds sized = SizeHeader(c.bounds, c.client, c.dpi, c.facts);
    EXPECT_EQ(sized.Header, (TRect{48, 11, c.right, c.bottom})) << Describe(sized.Header);
    EXPECT_EQ(sized.HeaderEllipsis, c.ellipsis);
    // Nothing else moves.
    TAlertFormBounds rest = sized;
    rest.Header = c.bounds.Header;
    rest.HeaderEllipsis = c.bounds.HeaderEllipsis;
    ExpectBounds(rest, c.bounds);
  }
}

TEST(AlertFormLayout, AResizeMovesTheButtonsAndTheMessagesRightAndBottomEdges) {
  struct Case {
    const char* name;
    TSize from, to;
    TAlertFormBounds expected;
  } cases[] = {
      {"larger", {329, 76}, {350, 108},
       {{333, 10, 348, 25}, {317, 10, 332, 25}, {8, 11, 40, 43}, {48, 11, 119, 24},
        {56, 24, 144, 69}, false}},
      {"smaller", {329, 76}, {300, 70},
       {{283, 10, 298, 25}, {267, 10, 282, 25}, {8, 11, 40, 43}, {48, 11, 119, 24},
        {56, 24, 94, 31}, false}},
      {"higher only", {329, 76}, {329, 100},
       {{312, 10, 327, 25}, {296, 10, 311, 25}, {8, 11, 40, 43}, {48, 11, 119, 24},
        {56, 24, 123, 61}, false}},
      {"the same size", {329, 76}, {329, 76}, kFirst},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectBounds(AnchorBounds(kFirst, c.from, c.to), c.expected);
  }
}

TEST(AlertFormLayout, ThePictureBoxTakesThePicturesSizeAtItsPlace) {
  const TAlertFormBounds sized = SizePicture(kFirst, {82, 78});
  EXPECT_EQ(sized.Picture, (TRect{8, 11, 90, 89}));
  EXPECT_EQ(SizePicture(sized, {0, 0}).Picture, (TRect{8, 11, 8, 11}));
  TAlertFormBounds rest = sized;
  rest.Picture = kFirst.Picture;
  ExpectBounds(rest, kFirst);
}

TEST(AlertFormLayout, TheShowStepLaysOutPictureHeaderAndMessage) {
  // The add-in's alert, 350 x 108 with its 82 x 78 picture, as the resize
  // and the picture left it.
  const TAlertFormBounds before{{333, 10, 348, 25}, {317, 10, 332, 25}, {8, 11, 90, 89},
                                {48, 11, 119, 24},  {56, 24, 144, 69},  false};
  const TAlertHeaderFacts longHeader{1000, 13, true, true};
  struct Case {
    const char* name;
    TAlertShowFacts facts;
    TAlertFormBounds expected;
  } cases[] = {
      // The drop-down button beside the close button; the header from 5
      // after the picture to 4 before the drop-down button; the message 8
      // further in, below the header, to the drop-down button and 13 above
      // the bottom.
      {"with the close button",
       {{350, 108}, 96, true, longHeader, std::nullopt},
       {{333, 10, 348, 25}, {317, 10, 332, 25}, {8, 13, 90, 91}, {95, 13, 313, 26},
        {103, 26, 317, 95}, true}},
      // The drop-down button takes the close button's place.
      {"without the close button",
       {{350, 108}, 96, false, TAlertHeaderFacts{100, 13, false, true}, std::nullopt},
       {{333, 10, 348, 25}, {333, 10, 348, 25}, {8, 13, 90, 91}, {95, 13, 195, 26},
        {103, 26, 333, 95}, false}},
      {"no button shown in the header row",
       {{350, 108}, 96, false, TAlertHeaderFacts{1000, 13, false, false}, std::nullopt},
       {{333, 10, 348, 25}, {333, 10, 348, 25}, {8, 13, 90, 91}, {95, 13, 346, 26},
        {103, 26, 333, 95}, true}},
      // Two above the row of image buttons at 108 - 23.
      {"above image buttons",
       {{350, 108}, 96, true, longHeader, 85},
       {{333, 10, 348, 25}, {317, 10, 332, 25}, {8, 13, 90, 91}, {95, 13, 313, 26},
        {103, 26, 317, 83}, true}},
      // A header the window could not measure keeps its size.
      {"an unmeasured header",
       {{350, 108}, 96, true, std::nullopt, std::nullopt},
       {{333, 10, 348, 25}, {317, 10, 332, 25}, {8, 13, 90, 91}, {95, 13, 119, 24},
        {103, 24, 317, 95}, false}},
      // A form too low for its message: the area is empty, never inverted.
      {"too low",
       {{350, 30}, 96, true, longHeader, std::nullopt},
       {{333, 10, 348, 25}, {317, 10, 332, 25}, {8, 13, 90, 91}, {95, 13, 313, 26},
        {103, 26, 317, 26}, true}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectBounds(ShownBounds(before, c.facts), c.expected);
  }

  // At 150 %: every gap is a length; the picture keeps its pixels.
  const TAlertFormBounds at144 = FormBoundsAtDpi({525, 162}, 144, TSize{123, 117});
  const TAlertFormBounds shown =
      ShownBounds(at144, {{525, 162}, 144, true, TAlertHeaderFacts{50, 20, true, false}, 128});
  ExpectBounds(shown, {{499, 15, 522, 38}, {475, 15, 498, 38}, {12, 20, 135, 137},
                       {143, 20, 193, 40}, {155, 40, 475, 125}, false});
}

TEST(AlertFormLayout, TheMessagesLinesAreTheWholeLinesItsAreaHolds) {
  // Every unit 10 pixels wide.
  const TTextMeasure measure = [](std::u16string_view run) {
    return static_cast<std::int32_t>(run.size() * 10);
  };
  struct Case {
    const char* name;
    TSize area;
    std::int32_t lineHeight;
    std::vector<std::u16string> lines;
    bool ellipsis;
  } cases[] = {
      {"two and a half lines", {50, 33}, 13, {u"aaa", u"bbb\x2026"}, true},
      {"exactly three", {50, 39}, 13, {u"aaa", u"bbb", u"ccc"}, false},
      {"one line, cut", {50, 13}, 13, {u"aaa\x2026"}, true},
      {"less than a line", {50, 12}, 13, {}, false},
      {"no line height", {50, 39}, 0, {}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const TMessageLines got = MessageLinesFor(u"aaa bbb ccc", c.area, c.lineHeight, measure);
    EXPECT_EQ(got.Lines, c.lines);
    if (!c.lines.empty()) {
      EXPECT_EQ(got.Ellipsis, c.ellipsis);
    }
  }
}

TEST(AlertFormLayout, ImageButtonsRunAlongTheBottom) {
  struct Case {
    std::size_t index;
    std::int32_t formHeight;
    std::int32_t dpi;
    TRect expected;
  } cases[] = {
      {0, 108, 96, {2, 85, 23, 106}},
      {1, 108, 96, {24, 85, 45, 106}},
      {2, 76, 96, {46, 53, 67, 74}},
      {1, 162, 144, {36, 127, 68, 159}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ImageButtonBounds(c.index, c.formHeight, c.dpi), c.expected)
        << c.index << " at " << c.dpi << ": " << Describe(ImageButtonBounds(c.index, c.formHeight, c.dpi));
  }
}

// ---- What the windows paint ----

TEST(AlertFormPaint, BlendsEachChannelOnItsOwnTowardsTheFirstColour) {
  const struct {
    std::uint32_t from, to;
    std::int32_t step, steps;
    std::uint32_t expected;
  } cases[] = {
      {0x000000, 0xFFFFFF, 1, 2, 0x7F7F7F},
      {0xFFFFFF, 0x000000, 1, 2, 0x808080},  // down: rounded towards the first too
      {0x0000FF, 0x00FF00, 1, 3, 0x0055AA},
      {0x123456, 0x654321, 0, 7, 0x123456},
      {0x123456, 0x654321, 7, 7, 0x654321},
      {0x123456, 0x654321, 3, 0, 0x123456},  // no steps: the first
  };
  for (const auto& c : cases) {
    EXPECT_EQ(BlendColor(c.from, c.to, c.step, c.steps), c.expected)
        << std::hex << c.from << " to " << c.to << ", " << std::dec << c.step << "/" << c.steps;
  }
}

// The caption strip's gradient, the rows to the body, the body's gradient
// down to the last row inside the frame, which the frame's rows repeat.
TEST(AlertFormPaint, TheBackgroundHasAColourPerRow) {
  const struct {
    std::int32_t height, dpi;
    std::vector<std::uint32_t> expected;
  } cases[] = {
      {12, 96, {0x000000, 0x000020, 0x000040, 0x000060, 0x000080, 0x0000A0, 0x0000C0, 0x0000E0,
                0x100000, 0x100000, 0x400000, 0x400000}},
      {20, 144, {0x000000, 0x000014, 0x000028, 0x00003D, 0x000051, 0x000065, 0x00007A,
                 0x00008E, 0x0000A2, 0x0000B7, 0x0000CB, 0x0000E0, 0x100000, 0x100000,
                 0x100000, 0x200000, 0x300000, 0x400000, 0x400000, 0x400000}},
      {5, 96, {0x000000, 0x000020, 0x000040, 0x000060, 0x000080}},  // all caption
      {0, 96, {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(BackgroundRows(0x000000, 0x0000E0, 0x100000, 0x400000, c.height, c.dpi),
              c.expected)
        << c.height << " high at " << c.dpi;
  }
}

TEST(AlertFormPaint, TheFrameAndTheGripAtEachDpi) {
  const struct {
    TSize size;
    std::int32_t dpi;
    std::vector<TRect> frame;
    TRect firstDark, firstLight, lastDark, lastLight;
  } cases[] = {
      {{329, 76}, 96, {{0, 0, 329, 1}, {0, 75, 329, 76}, {0, 0, 1, 76}, {328, 0, 329, 76}},
       {146, 3, 148, 5}, {145, 2, 147, 4}, {182, 3, 184, 5}, {181, 2, 183, 4}},
      {{494, 114}, 144, {{0, 0, 494, 2}, {0, 112, 494, 114}, {0, 0, 2, 114}, {492, 0, 494, 114}},
       {220, 5, 223, 8}, {218, 3, 221, 6}, {274, 5, 277, 8}, {272, 3, 275, 6}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.dpi) + " DPI");
    EXPECT_EQ(FrameSides(c.size, c.dpi), c.frame);
    const TGripDots dots = GripDots(c.size.Width, c.dpi);
    ASSERT_EQ(dots.Dark.size(), static_cast<std::size_t>(kGripDots));
    ASSERT_EQ(dots.Light.size(), dots.Dark.size());
    EXPECT_EQ(dots.Dark.front(), c.firstDark) << Describe(dots.Dark.front());
    EXPECT_EQ(dots.Light.front(), c.firstLight) << Describe(dots.Light.front());
    EXPECT_EQ(dots.Dark.back(), c.lastDark) << Describe(dots.Dark.back());
    EXPECT_EQ(dots.Light.back(), c.lastLight) << Describe(dots.Light.back());
  }
  // A dot's light square covers its own dark one only: the dark ones may
  // be drawn all before the light ones.
  const auto overlap = [](const TRect& a, const TRect& b) {
    return a.Left < b.Right && b.Left < a.Right && a.Top < b.Bottom && b.Top < a.Bottom;
  };
  for (std::int32_t dpi : {96, 108, 120, 144, 168, 192, 240, 288}) {
    const TGripDots dots = GripDots(350, dpi);
    for (std::size_t i = 0; i < dots.Light.size(); ++i) {
      for (std::size_t j = 0; j < dots.Dark.size(); ++j) {
        if (i == j) continue;
        EXPECT_FALSE(overlap(dots.Light[i], dots.Dark[j])) << dpi << ": " << i << ", " << j;
      }
    }
  }
}

TEST(AlertFormPaint, TheHeaderButtonsGlyphsAndTheImageButtonsPicture) {
  // The cross: its first and last rows' blocks, 14 in all at 96 DPI.
  const struct {
    TSize size;
    std::int32_t dpi;
    bool pressed;
    std::size_t count;
    TRect first, second, last;
  } crosses[] = {
      {{15, 15}, 96, false, 14, {3, 4, 5, 5}, {9, 4, 11, 5}, {3, 10, 5, 11}},
      {{15, 15}, 96, true, 14, {4, 5, 6, 6}, {10, 5, 12, 6}, {4, 11, 6, 12}},
      {{23, 23}, 144, false, 22, {5, 6, 8, 7}, {15, 6, 18, 7}, {5, 16, 8, 17}},
  };
  for (const auto& c : crosses) {
    SCOPED_TRACE(std::to_string(c.dpi) + (c.pressed ? " DPI, pressed" : " DPI"));
    const std::vector<TRect> glyph = CloseGlyph(c.size, c.dpi, c.pressed);
    ASSERT_EQ(glyph.size(), c.count);
    EXPECT_EQ(glyph[0], c.first) << Describe(glyph[0]);
    EXPECT_EQ(glyph[1], c.second) << Describe(glyph[1]);
    EXPECT_EQ(glyph.back(), c.last) << Describe(glyph.back());
  }
  EXPECT_EQ(DropDownGlyph({15, 15}, 96, false),
            (std::vector<TRect>{{4, 5, 11, 6}, {5, 6, 10, 7}, {6, 7, 9, 8}, {7, 8, 8, 9}}));
  EXPECT_EQ(DropDownGlyph({15, 15}, 96, true),
            (std::vector<TRect>{{5, 6, 12, 7}, {6, 7, 11, 8}, {7, 8, 10, 9}, {8, 9, 9, 10}}));
  EXPECT_EQ(DropDownGlyph({23, 23}, 144, false).size(), 6u);
  EXPECT_EQ(ImageButtonPictureAt({21, 21}, {16, 16}, 96, false), (TPoint{2, 2}));
  EXPECT_EQ(ImageButtonPictureAt({21, 21}, {16, 16}, 96, true), (TPoint{3, 3}));
  EXPECT_EQ(ImageButtonPictureAt({32, 32}, {16, 16}, 144, true), (TPoint{10, 10}));
}

TEST(AlertFormLayout, TheWindowsLayoutIsThesePlainFunctions) {
  const notilka::platform::TAlertLayout& layout = DesktopAlertLayout();
  const TAlertHeaderFacts header{300, 13, true, false};
  const TAlertShowFacts show{{350, 108}, 96, true, header, 85};
  ExpectBounds(layout.AtDpi({525, 162}, 144, TSize{123, 117}),
               FormBoundsAtDpi({525, 162}, 144, TSize{123, 117}));
  ExpectBounds(layout.HeaderSized(kFirst, {329, 76}, 96, header),
               SizeHeader(kFirst, {329, 76}, 96, header));
  ExpectBounds(layout.Resized(kFirst, {329, 76}, {350, 108}),
               AnchorBounds(kFirst, {329, 76}, {350, 108}));
  ExpectBounds(layout.PictureSized(kFirst, {82, 78}), SizePicture(kFirst, {82, 78}));
  ExpectBounds(layout.Shown(kFirst, show), ShownBounds(kFirst, show));
  const TTextMeasure measure = [](std::u16string_view run) {
    return static_cast<std::int32_t>(run.size() * 7);
  };
  EXPECT_EQ(layout.MessageLines(u"one two three four", {40, 30}, 13, measure),
            MessageLinesFor(u"one two three four", {40, 30}, 13, measure));
}

}  // namespace
