/*
 * Converts doubles to text and text to numbers for the script library. A value is first expanded
 * by ToDec into a string of decimal digits with a point position. RoundDigits then cuts it to the
 * wanted number of digits, and Fixed or the exponent builders lay the digits out. FloatToStrPrec
 * gives general format, FormatFloatText runs picture patterns, split into sections, through
 * ApplyPicture, and FormatText walks a printf-like string, taking its arguments in order or by
 * index. TextToInt and TextToFloat parse whole strings and fail on any leftover character.
 */
#include "platform/script/ScriptFormat.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace script {

namespace {

// A finite value as decimal digits: v = 0.d1d2d3... * 10^pt (digits without
// leading zeros; empty digits mean zero).
struct Dec {
  bool neg = false;
  std::string d;
  int pt = 0;
};

// The digits of a value, correctly rounded to the given number of
// significant digits (25 is exact enough to round any double once more).
Dec ToDec(double v, int digits = 25) {
  Dec r;
  // -0.0 gets no sign: neg is set only for a non-zero value whose sign bit is set.
  r.neg = std::signbit(v) && v != 0;
  if (v == 0) return r;
  char buf[64];
  // A precision of digits-1 after the point yields exactly `digits` significant digits; for 0.05
  // and 25 digits the text is 5.000…e-02.
  std::snprintf(buf, sizeof buf, "%.*e", digits - 1, std::fabs(v));
  const char* p = buf;
  // Only digit characters are copied, so whatever decimal separator the locale prints is skipped.
  for (; *p && *p != 'e'; ++p)
    if (*p >= '0' && *p <= '9') r.d += *p;
  int e = std::atoi(p + 1);
  // The exponent counts from a digit before the point, while pt counts from before the first
  // digit, hence the +1: for 0.05, e is -2 and pt is -1, i.e. 0.5 × 10^-1.
  r.pt = e + 1;
  return r;
}

// Drops trailing zeros; an all-zero result becomes the single zero form with pt 0.
void Trim0(Dec& x) {
  while (!x.d.empty() && x.d.back() == '0') x.d.pop_back();
  if (x.d.empty()) x.pt = 0;
}

// Keeps k digits, rounding half away from zero.
void RoundDigits(Dec& x, int k) {
  if (x.d.empty()) return;
  // A negative count means the value lies below half a unit of the last kept place, so nothing is
  // kept and the value is zero.
  if (k < 0) {
    x.d.clear();
    return;
  }
  // No digit lies beyond k, so the value is exact; it is left as is, trailing zeros included.
  if (k >= static_cast<int>(x.d.size())) return;
  // Only the first dropped digit decides; a 5 there rounds up whatever follows it.
  bool up = x.d[k] >= '5';
  x.d.resize(k);
  if (up) {
    int i = k - 1;
    for (; i >= 0; --i) {
      if (x.d[i] == '9') x.d[i] = '0';
      else {
        ++x.d[i];
        break;
      }
    }
    // The carry ran through kept digits that were all 9s. For example "995" with pt 1 (9.95) and k
    // 2 becomes "00", then "100" with pt 2; the extra digit is dropped so that k digits remain,
    // and Trim0 leaves "1", i.e. 10. With k 0 (0.6 kept to no digits) the lone '1' stays and pt
    // becomes 1.
    if (i < 0) {
      x.d.insert(x.d.begin(), '1');
      x.pt += 1;
      if (k > 0) x.d.pop_back();
    }
  }
  Trim0(x);
}

// Fixed notation with exactly `decimals` places (x already rounded).
std::string Fixed(const Dec& x, int decimals, bool thousands) {
  // The integer part takes the first pt digits and pads with zeros when the digits end early (d
  // "12" with pt 4 gives "1200"); a value below 1 gets "0".
  std::string ip, fp;
  if (x.pt <= 0) ip = "0";
  else
    for (int i = 0; i < x.pt; ++i) ip += i < static_cast<int>(x.d.size()) ? x.d[i] : '0';
  for (int i = 0; i < decimals; ++i) {
    // Fraction digit i sits at position pt+i; positions before the first digit (negative pt) or
    // after the last one are zeros, so d "5" with pt -1 and 3 decimals gives "050".
    int idx = x.pt + i;
    fp += idx >= 0 && idx < static_cast<int>(x.d.size()) ? x.d[idx] : '0';
  }
  if (thousands) {
    std::string t;
    int n = static_cast<int>(ip.size());
    for (int i = 0; i < n; ++i) {
      // A comma goes before every digit that has a multiple of three digits after it: "1234567"
      // becomes "1,234,567".
      if (i > 0 && (n - i) % 3 == 0) t += ',';
      t += ip[i];
    }
    ip = t;
  }
  return decimals > 0 ? ip + "." + fp : ip;
}

std::string Special(double v) {
  // Non-finite values print as these words in every formatter.
  if (std::isnan(v)) return "Nan";
  return v > 0 ? "+Inf" : "-Inf";
}

// Zero-pads |e| to minDigits; plus only decides whether a non-negative exponent gets '+'.
// ExpText(-5, 3, true) is "-005" and ExpText(20, 1, false) is "20".
std::string ExpText(int e, int minDigits, bool plus) {
  std::string s = std::to_string(std::abs(e));
  while (static_cast<int>(s.size()) < minDigits) s = "0" + s;
  if (e < 0) return "-" + s;
  return plus ? "+" + s : s;
}

std::string FixedDec(double v, int decimals, bool thousands) {
  Dec x = ToDec(v, 20);  // Format's fixed forms show up to 20 digits
  // Keeping pt+decimals digits rounds at the last decimal place: 3.14159 has pt 1, so with 2
  // decimals three digits "314" stay, giving 3.14.
  RoundDigits(x, x.pt + decimals);
  std::string s = Fixed(x, decimals, thousands);
  // The sign is shown only when some digit survived rounding, so -0.001 with 2 decimals is "0.00".
  return (x.neg && !x.d.empty() ? "-" : "") + s;
}

std::string Scientific(double v, int precision, int minExp) {
  Dec x = ToDec(v);
  // At least one mantissa digit is always printed.
  if (precision < 1) precision = 1;
  RoundDigits(x, precision);
  std::string digits = x.d;
  // Rounding trimmed the trailing zeros, so they are put back to show exactly precision digits:
  // 1.5 with 17 gives "1.5000000000000000".
  digits.resize(precision, '0');
  // Zero has exponent 0 and an all-zero mantissa.
  int e = x.d.empty() ? 0 : x.pt - 1;
  std::string s = (x.neg && !x.d.empty()) ? "-" : "";
  s += digits.substr(0, 1);
  if (precision > 1) s += "." + digits.substr(1);
  return s + "E" + ExpText(e, minExp, true);
}

}  // namespace

std::string FloatToStrPrec(double v, int precision) {
  if (!std::isfinite(v)) return Special(v);
  Dec x = ToDec(v);
  RoundDigits(x, precision);
  // Zero, -0.0 included, prints as "0".
  if (x.d.empty()) return "0";
  int e = x.pt - 1;
  std::string sign = x.neg ? "-" : "";
  // Exponent form is used when the integer part needs more than precision digits or the value is
  // below 1e-5. With 15 digits, 1e20 gives "1E20" and 0.000001 gives "1E-6", while 0.00001 stays
  // "0.00001".
  if (e >= precision || e < -5) {
    std::string s = sign + x.d.substr(0, 1);
    if (x.d.size() > 1) s += "." + x.d.substr(1);
    return s + "E" + ExpText(e, 1, false);
  }
  // There are as many decimals as digits right of the point, and none for whole numbers: d "12345"
  // with pt 2 gives 3 decimals, "123.45".
  int dec = std::max(0, static_cast<int>(x.d.size()) - x.pt);
  return sign + Fixed(x, dec, false);
}

namespace {
// Formats v with one picture section. The first loop splits the pattern into prefix literal,
// number pattern and suffix literal, counting the placeholders. The rest rounds the value from its
// first 17 significant digits and lays it out in fixed or exponent form. withSign decides whether
// a negative value gets a leading '-'.
std::string ApplyPicture(const std::string& pic, double v, bool withSign) {
  // Split into prefix literals, number pattern and suffix literals.
  std::string lits[2];
  // before0 counts the '0's before the point (required integer digits), decimals counts every
  // placeholder after it, and required is the position of the last '0' after it, so "0.0#0#" gives
  // 1, 4 and 3.
  int before0 = 0, decimals = 0, required = 0, expDigits = 0;
  bool thousands = false, point = false, sci = false, expPlus = false;
  int part = 0;  // 0 prefix, 1 number, 2 suffix
  for (size_t i = 0; i < pic.size(); ++i) {
    char c = pic[i];
    if (c == '"' || c == '\'') {
      size_t j = pic.find(c, i + 1);
      if (j == std::string::npos) j = pic.size();
      // Quoted text before any placeholder is prefix and anything later is suffix; a quote right
      // after placeholders ends the number pattern.
      lits[part >= 1 ? 1 : 0] += pic.substr(i + 1, j - i - 1);
      if (part == 1) part = 2;
      i = j;
      continue;
    }
    if (part < 2 && (c == '0' || c == '#')) {
      part = 1;
      if (point) {
        ++decimals;
        if (c == '0') required = decimals;
      } else if (c == '0' || before0 > 0) {
        // A '#' before the point only marks the start of the number and adds no required digit.
        if (c == '0') ++before0;
      }
      continue;
    }
    if (part < 2 && c == '.') {
      part = 1;
      point = true;
      continue;
    }
    if (part < 2 && c == ',') {
      thousands = true;
      continue;
    }
    // An exponent needs placeholders before it and an explicit sign; otherwise the 'E' is taken as
    // literal text.
    if (part == 1 && (c == 'E' || c == 'e') && i + 1 < pic.size() && (pic[i + 1] == '+' || pic[i + 1] == '-')) {
      sci = true;
      expPlus = pic[i + 1] == '+';
      i += 2;
      while (i < pic.size() && pic[i] == '0') {
        ++expDigits;
        ++i;
      }
      // Steps back one so that the loop's own increment lands on the first character after the
      // exponent zeros.
      --i;
      part = 2;
      continue;
    }
    // Once placeholders have begun, any other character ends the number; it and all that follows
    // go to the suffix.
    if (part == 1) part = 2;
    lits[part == 2 ? 1 : 0] += c;
  }
  std::string num;
  bool neg = false;
  // Pictures work from the value's first 17 significant digits.
  auto digits17 = [](double d) {
    Dec x = ToDec(d);
    RoundDigits(x, 17);
    return x;
  };
  if (sci) {
    Dec x = digits17(v);
    int digitsBefore = std::max(1, before0);
    RoundDigits(x, digitsBefore + decimals);
    // The exponent is chosen so that digitsBefore digits stand left of the point. "00.0E+0" with
    // 12345 keeps 3 digits "123" with pt 5, so e is 3 and the mantissa "12.3" gives "12.3E+3".
    int e = x.d.empty() ? 0 : x.pt - digitsBefore;
    Dec m = x;
    m.pt = digitsBefore;
    neg = x.neg && !x.d.empty();
    std::string f = Fixed(m, decimals, false);
    // Optional trailing decimals are dropped when they are zeros, as in the fixed branch.
    if (decimals > required) {
      size_t dot = f.find('.');
      size_t keep = dot + 1 + required;
      while (f.size() > keep && f.back() == '0') f.pop_back();
      if (f.back() == '.') f.pop_back();
    }
    // The sign is written here, so the zero-padded digits use |e|: e -4 with "E+00" gives "E-04".
    num = f + "E" + (e < 0 ? "-" : (expPlus ? "+" : "")) + ExpText(std::abs(e), expDigits, false);
  } else {
    Dec x = digits17(v);
    // Rounds at the last decimal placeholder; a picture without decimals rounds to a whole number.
    RoundDigits(x, x.pt + decimals);
    neg = v < 0;  // a negative value keeps its sign even when it rounds to zero
    std::string f = Fixed(x, decimals, thousands);
    // Optional decimals are dropped when zero, except for a value that is
    // not zero but rounds to zero: it keeps them ("0.00" for 0.0001).
    if (decimals > required && (x.d.size() > 0 || v == 0)) {
      size_t dot = f.find('.');
      size_t keep = dot + 1 + required;
      while (f.size() > keep && f.back() == '0') f.pop_back();
      if (f.back() == '.') f.pop_back();
    }
    // Leading zeros up to the required integer digits; none when no '0'.
    size_t dot = f.find('.');
    std::string ip = f.substr(0, dot == std::string::npos ? f.size() : dot);
    std::string rest = dot == std::string::npos ? "" : f.substr(dot);
    std::string digitsOnly;
    for (char c : ip)
      if (c != ',') digitsOnly += c;
    // When the pattern demands no integer digit, a lone zero integer part vanishes: "#.##" with
    // 0.5 gives ".5".
    if (digitsOnly == "0" && before0 == 0) ip.clear();
    else if (static_cast<int>(digitsOnly.size()) < before0) {
      // Missing required digits are padded with zeros and regrouped when thousands is set: "0000"
      // with 12 gives "0012", and "#,0000" gives "0,012".
      std::string pad(before0 - digitsOnly.size(), '0');
      if (thousands) {
        std::string all = pad + digitsOnly, t;
        int n = static_cast<int>(all.size());
        for (int i = 0; i < n; ++i) {
          if (i > 0 && (n - i) % 3 == 0) t += ',';
          t += all[i];
        }
        ip = t;
      } else ip = pad + ip;
    }
    num = ip + rest;
  }
  // The minus sign goes before the prefix literal.
  return (withSign && neg ? "-" : "") + lits[0] + num + lits[1];
}
}  // namespace

std::string FormatFloatText(const std::string& fmt, double v) {
  if (!std::isfinite(v)) return Special(v);
  // An empty picture, or a magnitude of 1e18 or more, falls back to general format with 15 digits.
  if (fmt.empty() || std::fabs(v) >= 1e18) return FloatToStrPrec(v, 15);
  std::vector<std::string> sec;
  std::string cur;
  char quote = 0;
  for (char c : fmt) {
    // Quote state is tracked so that a ';' inside quotes stays in its section; the quote
    // characters are kept for ApplyPicture.
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') quote = c;
    else if (c == ';') {
      sec.push_back(cur);
      cur.clear();
      continue;
    }
    cur += c;
  }
  sec.push_back(cur);
  // A non-empty second section formats the magnitude; the result has no '-' unless the section
  // writes one.
  if (v < 0 && sec.size() >= 2 && !sec[1].empty()) {
    std::string s = ApplyPicture(sec[1], -v, false);
    return s;
  }
  if (sec.size() >= 3 && !sec[2].empty()) {
    // Zero section: the value rounds to zero in the first section's picture.
    std::string s = ApplyPicture(sec[0], v, true);
    // Zero means no digit 1-9 appears in the first section's output: "0.00" with 0.004 gives
    // "0.00", so the third section is used instead.
    bool zero = true;
    for (char c : s)
      if (c >= '1' && c <= '9') zero = false;
    if (zero) return ApplyPicture(sec[2], 0.0, false);
    return s;
  }
  return ApplyPicture(sec[0], v, true);
}

// Copies plain characters of fmt; each '%' spec is parsed, checked against the kind of its
// argument, formatted and padded to its width. Arguments are taken in order starting at argi,
// which an index spec moves. On any error, error is set and no string is returned.
std::optional<std::string> FormatText(const std::string& fmt, const std::vector<FormatArg>& args,
                                      std::string& error) {
  std::string out;
  size_t argi = 0;
  for (size_t i = 0; i < fmt.size(); ++i) {
    char c = fmt[i];
    if (c != '%') {
      out += c;
      continue;
    }
    // A lone '%' at the end of fmt is an error.
    if (++i >= fmt.size()) {
      error = "Invalid format string";
      return std::nullopt;
    }
    if (fmt[i] == '%') {
      out += '%';
      continue;
    }
    // [index:][-][width][.prec]type
    size_t start = i;
    // Reads decimal digits at i, capped at 10000 so that a large width or precision cannot
    // overflow int; returns whether any digit was seen.
    auto readNum = [&](int& v) {
      bool any = false;
      v = 0;
      while (i < fmt.size() && fmt[i] >= '0' && fmt[i] <= '9') {
        v = v * 10 + (fmt[i] - '0');
        if (v > 10000) v = 10000;
        ++i;
        any = true;
      }
      return any;
    };
    int n;
    // A number followed by ':' is an argument index, and later specs continue from the next
    // argument, so "%1:s %s" uses arguments 1 and 2. Otherwise i goes back so the digits are read
    // again as width.
    if (readNum(n) && i < fmt.size() && fmt[i] == ':') {
      argi = n;
      ++i;
    } else {
      i = start;
    }
    bool left = false;
    if (i < fmt.size() && fmt[i] == '-') {
      left = true;
      ++i;
    }
    int width = 0, prec = -1;
    if (i < fmt.size() && fmt[i] == '*') {
      error = "Invalid format string";
      return std::nullopt;
    }
    readNum(width);
    if (i < fmt.size() && fmt[i] == '.') {
      ++i;
      readNum(prec);
    }
    if (i >= fmt.size()) {
      error = "Invalid format string";
      return std::nullopt;
    }
    // Setting the ASCII case bit makes type letters case-insensitive, so 'D' reads as 'd'.
    char t = static_cast<char>(fmt[i] | 0x20);
    if (argi >= args.size()) {
      error = "Format argument missing";
      return std::nullopt;
    }
    const FormatArg& a = args[argi++];
    bool isInt = a.kind == FormatArg::Int || a.kind == FormatArg::Int32;
    std::string s;
    switch (t) {
      case 'd':
      case 'u': {
        if (!isInt) goto bad;
        int64_t v = a.i;
        // %u on a 32-bit argument reads it as unsigned, so -1 prints 4294967295.
        if (t == 'u' && a.kind == FormatArg::Int32) v = static_cast<uint32_t>(v);
        // The magnitude is computed without negating v directly, which would overflow for the
        // smallest int64.
        uint64_t magnitude = v < 0 ? static_cast<uint64_t>(-(v + 1)) + 1 : static_cast<uint64_t>(v);
        std::string digits = std::to_string(magnitude);
        // Precision is a minimum digit count, zero-padded after the sign: "%.5d" of -42 is
        // "-00042".
        if (prec > 0 && static_cast<int>(digits.size()) < prec) digits = std::string(prec - digits.size(), '0') + digits;
        s = (v < 0 ? "-" : "") + digits;
        break;
      }
      case 'x': {
        if (!isInt) goto bad;
        // 32-bit arguments are masked to 32 bits, so -1 prints "FFFFFFFF"; hex digits are upper
        // case.
        uint64_t v = a.kind == FormatArg::Int32 ? static_cast<uint32_t>(a.i) : static_cast<uint64_t>(a.i);
        char buf[32];
        std::snprintf(buf, sizeof buf, "%llX", static_cast<unsigned long long>(v));
        s = buf;
        if (prec > 0 && static_cast<int>(s.size()) < prec) s = std::string(prec - s.size(), '0') + s;
        break;
      }
      case 's':
        if (a.kind == FormatArg::Str || a.kind == FormatArg::Char) s = a.s;
        else goto bad;
        // For strings, precision is a maximum length.
        if (prec >= 0 && static_cast<int>(s.size()) > prec) s.resize(prec);
        break;
      case 'f':
      case 'n':
      case 'e':
      case 'g': {
        if (a.kind != FormatArg::Real) goto bad;
        if (!std::isfinite(a.r)) {
          s = Special(a.r);
          break;
        }
        // Defaults are 2 decimals for f and n (n adds thousands separators), and 17 significant
        // digits for e (with a 3-digit exponent) and for g.
        if (t == 'f') s = FixedDec(a.r, prec < 0 ? 2 : prec, false);
        else if (t == 'n') s = FixedDec(a.r, prec < 0 ? 2 : prec, true);
        else if (t == 'e') s = Scientific(a.r, prec < 0 ? 17 : prec, 3);
        else s = FloatToStrPrec(a.r, prec < 0 ? 17 : prec);
        break;
      }
      default:
        error = "Invalid format string";
        return std::nullopt;
    }
    // Width pads with spaces, on the right when '-' was given, and never truncates.
    if (static_cast<int>(s.size()) < width) {
      std::string pad(width - s.size(), ' ');
      s = left ? s + pad : pad + s;
    }
    out += s;
    continue;
  // An argument whose kind does not fit its type letter ends here.
  bad:
    error = "Invalid argument index in format \"" + fmt + "\"";
    return std::nullopt;
  }
  return out;
}

// Parses a whole string as an integer: leading spaces and tabs, an optional sign, then decimal
// digits, or hex digits after '$' or "0x". Anything left over, trailing blanks included, fails.
std::optional<int64_t> TextToInt(const std::string& s) {
  size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
  bool neg = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
    neg = s[i] == '-';
    ++i;
  }
  int base = 10;
  if (i < s.size() && s[i] == '$') {
    base = 16;
    ++i;
  } else if (i + 1 < s.size() && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
    base = 16;
    i += 2;
  }
  if (i >= s.size()) return std::nullopt;
  uint64_t v = 0;
  // from_chars into an unsigned value accepts no sign of its own, so a second sign fails; it also
  // fails on values that need more than 64 bits.
  auto r = std::from_chars(s.data() + i, s.data() + s.size(), v, base);
  if (r.ec != std::errc() || r.ptr != s.data() + s.size()) return std::nullopt;
  if (base == 10) {
    // Decimal text must fit int64; "-9223372036854775808" is allowed, one more than the positive
    // limit.
    if (neg ? v > 9223372036854775808ULL : v > 9223372036854775807ULL) return std::nullopt;
  }
  int64_t out = static_cast<int64_t>(v);
  // Negation is done in unsigned arithmetic, so the smallest int64 comes out without overflow; a
  // hex value above the int64 maximum comes back negative through the cast, e.g.
  // "$FFFFFFFFFFFFFFFF" gives -1.
  return neg ? static_cast<int64_t>(0 - v) : out;
}

// Accepts surrounding spaces and tabs and one leading '+', then needs the rest to be one complete
// number with a point as decimal separator; from_chars does not consult the locale.
std::optional<double> TextToFloat(const std::string& s) {
  size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
  size_t e = s.size();
  while (e > i && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
  if (i < e && s[i] == '+') ++i;
  if (i >= e) return std::nullopt;
  double v = 0;
  // The general format accepts both fixed and exponent forms; from_chars reports an error for
  // values beyond the range of double.
  auto r = std::from_chars(s.data() + i, s.data() + e, v, std::chars_format::general);
  if (r.ec != std::errc() || r.ptr != s.data() + e) return std::nullopt;
  return v;
}

}  // namespace script
