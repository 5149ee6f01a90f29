// Size of the add-in's alert for its picture within the work area, and the
// layout rules of the alert window's texts.
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <optional>
#include <string>
#include <vector>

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

namespace {

TEST(AlertLayout, TheMessageEndsAtTheBottomMarginOrAboveTheImageButtons) {
  struct Case {
    const char* name;
    std::int32_t top, formHeight, margin;
    std::optional<std::int32_t> buttonRowTop;
    std::int32_t gap, bottom;
  } cases[] = {
      {"the add-in's alert", 26, 108, 13, std::nullopt, 2, 95},
      {"a default alert", 26, 76, 13, std::nullopt, 2, 63},
      {"image buttons at 108 - 23", 26, 108, 13, 85, 2, 83},
      {"a row lower than the margin", 26, 108, 13, 100, 2, 95},
      {"a row exactly at the margin", 26, 108, 13, 97, 2, 95},
      {"at 150 %, image buttons", 39, 162, 20, 127, 3, 124},
      {"a form too low for any line", 26, 30, 13, std::nullopt, 2, 26},
      {"buttons above the message", 26, 108, 13, 10, 2, 26},
      {"the ends of the range", INT_MIN, INT_MAX, INT_MIN, std::nullopt, 0, INT_MAX},
      {"a row at the range's end", 0, 100, 0, INT_MIN, INT_MAX, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MessageAreaBottom(c.top, c.formHeight, c.margin, c.buttonRowTop, c.gap), c.bottom)
        << c.name;
  }
}

TEST(AlertLayout, WholeLinesAreCounted) {
  struct Case {
    std::int32_t available, lineHeight, lines;
  } cases[] = {
      {69, 13, 5}, {65, 13, 5}, {64, 13, 4}, {13, 13, 1}, {12, 13, 0}, {0, 13, 0},
      {-5, 13, 0}, {45, 0, 0},  {45, -1, 0}, {INT_MAX, 1, INT_MAX},   {85, 20, 4},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(WholeLineCount(c.available, c.lineHeight), c.lines)
        << c.available << " / " << c.lineHeight;
  }
}

// One pixel per unit; "W" three pixels; a surrogate pair two units, two
// pixels. Every run measured is counted.
struct TestMeasure {
  std::size_t unitsMeasured = 0;
  std::int32_t operator()(std::u16string_view run) {
    unitsMeasured += run.size();
    std::int32_t width = 0;
    for (char16_t c : run) width += c == u'W' ? 3 : 1;
    return width;
  }
};

const std::u16string kPair = u"\xD83D\xDE00";  // U+1F600
const std::u16string kMark(1, kEllipsis);

TEST(AlertLayout, TheMessageBreaksIntoTheLinesItsAreaShows) {
  struct Case {
    const char* name;
    std::u16string text;
    std::int32_t width, maxLines;
    std::vector<std::u16string> lines;
    bool ellipsis;
  } cases[] = {
      {"empty", u"", 10, 5, {}, false},
      {"no room for a line", u"abc", 10, 0, {}, false},
      {"one line", u"abc", 10, 5, {u"abc"}, false},
      {"exactly the width", u"abcdefghij", 10, 5, {u"abcdefghij"}, false},
      {"a break after the last word that fits", u"aaa bbb ccc", 7, 5, {u"aaa bbb", u"ccc"}, false},
      {"the blank at the break belongs to no line", u"aaa bbb ccc", 8, 5, {u"aaa bbb", u"ccc"},
       false},
      {"several blanks at the break", u"aaa  \t  bbb", 4, 5, {u"aaa", u"bbb"}, false},
      {"blanks that begin the text are kept", u"  aaa bbb", 5, 5, {u"  aaa", u"bbb"}, false},
      {"wide letters", u"WW ii", 7, 5, {u"WW", u"ii"}, false},
      {"line ends of each kind", u"a\r\nb\nc\rd", 10, 5, {u"a", u"b", u"c", u"d"}, false},
      {"an empty line between", u"a\n\nb", 10, 5, {u"a", u"", u"b"}, false},
      {"a line end last", u"abc\n", 10, 5, {u"abc", u""}, false},
      {"blanks after a line end are kept", u"a\n  b", 10, 5, {u"a", u"  b"}, false},
      {"blanks at the end are dropped", u"aaa      ", 3, 5, {u"aaa"}, false},
      {"a word longer than the line", u"abcdefghij", 4, 5, {u"abcd", u"efgh", u"ij"}, false},
      {"a long word after a short one", u"ab cdefghij", 4, 5, {u"ab", u"cdef", u"ghij"}, false},
      {"blanks before a long word", u"  abcdef", 4, 5, {u"  ab", u"cdef"}, false},
      {"a long word of wide letters", u"WWWWW", 7, 5, {u"WW", u"WW", u"W"}, false},
      {"a pair is not parted", u"abc" + kPair + u"def", 4, 5,
       {u"abc", kPair + u"de", u"f"}, false},
      {"a pair wider than the line", kPair + u"x", 1, 5, {kPair, u"x"}, false},
      {"one character a line when none fits", u"ab", 0, 5, {u"a", u"b"}, false},
      {"all lines fit exactly", u"aaa bbb", 3, 2, {u"aaa", u"bbb"}, false},
      {"a line end left over", u"aaa\n\n", 10, 1, {u"aaa"}, false},
      {"blanks left over", u"aaa   ", 10, 1, {u"aaa   "}, false},
      // The last line shown, when text is left out.
      {"the mark where it fits", u"aaa bbb", 4, 1, {u"aaa" + kMark}, true},
      {"the last line cut back for the mark", u"aaa bbb ccc ddd eee", 7, 2,
       {u"aaa bbb", u"ccc dd" + kMark}, true},
      {"trailing blanks dropped before the mark", u"a b cc", 3, 1, {u"a" + kMark}, true},
      {"a paragraph left out", u"abc\ndef", 10, 1, {u"abc" + kMark}, true},
      {"an empty last line", u"abc\n\ndef", 10, 2, {u"abc", kMark}, true},
      {"a long word left out", u"abcdefghij", 4, 2, {u"abcd", u"efg" + kMark}, true},
      {"a pair before the mark", u"a" + kPair + u"bcd", 3, 1, {u"a" + kMark}, true},
      {"no room even for the mark", u"ab cd", 0, 1, {kMark}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestMeasure measure;
    const TMessageLines got = WrapMessage(c.text, c.width, c.maxLines, std::ref(measure));
    EXPECT_EQ(got.Lines, c.lines);
    EXPECT_EQ(got.Ellipsis, c.ellipsis);
    // Only the last line can end with the mark.
    for (std::size_t i = 0; i + 1 < got.Lines.size(); ++i) {
      EXPECT_TRUE(got.Lines[i].empty() || got.Lines[i].back() != kEllipsis) << i;
    }
  }
}

TEST(AlertLayout, ALongMessageCostsNoMoreThanTheLinesShown) {
  // A megabyte of words, and a megabyte without a break.
  std::u16string words;
  while (words.size() < (1u << 20)) words += u"слово ";
  for (const std::u16string& text : {words, std::u16string(1u << 20, u'Ж')}) {
    TestMeasure measure;
    const TMessageLines got = WrapMessage(text, 200, 5, std::ref(measure));
    ASSERT_EQ(got.Lines.size(), 5u);
    EXPECT_TRUE(got.Ellipsis);
    for (const std::u16string& line : got.Lines) EXPECT_LE(measure(line), 200);
    // Each line's search measures runs up to twice its length, a few dozen
    // times.
    EXPECT_LT(measure.unitsMeasured, 5u * 400u * 40u);
  }
}

}  // namespace
