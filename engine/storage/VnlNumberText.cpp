/*
 * Converts doubles to and from locale-free decimal text, rounds them, and spells integers as digit
 * words. Every fixed-notation result comes from Fixed, which uses std::to_chars with a point as
 * the decimal separator. VnlRoundTo builds on the short text of VnlFloatToShortStr. The two
 * parsers first narrow UTF-16 text to ASCII and then let std::from_chars read it.
 */
#include "engine/storage/VnlNumberText.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <system_error>

#include "engine/storage/QxSystem.h"
#include "engine/storage/QxText.h"

namespace {

// Fixed notation with the given decimals; never depends on the locale.
std::string Fixed(double x, int decimals) {
  // Decimals are kept within 0..1000 so the buffer stays bounded; when to_chars fails, the result
  // is empty text.
  decimals = std::clamp(decimals, 0, 1000);
  // The largest double has 309 integer digits.
  std::string buf(static_cast<size_t>(320 + decimals), '\0');
  auto r = std::to_chars(buf.data(), buf.data() + buf.size(), x, std::chars_format::fixed, decimals);
  if (r.ec != std::errc()) return {};
  buf.resize(static_cast<size_t>(r.ptr - buf.data()));
  return buf;
}

// Counts the integer digits of |x| by printing its truncated magnitude, so a sign never counts:
// -123.4 gives 3, and 0.5 gives 1 for "0".
int IntegerDigits(double x) {
  const double ip = std::trunc(std::fabs(x));
  return static_cast<int>(Fixed(ip, 0).size());
}

// Narrow text of an ASCII-only wide text; false for any other code unit.
bool ToAscii(const std::u16string& s, std::string& out) {
  out.clear();
  out.reserve(s.size());
  for (char16_t c : s) {
    if (c > 127) return false;
    out += static_cast<char>(c);
  }
  return true;
}

}  // namespace

// The limits are symmetric, so -2147483648 is never returned; NaN gives 0.
int32_t VnlRoundToInt(double x) {
  if (std::isnan(x)) return 0;
  if (x > 2147483647.0) return 2147483647;
  if (x < -2147483647.0) return -2147483647;
  return static_cast<int32_t>(std::nearbyint(x));  // default mode: ties to even
}

void VnlRoundTo(double& x, int n) {
  if (!std::isfinite(x)) return;
  if (n < 0) n = 0;
  std::string s = VnlFloatToShortStr(x);
  const size_t point = s.find('.');
  // A whole number, or one with at most n decimals, is left as it is. Otherwise the text is cut to
  // n + 1 decimals, and a last digit of 5 or more becomes 6, so Fixed rounds away from zero
  // without meeting a binary tie. For example, 2.675 with n 2 becomes "2.676" and then 2.68, while
  // 2.6749 is cut to "2.674" and stays 2.67.
  if (point == std::string::npos || s.size() - point - 1 <= static_cast<size_t>(n)) return;
  s.resize(point + 1 + static_cast<size_t>(n) + 1);
  if (s.back() >= '5') s.back() = '6';
  double v = 0;
  std::from_chars(s.data(), s.data() + s.size(), v);
  const std::string r = Fixed(v, n);
  std::from_chars(r.data(), r.data() + r.size(), x);
}

std::string VnlFloatToShortStr(double x) {
  if (!std::isfinite(x)) return std::isnan(x) ? "NAN" : (x > 0 ? "INF" : "-INF");
  if (x == std::trunc(x)) return Fixed(x, 0);
  const int digits = IntegerDigits(x);
  // Fifteen significant digits in all: 0.1 has one integer digit, gets 14 decimals and is trimmed
  // to "0.1". With 15 or more integer digits no point is printed, so the trim is skipped.
  const int decimals = digits >= 15 ? 0 : 15 - digits;
  std::string s = Fixed(x, decimals);
  // Only zeros after the point are dropped, so integer digits always stay.
  if (s.find('.') != std::string::npos)
    while (!s.empty() && s.back() == '0') s.pop_back();
  return s;
}

std::string VnlFloatToStrDec(double x, int n) {
  if (n < 0) return QxFloatToText(x);
  return Fixed(x, n);
}

void VnlFloatToPChar(double x, char* buf, int size) {
  if (!buf || size <= 0) return;
  const std::string s = Fixed(x, 15);
  // At most size - 1 characters are copied, so the terminator always fits; longer text is cut
  // without rounding.
  const size_t n = std::min(s.size(), static_cast<size_t>(size - 1));
  s.copy(buf, n);
  buf[n] = 0;
}

std::string VnlFormatNumber(int width, int decimals, char thousands, char decimalChar, char fill,
                            double x) {
  decimals = std::clamp(decimals, 0, 11);
  std::string s = Fixed(x, decimals);
  size_t pos = s.find('.');
  if (pos == std::string::npos) pos = s.size();
  if (decimals > 0 && pos < s.size()) s[pos] = decimalChar;
  if (thousands != 0) {
    // Groups of three to the left of the decimal position; a separator goes
    // in only after a digit, so none follows a minus sign.
    while (pos > 3) {
      // For -1234.5 with one decimal, pos goes from 5 to 2 and s[1] is '1', so a separator goes in
      // at index 2, giving "-1,234.5". Only later characters move, so the positions still to visit
      // stay valid.
      pos -= 3;
      if (s[pos - 1] >= '0' && s[pos - 1] <= '9') s.insert(pos, 1, thousands);
    }
  }
  // A text already longer than the width is never shortened.
  width = std::min(width, 80);
  if (width > 0 && s.size() < static_cast<size_t>(width))
    s.insert(0, static_cast<size_t>(width) - s.size(), fill);
  return s;
}

int VnlTryStrToInt64W(const std::u16string& s, int64_t& value) {
  std::string a;
  if (!ToAscii(s, a) || a.empty()) return -1;
  const char* first = a.data();
  // std::from_chars takes no leading plus, so one is skipped here; "+-5" and a lone "+" keep it
  // and fail. On failure, value is left untouched.
  if (*first == '+' && a.size() > 1 && a[1] != '-') ++first;
  int64_t v = 0;
  auto r = std::from_chars(first, a.data() + a.size(), v);
  if (r.ec != std::errc() || r.ptr != a.data() + a.size()) return -1;
  value = v;
  return 0;
}

int VnlTryStrToFloatW(const std::u16string& s, double& value) {
  std::string a;
  if (!ToAscii(s, a) || a.empty()) return -1;
  const char* first = a.data();
  if (*first == '+' && a.size() > 1 && a[1] != '-') ++first;
  double v = 0;
  // Infinity and NaN text parse, but the isfinite check rejects them; an out-of-range magnitude
  // sets ec.
  auto r = std::from_chars(first, a.data() + a.size(), v, std::chars_format::general);
  if (r.ec != std::errc() || r.ptr != a.data() + a.size() || !std::isfinite(v)) return -1;
  value = v;
  return 0;
}

std::string VnlSpellDigits(int64_t n) {
  static const char* const kWords[] = {"zero", "one", "two",   "three", "four",
                                       "five", "six", "seven", "eight", "nine"};
  // The magnitude as unsigned, so that the most negative value has one too.
  const uint64_t mag = n < 0 ? 0 - static_cast<uint64_t>(n) : static_cast<uint64_t>(n);
  const std::string digits = std::to_string(mag);
  std::string out;
  for (char d : digits) {
    if (!out.empty()) out += '*';
    out += kWords[d - '0'];
  }
  return out;
}

// Integer division: 250 gives 2, while 50 or any negative total gives 1.
int VnlProgressStep(int total) { return std::max(total / 100, 1); }

std::string VnlRandomLowerString(int n) {
  return QxRandomLowerName(n, n);
}
