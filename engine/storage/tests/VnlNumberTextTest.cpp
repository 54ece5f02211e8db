/*
 * Tests the number-text routines: rounding to integers and to decimals, short and formatted float
 * text, locale-free parsing of UTF-16 text, and a few small helpers.
 */
#include "engine/storage/VnlNumberText.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

TEST(VnlNumberTextTest, RoundToInt) {
  struct {
    double in;
    int32_t out;
  } cases[] = {{0.5, 0},          {1.5, 2},         {2.5, 2},        {-2.5, -2}, {2.6, 3},
               {3e9, 2147483647}, {-3e9, -2147483647}, {-2147483648.0, -2147483647}};
  // Halves go to the even neighbour (0.5 to 0, 2.5 to 2). Results are clamped to ±2147483647, so
  // even -2147483648.0 gives -2147483647.
  for (auto c : cases) EXPECT_EQ(VnlRoundToInt(c.in), c.out) << c.in;
}

TEST(VnlNumberTextTest, RoundToHalfAwayFromZeroOnDecimalText) {
  struct {
    double in;
    int n;
    double out;
  } cases[] = {{2.675, 2, 2.68},  {-2.675, 2, -2.68}, {1.005, 2, 1.01}, {2.674, 2, 2.67},
               {0.125, 2, 0.13},  {1.5, 0, 2.0},      {2.5, 0, 3.0},    {1.25, 5, 1.25},
               {123.0, 1, 123.0}, {0.0449, 2, 0.04}, {0.0451, 2, 0.05}};
  // Rounds half away from zero on the value's decimal text. So 2.675 and 1.005 round up even
  // though their binary values lie just below the half.
  for (auto c : cases) {
    double x = c.in;
    VnlRoundTo(x, c.n);
    EXPECT_DOUBLE_EQ(x, c.out) << c.in << " at " << c.n;
  }
}

TEST(VnlNumberTextTest, ShortText) {
  struct {
    double in;
    const char* out;
  } cases[] = {{2, "2"},
               {-0.25, "-0.25"},
               {0.1, "0.1"},
               {0.1 + 0.2, "0.3"},
               {1234567.125, "1234567.125"},
               {1e16, "10000000000000000"},
               {1e15 + 0.5, "1000000000000000"},  // no decimals left: digits stay
               {123456789012345.6, "123456789012346"},
               {12345678901234.96, "12345678901235."}};
  // Values are rounded for display, so 0.1 + 0.2 prints 0.3. Past the available digits no decimals
  // remain, and 12345678901234.96 rounds to an integer that keeps its decimal point.
  for (auto c : cases) EXPECT_EQ(VnlFloatToShortStr(c.in), c.out) << c.out;
}

TEST(VnlNumberTextTest, FormatNumber) {
  struct {
    int width, decimals;
    char thousands, decimal, fill;
    double x;
    const char* out;
  } cases[] = {
      {14, 2, '.', ',', ' ', 1234567.891, "  1.234.567,89"},
      {0, 1, ',', '.', ' ', -123.5, "-123.5"},
      {0, 1, ',', '.', ' ', -1234.5, "-1,234.5"},
      {0, 0, '\'', '.', ' ', 1234, "1'234"},
      {0, 0, '\'', '.', ' ', 123, "123"},
      {0, 0, '\'', '.', ' ', 123456, "123'456"},
      {0, 0, '\'', '.', ' ', -123456, "-123'456"},
      {6, 0, 0, '.', '0', 42, "000042"},
      {0, 15, 0, '.', ' ', 0.5, "0.50000000000"},  // at most 11 decimals
      {90, 0, 0, '.', '*', 1, nullptr},              // width limited to 80
  };
  // Width pads on the left with the fill character, and a thousands separator of 0 means none.
  // Decimals stop at 11 and width at 80, so width 90 gives 79 fill characters and the digit.
  for (auto c : cases) {
    const std::string s = VnlFormatNumber(c.width, c.decimals, c.thousands, c.decimal, c.fill, c.x);
    if (c.out)
      EXPECT_EQ(s, c.out);
    else
      EXPECT_EQ(s, std::string(79, '*') + "1");
  }
}

TEST(VnlNumberTextTest, LocaleFreeParsing) {
  int64_t i = 7;
  // Parsing accepts the full int64 range and a leading +. On failure it returns -1 and leaves i
  // unchanged.
  EXPECT_EQ(VnlTryStrToInt64W(u"-9223372036854775808", i), 0);
  EXPECT_EQ(i, INT64_MIN);
  EXPECT_EQ(VnlTryStrToInt64W(u"+12", i), 0);
  EXPECT_EQ(i, 12);
  // Rejected: empty text, overflow, a trailing space, decimals, grouping, two signs and non-ASCII
  // digits.
  for (const char16_t* bad : {u"", u"9223372036854775808", u"1 ", u"1.0", u"1,000", u"+-1", u"\u0661"})
    EXPECT_EQ(VnlTryStrToInt64W(bad, i), -1);
  EXPECT_EQ(i, 12);
  double d = 0;
  EXPECT_EQ(VnlTryStrToFloatW(u"1.5e3", d), 0);
  EXPECT_EQ(d, 1500);
  EXPECT_EQ(VnlTryStrToFloatW(u"-0.25", d), 0);
  EXPECT_EQ(d, -0.25);
  // Float parsing rejects commas, trailing text, nan, inf and values that overflow.
  for (const char16_t* bad : {u"", u"1,5", u"1.5x", u"nan", u"inf", u"1e999"})
    EXPECT_EQ(VnlTryStrToFloatW(bad, d), -1);
}

TEST(VnlNumberTextTest, SmallRoutines) {
  // The sign is dropped and the digits are joined by '*', even for INT64_MIN.
  EXPECT_EQ(VnlSpellDigits(-305), "three*zero*five");
  EXPECT_EQ(VnlSpellDigits(0), "zero");
  EXPECT_EQ(VnlSpellDigits(INT64_MIN).substr(0, 10), "nine*two*t");
  EXPECT_EQ(VnlProgressStep(50), 1);
  EXPECT_EQ(VnlProgressStep(1234), 12);
  const std::string r = VnlRandomLowerString(50);
  ASSERT_EQ(r.size(), 50u);
  for (char c : r) EXPECT_TRUE(c >= 'a' && c <= 'z');
  // A decimal count of -1 gives the shortest text. Otherwise the value is rounded and padded to
  // that many decimals.
  EXPECT_EQ(VnlFloatToStrDec(2.5, -1), "2.5");
  EXPECT_EQ(VnlFloatToStrDec(2.5, 3), "2.500");
  EXPECT_EQ(VnlFloatToStrDec(-0.126, 2), "-0.13");
  char buf[8];
  VnlFloatToPChar(1.5, buf, sizeof buf);
  EXPECT_STREQ(buf, "1.50000");
}

}  // namespace
