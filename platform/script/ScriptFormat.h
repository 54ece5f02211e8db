// Number and text conversions of the script run-time library. Number texts
// never depend on the process locale: the decimal separator is a point and
// the thousands separator a comma.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace script {

// General format with the given number of significant digits ("0.1",
// "1E20", "1.23456789012346E15", "Nan", "+Inf").
std::string FloatToStrPrec(double v, int precision);
// Picture format: '0' and '#' digits, '.', ',' thousands, "E+00" exponent,
// quoted literals, up to three ';'-separated sections.
std::string FormatFloatText(const std::string& fmt, double v);

struct FormatArg {
  enum Kind : uint8_t { Int, Int32, Real, Str, Char, Bool } kind;
  int64_t i = 0;
  double r = 0;
  std::string s;
};
// Format with %d %u %x %s %f %e %g %n and %%, index, '-', width and precision.
// Returns nothing and sets error on a bad format or argument.
std::optional<std::string> FormatText(const std::string& fmt, const std::vector<FormatArg>& args,
                                      std::string& error);

std::optional<int64_t> TextToInt(const std::string& s);
std::optional<double> TextToFloat(const std::string& s);

}  // namespace script
