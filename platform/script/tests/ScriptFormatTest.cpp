// Number texts of the run-time library, with the results the native
// compiler's library gives (they also hold where fpc is not installed).
#include "platform/script/ScriptFormat.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace script;

// Each case checks FloatToStrPrec for one value and a count of significant digits. The cases mark
// where the exponent form starts: 1e14 still prints as fifteen digits while 1e15 and
// 1234567890123456 take the E form, and 1e-5 stays plain while 1e-6 becomes 1E-6. 0.1 + 0.2 prints
// as 0.3 at 15 digits, negative zero prints as 0, and a float-rounded 0.1 shown at 10 digits
// reveals its float error.
TEST(ScriptFormatTest, FloatToStrGeneralFormat) {
  struct Case {
    double v;
    int precision;
    const char* text;
  } cases[] = {
      {0.1, 15, "0.1"},
      {1.0 / 3, 15, "0.333333333333333"},
      {100, 15, "100"},
      {-0.5, 15, "-0.5"},
      {1e20, 15, "1E20"},
      {1e-6, 15, "1E-6"},
      {1e-5, 15, "0.00001"},
      {1e15, 15, "1E15"},
      {1e14, 15, "100000000000000"},
      {123456789012345.6, 15, "123456789012346"},
      {1234567890123456, 15, "1.23456789012346E15"},
      {-1.5e-7, 15, "-1.5E-7"},
      {0.1 + 0.2, 15, "0.3"},
      {0, 15, "0"},
      {-0.0, 15, "0"},
      {static_cast<float>(0.1), 10, "0.1000000015"},
      {std::numeric_limits<double>::quiet_NaN(), 15, "Nan"},
      {std::numeric_limits<double>::infinity(), 15, "+Inf"},
      {-std::numeric_limits<double>::infinity(), 15, "-Inf"},
  };
  // The value is streamed on failure so that the failing case can be seen.
  for (const Case& c : cases) EXPECT_EQ(FloatToStrPrec(c.v, c.precision), c.text) << c.v;
}

// The cases show the picture rules: 0 forces a digit, # is optional, a comma groups thousands,
// E+00 or E-0 selects the exponent form, quoted text is copied, and up to three sections split by
// semicolons serve positive, negative and zero values. Both 2.5 and 3.5 round up under "0", to 3
// and 4, so halves are not rounded to even. -0.004 keeps its sign as -0.00, and 1e20 and an empty
// picture fall back to the general form.
TEST(ScriptFormatTest, FormatFloatPictures) {
  struct Case {
    const char* fmt;
    double v;
    const char* text;
  } cases[] = {
      {"0.000", 2.0005, "2.001"},
      {"#,##0.00", 1234567.125, "1,234,567.13"},
      {"0.0000", 1.5, "1.5000"},
      {"0", 2.5, "3"},
      {"0", 3.5, "4"},
      {"0.00", -0.004, "-0.00"},
      {"0.##", 1.5, "1.5"},
      {"000.0", 3.14159, "003.1"},
      {"0.00E+00", 12345.0, "1.23E+04"},
      {"0.0E-0", 0.00123, "1.2E-3"},
      {"#,##0.00;(#,##0.00);zero", -1234.5, "(1,234.50)"},
      {"#,##0.00;(#,##0.00);zero", 0, "zero"},
      {"0.0#", 2, "2.0"},
      {"#.##", 0.5, ".5"},
      {"\"x=\"0.0", 2.25, "x=2.3"},
      {"00", -3, "-03"},
      {"0.000", 1e20, "1E20"},
      {"", 1.5, "1.5"},
      // Pictures round from the first 17 significant digits.
      {"#,##0.00", 1157400000000000.25, "1,157,400,000,000,000.30"},
      // A value that is not zero but rounds to zero keeps its optional decimals.
      {"0.##", 1e-4, "0.00"},
      {"#.###", 0.00025, ".000"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatFloatText(c.fmt, c.v), c.text) << c.fmt << " " << c.v;
}

TEST(ScriptFormatTest, FormatSpecifiers) {
  // Each helper fills only the slot of its own kind and leaves the other slots zero or empty.
  auto I = [](int64_t v) { return FormatArg{FormatArg::Int32, v, 0, {}}; };
  auto R = [](double v) { return FormatArg{FormatArg::Real, 0, v, {}}; };
  auto S = [](const char* v) { return FormatArg{FormatArg::Str, 0, 0, v}; };
  struct Case {
    const char* fmt;
    std::vector<FormatArg> args;
    const char* text;
  } cases[] = {
      {"%d|%5d|%-5d|%.4d", {I(42), I(7), I(7), I(7)}, "42|    7|7    |0007"},
      {"%.3f|%8.2f|%.0f|%.1f|%f", {R(3.14159), R(2.5), R(2.5), R(0.05), R(1)}, "3.142|    2.50|3|0.1|1.00"},
      {"%s|%-4s|%4s|%.3s", {S("ab"), S("cd"), S("ef"), S("abcdef")}, "ab|cd  |  ef|abc"},
      {"%x|%x|%u", {I(255), I(-1), I(-3)}, "FF|FFFFFFFF|4294967293"},
      {"%g|%n|%.0n|%.2e", {R(0.5), R(1234567.891), R(1234.5), R(12345.678)}, "0.5|1,234,567.89|1,235|1.2E+004"},
      {"%1:s %0:s %%", {S("a"), S("b")}, "b a %"},
      // %g shows 17 digits of the double; %f up to 20.
      {"%g|%g|%g", {R(0.084375), R(1e-4), R(1.8745)}, "0.084375000000000006|0.0001|1.8745000000000001"},
      {"%.6f", {R(6666667333333.333)}, "6666667333333.333008"},
  };
  for (const Case& c : cases) {
    std::string err;
    auto r = FormatText(c.fmt, c.args, err);
    // ASSERT rather than EXPECT, because *r must not be read when no value came back; err names
    // the cause.
    ASSERT_TRUE(r.has_value()) << c.fmt << ": " << err;
    EXPECT_EQ(*r, c.text) << c.fmt;
  }
  // Each call must fail: a string given for %d, too few arguments, an unknown specifier, and a %
  // that ends the text.
  std::string err;
  EXPECT_FALSE(FormatText("%d", {S("x")}, err).has_value());
  EXPECT_FALSE(FormatText("%d %d", {I(1)}, err).has_value());
  EXPECT_FALSE(FormatText("%q", {I(1)}, err).has_value());
  EXPECT_FALSE(FormatText("50%", {}, err).has_value());
}

TEST(ScriptFormatTest, TextToNumbers) {
  // TextToInt accepts leading blanks, a sign, hex through $ or 0x, and the full int64 range down
  // to INT64_MIN. It rejects trailing blanks or text, a lone sign or $, a decimal point, and
  // 9223372036854775808, which overflows.
  EXPECT_EQ(TextToInt("123"), 123);
  EXPECT_EQ(TextToInt(" -0012"), -12);
  EXPECT_EQ(TextToInt("+5"), 5);
  EXPECT_EQ(TextToInt("$1F"), 31);
  EXPECT_EQ(TextToInt("0x10"), 16);
  EXPECT_EQ(TextToInt("-9223372036854775808"), INT64_MIN);
  for (const char* bad : {"", "12a", "12 ", "9223372036854775808", "$", "-", "1.5"})
    EXPECT_FALSE(TextToInt(bad).has_value()) << bad;
  // TextToFloat accepts a leading blank, an exponent and a missing integer part. It rejects a
  // comma as the decimal sign, two points and a bare exponent.
  EXPECT_EQ(TextToFloat("2.25"), 2.25);
  EXPECT_EQ(TextToFloat(" 1e3"), 1000.0);
  EXPECT_EQ(TextToFloat("-.5"), -0.5);
  for (const char* bad : {"", "x1", "1,5", "1.5.2", "e3"}) EXPECT_FALSE(TextToFloat(bad).has_value()) << bad;
}
