// Text-to-integer conversion of host texts and truncation of numbers.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "bridge/BridgeInternals.h"

using namespace notilka::bridge;

namespace {

struct TextCase {
  const char* text;
  std::int32_t expected;
};

class AnsiTextToIntTest : public testing::TestWithParam<TextCase> {};

TEST_P(AnsiTextToIntTest, Converts) {
  EXPECT_EQ(AnsiTextToInt(GetParam().text), GetParam().expected) << "text: [" << GetParam().text
                                                                  << "]";
}

INSTANTIATE_TEST_SUITE_P(
    Table, AnsiTextToIntTest,
    testing::Values(
        // decimal
        TextCase{"123", 123}, TextCase{"0", 0}, TextCase{"-17", -17}, TextCase{"+17", 17},
        TextCase{"   42", 42}, TextCase{"007", 7}, TextCase{"2147483647", 2147483647},
        TextCase{"-2147483648", std::numeric_limits<std::int32_t>::min()},
        TextCase{"2147483648", 0}, TextCase{"-2147483649", 0},
        TextCase{"99999999999999999999", 0},
        // hexadecimal, every prefix
        TextCase{"$10", 16}, TextCase{"x10", 16}, TextCase{"X1f", 31}, TextCase{"0x10", 16},
        TextCase{"0XfF", 255}, TextCase{"-$10", -16}, TextCase{"  +0x7fffffff", 0x7fffffff},
        TextCase{"$FFFFFFFF", -1}, TextCase{"$80000000", std::numeric_limits<std::int32_t>::min()},
        TextCase{"$100000000", 0}, TextCase{"$000000010", 16},
        // not numbers
        TextCase{"", 0}, TextCase{"   ", 0}, TextCase{"12a", 0}, TextCase{"a12", 0},
        TextCase{"12 ", 0}, TextCase{"1 2", 0}, TextCase{"-", 0}, TextCase{"+-1", 0},
        TextCase{"- 1", 0}, TextCase{"$", 0}, TextCase{"0x", 0}, TextCase{"x", 0},
        TextCase{"$g", 0}, TextCase{"1.5", 0}, TextCase{"\t5", 0}, TextCase{"0x$1", 0},
        TextCase{"1e3", 0}, TextCase{"?", 0}));

struct DoubleCase {
  double value;
  std::int32_t expected;
};

class TruncateTest : public testing::TestWithParam<DoubleCase> {};

TEST_P(TruncateTest, TruncatesTowardZeroKeepingLow32Bits) {
  EXPECT_EQ(TruncateToInt32(GetParam().value), GetParam().expected) << GetParam().value;
}

INSTANTIATE_TEST_SUITE_P(
    Table, TruncateTest,
    testing::Values(DoubleCase{2.9, 2}, DoubleCase{-2.9, -2}, DoubleCase{0.0, 0},
                    DoubleCase{-0.5, 0}, DoubleCase{2147483647.0, 2147483647},
                    // 2^32 + 5 keeps its low 32 bits
                    DoubleCase{4294967301.0, 5},
                    // 2^31 wraps into the negative range
                    DoubleCase{2147483648.0, std::numeric_limits<std::int32_t>::min()},
                    DoubleCase{-4294967297.0, -1},
                    // outside 64 bits, and not a number
                    DoubleCase{1e300, 0}, DoubleCase{-1e300, 0},
                    DoubleCase{std::numeric_limits<double>::infinity(), 0},
                    DoubleCase{std::numeric_limits<double>::quiet_NaN(), 0}));

}  // namespace
