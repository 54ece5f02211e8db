/*
 * Reads names, quoted text, numbers and paths out of engine-language text, with every 1-based
 * position advanced in place past what was read. VnlNextTokenW sorts one token into a kind with
 * these readers, and VnlReplaceIdentifier walks a whole text token by token through it. Number
 * texts are sorted by their separators into time stamp, date, time or plain number, then parsed
 * into a variant or into a real or integer pair. Link conditions are written as " T[c]= U[d]" by
 * one routine and read back by another that relies on that exact layout.
 */
#include "engine/language/VnlScanRoutines.h"

#include "engine/storage/VnlCollation.h"
#include "engine/storage/VnlDateTime.h"
#include "engine/storage/VnlNumberText.h"
#include "engine/storage/VnlVariant.h"

namespace {

// Maps a 1-based position to the string index without a bounds check, so callers test pos against
// the size first.
char16_t At(const std::u16string& t, int pos) { return t[static_cast<size_t>(pos - 1)]; }

bool IsIdent(char16_t c) { return VnlIsIdentCharW(c); }

// Characters at 256 or above never count as letters; only the Latin-1 range goes to VnlIsLetter.
bool IsLetterW(char16_t c) { return c < 256 && VnlIsLetter(static_cast<char>(c)); }

bool IsDigitW(char16_t c) { return c >= u'0' && c <= u'9'; }

// Dot, colon and underscore are part of a number run so dates, times and time stamps scan as one
// text; ClassifyNumber tells them apart later.
bool IsNumberChar(char16_t c) { return IsDigitW(c) || c == u'.' || c == u':' || c == u'_'; }

template <class S>
void SkipBlanksT(const S& text, int& pos) {
  // The lower bound leaves a zero or negative pos untouched instead of reading before the text.
  while (pos >= 1 && pos <= static_cast<int>(text.size()) &&
         (text[static_cast<size_t>(pos - 1)] == ' ' || text[static_cast<size_t>(pos - 1)] == '\t'))
    ++pos;
}

uint16_t ScanDigitsT(const std::string& text, int& pos) {
  uint16_t value = 0;
  while (pos >= 1 && pos <= static_cast<int>(text.size())) {
    const char c = text[static_cast<size_t>(pos - 1)];
    if (c < '0' || c > '9') break;
    // The largest value still multiplied is 6499, so 6499*10+9 = 64999 fits in 16 bits; for
    // "70001" the value is 7000 after four digits and the last digit is consumed without changing
    // it.
    if (value < 6500) value = static_cast<uint16_t>(value * 10 + (c - '0'));
    ++pos;
  }
  return value;
}

// Drops characters from the end of a scanned run that are no identifier characters.
void DropTrailingNonIdent(std::u16string& s) {
  while (!s.empty() && !IsIdent(s.back())) s.pop_back();
}

char16_t UpLatin1(char16_t c) { return VnlUpCaseLatin1W(c); }

// Lengths must match, then each pair is compared after Latin-1 upper-casing, so "Name" equals
// "NAME".
bool SameNameW(const std::u16string& a, const std::u16string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (UpLatin1(a[i]) != UpLatin1(b[i])) return false;
  return true;
}

int Count(const std::u16string& t, char16_t c) {
  int n = 0;
  for (char16_t x : t)
    if (x == c) ++n;
  return n;
}

std::string ToAnsi(const std::u16string& t) {
  std::string s;
  s.reserve(t.size());
  // Characters above 255 become '?' in the narrow copy.
  for (char16_t c : t) s.push_back(c < 256 ? static_cast<char>(c) : '?');
  return s;
}

}  // namespace

void VnlSkipBlanks(const std::string& text, int& pos) { SkipBlanksT(text, pos); }
void VnlSkipBlanksStr(const std::string& text, int& pos) { SkipBlanksT(text, pos); }
void VnlSkipBlanksW(const std::u16string& text, int& pos) { SkipBlanksT(text, pos); }

uint16_t VnlScanDigits(const std::string& text, int& pos) { return ScanDigitsT(text, pos); }
uint16_t VnlScanDigitsStr(const std::string& text, int& pos) { return ScanDigitsT(text, pos); }

// Skips blanks first; when no identifier character follows, the result is empty and pos stays on
// that character.
std::u16string VnlScanIdentifierW(const std::u16string& text, int& pos) {
  VnlSkipBlanksW(text, pos);
  const int start = pos;
  while (pos <= static_cast<int>(text.size()) && IsIdent(At(text, pos))) ++pos;
  return text.substr(static_cast<size_t>(start - 1), static_cast<size_t>(pos - start));
}

// Trailing characters that are no identifier characters are cut from the result, but pos stays
// behind them, so they count as read.
std::u16string VnlScanIdentCharsW(const std::u16string& text, char16_t extra, int& pos) {
  const int start = pos;
  while (pos <= static_cast<int>(text.size()) && (IsIdent(At(text, pos)) || At(text, pos) == extra)) ++pos;
  std::u16string s = text.substr(static_cast<size_t>(start - 1), static_cast<size_t>(pos - start));
  DropTrailingNonIdent(s);
  return s;
}

std::u16string VnlScanNameW(const std::u16string& text, char16_t extra, int& pos) {
  VnlSkipBlanksW(text, pos);
  const int len = static_cast<int>(text.size());
  if (pos > len) return {};
  const char16_t c = At(text, pos);
  // For quoted names the text between the quotes is returned and pos is left on the closing quote,
  // or one past the end when it is missing.
  if (c == u'\'' || c == u'"') {
    ++pos;
    const int start = pos;
    while (pos <= len && At(text, pos) != c) ++pos;  // the closing quote stays unread
    return text.substr(static_cast<size_t>(start - 1), static_cast<size_t>(pos - start));
  }
  const int start = pos;
  while (pos <= len && (IsIdent(At(text, pos)) || At(text, pos) == u'.' || At(text, pos) == extra)) ++pos;
  std::u16string s = text.substr(static_cast<size_t>(start - 1), static_cast<size_t>(pos - start));
  DropTrailingNonIdent(s);
  return s;
}

std::string VnlScanNameShort(const std::string& text, int& pos) {
  std::u16string wide(text.begin(), text.end());
  // Going through unsigned char keeps bytes 0x80..0xFF as the matching Latin-1 code points rather
  // than negative values.
  for (size_t i = 0; i < text.size(); ++i) wide[i] = static_cast<unsigned char>(text[i]);
  std::u16string name = VnlScanNameW(wide, u'.', pos);
  std::string s = ToAnsi(name);
  if (s.size() > 255) s.resize(255);
  return s;
}

// Accepts drive colons, backslashes and dots along with identifier characters, with no trimming at
// the end.
std::u16string VnlScanPathW(const std::u16string& text, int& pos) {
  VnlSkipBlanksW(text, pos);
  const int start = pos;
  while (pos <= static_cast<int>(text.size())) {
    const char16_t c = At(text, pos);
    if (!(IsIdent(c) || c == u':' || c == u'\\' || c == u'.')) break;
    ++pos;
  }
  return text.substr(static_cast<size_t>(start - 1), static_cast<size_t>(pos - start));
}

std::u16string VnlScanNumberText(const std::u16string& text, int& pos) {
  const int start = pos;
  while (pos <= static_cast<int>(text.size()) && IsNumberChar(At(text, pos))) ++pos;
  std::u16string s = text.substr(static_cast<size_t>(start - 1), static_cast<size_t>(pos - start));
  // A trailing dot is handed back, so "12." yields "12" with pos on the dot, which the next token
  // read returns as punctuation.
  if (!s.empty() && s.back() == u'.') {
    s.pop_back();
    --pos;
  }
  return s;
}

int VnlNextTokenW(const std::u16string& text, int& pos, std::u16string& value) {
  VnlSkipBlanksW(text, pos);
  const int len = static_cast<int>(text.size());
  value.clear();
  if (pos > len) return 0;
  const char16_t c = At(text, pos);
  switch (c) {
    // Each of these single characters is a token of its own, kind 1.
    case u'!': case u'$': case u'+': case u',': case u'-': case u'.': case u':': case u';': case u'?':
      value = c;
      ++pos;
      return 1;
    // Kind 3 leaves pos on the closing quote; the caller has to step over it.
    case u'\'': case u'"': {
      ++pos;
      const int start = pos;
      while (pos <= len && At(text, pos) != c) ++pos;
      value = text.substr(static_cast<size_t>(start - 1), static_cast<size_t>(pos - start));
      return 3;
    }
    default:
      break;
  }
  // A name starts with a letter after Latin-1 upper-casing and goes on over any identifier
  // characters.
  if (IsLetterW(UpLatin1(c))) {
    const int start = pos;
    while (pos <= len && IsIdent(At(text, pos))) ++pos;
    value = text.substr(static_cast<size_t>(start - 1), static_cast<size_t>(pos - start));
    return 2;
  }
  if (IsDigitW(c)) {
    value = VnlScanNumberText(text, pos);
    return 4;
  }
  // Any other character is consumed and returned with kind 0, so kind 0 with an empty value marks
  // the end.
  value = c;
  ++pos;
  return 0;
}

// Copies the text token by token, each with its leading blanks; for a matching name the blanks are
// kept and newText replaces only the name, so "a + A1" with "a1" and "x" gives "a + x".
std::u16string VnlReplaceIdentifier(const std::u16string& text, const std::u16string& oldName,
                                    const std::u16string& newText) {
  std::u16string out;
  const int len = static_cast<int>(text.size());
  int pos = 1;
  while (pos <= len) {
    const int from = pos;
    int tokenStart = pos;
    VnlSkipBlanksW(text, tokenStart);
    std::u16string value;
    const int kind = VnlNextTokenW(text, pos, value);
    // Without this step the closing quote would start the next token and open a new string.
    if (kind == 3 && pos <= len) ++pos;  // copy the closing quote with its string
    if (kind == 2 && SameNameW(value, oldName)) {
      out.append(text, static_cast<size_t>(from - 1), static_cast<size_t>(tokenStart - from));
      out.append(newText);
    } else {
      out.append(text, static_cast<size_t>(from - 1), static_cast<size_t>(pos - from));
    }
    if (pos == from) break;
  }
  return out;
}

// Letters are ASCII plus the seven listed Latin-1 code points; later characters may also be
// digits, underscore or hyphen.
bool VnlIsValidIdentifier(const std::u16string& name) {
  if (name.empty() || name.size() > 40) return false;
  auto isLetter = [](char16_t c) {
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || c == 0xC4 || c == 0xD6 || c == 0xDC ||
           c == 0xDF || c == 0xE4 || c == 0xF6 || c == 0xFC;
  };
  if (!isLetter(name[0])) return false;
  for (size_t i = 1; i < name.size(); ++i) {
    const char16_t c = name[i];
    if (!(isLetter(c) || IsDigitW(c) || c == u'_' || c == u'-')) return false;
  }
  return true;
}

namespace {

// Classifies a number text: 1 time stamp, 2 date, 3 time, 4 plain number; or a negated error.
int ClassifyNumber(const std::u16string& text) {
  // The order of tests decides: any underscore makes a time stamp, exactly two dots a date
  // ("1.2.3"), a colon a time ("12:30"), three or more dots error -41, else a plain number
  // ("1.5").
  const int dots = Count(text, u'.');
  if (Count(text, u'_') > 0) return 1;
  if (dots == 2) return 2;
  if (Count(text, u':') > 0) return 3;
  if (dots > 1) return -41;
  return 4;
}

}  // namespace

// Returns 0 on success, -158 when a date or time text does not parse, -46 when a plain number is
// neither integer nor float, -41 for a bad shape.
int VnlParseNumberValue(const std::u16string& text, TVnlVariant& value) {
  const std::string ansi = ToAnsi(text);
  switch (ClassifyNumber(text)) {
    case 1: {
      TVnlTimeStamp ts{};
      if (VnlParseTimeStamp(ansi, ts) != 0) return -158;
      value.SetDateTime(ts);
      return 0;
    }
    case 2: {
      int32_t date = 0;
      if (VnlStrToDate(ansi, date) != 0) return -158;
      // The parsed date is turned into a day number before it is stored.
      value.SetDate(VnlDateToDayNumber(date));
      return 0;
    }
    case 3: {
      int64_t t = 0;
      if (VnlStrToTime100ns(ansi, t) != 0) return -158;
      value.SetTime(t);
      return 0;
    }
    case 4: {
      int64_t i = 0;
      // Integer is tried before float, so "12" becomes an Integer and "1.5" a Real.
      if (VnlTryStrToInt64W(text, i) == 0) {
        value.SetInteger(i);
        return 0;
      }
      double d = 0;
      if (VnlTryStrToFloatW(text, d) == 0) {
        value.SetFloat(false, kVnlKindReal, d);
        return 0;
      }
      return -46;
    }
    default:
      return -41;
  }
}

// Returns 1 when intValue holds the result (integers, dates), 0 when realValue holds it (reals,
// time stamps and times as days), or a negative error.
int VnlParseNumberText(const std::u16string& text, double& realValue, int64_t& intValue) {
  const std::string ansi = ToAnsi(text);
  switch (ClassifyNumber(text)) {
    case 1: {
      TVnlTimeStamp ts{};
      if (VnlParseTimeStamp(ansi, ts) != 0) return -158;
      realValue = VnlTimeStampToDays(ts);
      return 0;
    }
    case 2: {
      int32_t date = 0;
      if (VnlStrToDate(ansi, date) != 0) return -158;
      intValue = VnlDateToDayNumber(date);
      return 1;
    }
    case 3: {
      int64_t t = 0;
      if (VnlStrToTime100ns(ansi, t) != 0) return -158;
      // 24*3600*10^7 = 864000000000 ticks of 100 ns make one day, so 12:00 (432000000000 ticks)
      // gives 0.5.
      realValue = static_cast<double>(t) / 864000000000.0;
      return 0;
    }
    case 4:
      if (VnlTryStrToInt64W(text, intValue) == 0) return 1;
      if (VnlTryStrToFloatW(text, realValue) == 0) return 0;
      return -46;
    default:
      return -41;
  }
}

std::u16string VnlFormatLinkCondition(const std::u16string& table1, const std::u16string& column1,
                                      const std::u16string& table2, const std::u16string& column2) {
  // The leading space and the space after '=' are the layout that VnlSplitLinkReference expects.
  return u" " + table1 + u"[" + column1 + u"]= " + table2 + u"[" + column2 + u"]";
}

// For " A[x]= B[y]", side 1 reads "A[x]" after the first character and side 2 reads "B[y]" two
// characters past '='; a leading '$' is dropped from the table, and the column runs to ']' or the
// end. Returns -1 without '=', -2 without '['.
int VnlSplitLinkReference(int side, const std::u16string& text, std::u16string& table,
                          std::u16string& column) {
  const size_t eq = text.find(u'=');
  if (eq == std::u16string::npos) return -1;
  std::u16string part;
  if (side == 1)
    part = text.size() > 1 ? text.substr(1, eq > 0 ? eq - 1 : 0) : std::u16string();
  else
    part = eq + 2 <= text.size() ? text.substr(eq + 2) : std::u16string();
  const size_t open = part.find(u'[');
  if (open == std::u16string::npos) return -2;
  size_t start = 0;
  if (!part.empty() && part[0] == u'$') start = 1;
  table = part.substr(start, open >= start ? open - start : 0);
  const size_t close = part.find(u']', open + 1);
  column = part.substr(open + 1, close == std::u16string::npos ? std::u16string::npos : close - open - 1);
  return 0;
}
