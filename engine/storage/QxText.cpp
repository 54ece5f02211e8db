/*
 * Parses separated, optionally quoted lists with one template shared by the narrow and char16_t
 * entry points. It also maps a line and column to a 1-based index, converts doubles to and from
 * fixed-point text, and copies and searches zero-terminated char16_t strings. The list routines
 * keep their place in a caller-owned 1-based Pos, so repeated calls with the same Pos walk the
 * list item by item until they return false. Number parsing raises EConvertError; the other
 * routines report absence with 0 or -1.
 */
#include "engine/storage/QxText.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>
#include <system_error>

#include "platform/base/AnsiText.h"
#include "platform/base/Exception.h"

namespace {

template <typename Char>
bool IsBlank(Char C) {
  // Only tab, LF, CR and space count as blanks; other control characters stay part of an item.
  return C == '\t' || C == '\n' || C == '\r' || C == ' ';
}

template <typename Char>
Char ClosingOf(Char Quote) {
  // Bracket quotes close with their partner; any other quote character closes itself.
  switch (Quote) {
    case '(': return ')';
    case '[': return ']';
    case '{': return '}';
    default: return Quote;
  }
}

// Skips blanks, takes an opening Quote, then scans while toggling "inside" at each closing
// character, and stops at the first separator met outside. Trailing blanks and one closing
// character are then trimmed. Example: " (a,b) , c" with ',' and '(' gives "a,b" with Pos 9, then
// "c" with Pos 12, then false.
template <typename Char, typename Str>
bool NextListItem(std::basic_string_view<Char> S, Char Separator, Char Quote, Str& Item,
                  int& Pos) {
  const int len = static_cast<int>(S.size());
  if (Pos < 1) Pos = 1;
  if (Pos > len) {
    Item.clear();
    return false;
  }
  auto at = [&](int i) { return S[static_cast<size_t>(i - 1)]; };
  while (Pos <= len && IsBlank(at(Pos))) ++Pos;
  const Char closing = ClosingOf(Quote);
  bool inside = false;
  // When Quote equals its closing character, such as '"', the opening sets inside and the closing
  // quote clears it again through the toggle below.
  if (Pos <= len && at(Pos) == Quote) {
    ++Pos;
    inside = true;
  }
  const int start = Pos;
  if (start > len) return false;  // only blanks (or a lone quote) followed
  int i = start;
  while (i <= len) {
    const Char c = at(i);
    if (c == closing) {
      inside = !inside;
    } else if (c == Separator && !inside) {
      break;
    }
    ++i;
  }
  int end = i - 1;  // last character of the item
  while (end >= start && IsBlank(at(end))) --end;
  if (end >= start && at(end) == closing) --end;
  Item.assign(S.substr(static_cast<size_t>(start - 1), static_cast<size_t>(end - start + 1)));
  // Pos moves past the separator that ended the item, or past the end of S. That makes the next
  // call either start the following item or find Pos > len and return false.
  Pos = i + 1;
  return true;
}

template <typename Char>
int LineColumnToPos(std::basic_string_view<Char> Text, int Line, int Column) {
  if (Line < 1 || Column < 1) return -1;
  const size_t len = Text.size();
  size_t i = 0;
  for (int line = 1; line < Line; ++line) {
    while (i < len && Text[i] != '\r' && Text[i] != '\n') ++i;
    if (i >= len) return -1;
    // Swallowing the LF of a CR LF pair keeps it from ending a second, empty line.
    if (Text[i] == '\r' && i + 1 < len && Text[i + 1] == '\n') ++i;
    ++i;
  }
  for (int k = 1; k < Column; ++k) {
    if (i >= len || Text[i] == '\r' || Text[i] == '\n') return -1;
    ++i;
  }
  return static_cast<int>(i) + 1;
}

// The text of a whole number of at least 10^16 without exponent: the
// shortest round-trip digits followed by zeros (1e20 -> "100000000000000000000").
std::string WholeNumberText(double X) {
  // Example: 1.2345e17 prints as "1.2345e+17". The digits "12345" plus 18 - 5 = 13 zeros give
  // "123450000000000000".
  char buf[40];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, X, std::chars_format::scientific);
  const std::string_view sci(buf, static_cast<size_t>(end - buf));
  const size_t e = sci.find('e');
  int exponent = 0;
  // The '+' after the 'e' is skipped because from_chars does not accept a leading plus sign.
  std::from_chars(sci.data() + e + 1 + (sci[e + 1] == '+'), sci.data() + sci.size(), exponent);
  std::string r;
  for (char c : sci.substr(0, e))
    if (c != '.') r += c;
  // A leading minus sign is not a digit, so it is left out of the count of significant digits.
  const size_t digits = r.size() - (X < 0);
  if (static_cast<size_t>(exponent) + 1 > digits) r.append(exponent + 1 - digits, '0');
  return r;
}

}  // namespace

bool QxNextListItemW(std::u16string_view S, char16_t Separator, char16_t Quote,
                     std::u16string& Item, int& Pos) {
  return NextListItem(S, Separator, Quote, Item, Pos);
}

bool QxNextListItem(std::string_view S, char Separator, char Quote, std::string& Item, int& Pos) {
  return NextListItem(S, Separator, Quote, Item, Pos);
}

bool QxNextListItemShort(std::string_view S, char Separator, char Quote, int MaxLength,
                         std::string& Item, int& Pos) {
  if (!NextListItem(S, Separator, Quote, Item, Pos)) return false;
  // A negative MaxLength counts as 0, which yields an empty item while still reporting success.
  if (MaxLength < 0) MaxLength = 0;
  if (Item.size() > static_cast<size_t>(MaxLength)) Item.resize(static_cast<size_t>(MaxLength));
  return true;
}

void QxSplitList(std::u16string_view S, char16_t Separator, char16_t Quote,
                 std::vector<std::string>& Strings) {
  std::u16string item;
  int pos = 1;
  while (QxNextListItemW(S, Separator, Quote, item, pos)) Strings.push_back(WideToAnsi(item));
}

int QxLineColumnToPos(std::u16string_view Text, int Line, int Column) {
  return LineColumnToPos(Text, Line, Column);
}

int QxLineColumnToPos(std::string_view Text, int Line, int Column) {
  return LineColumnToPos(Text, Line, Column);
}

// Prints 15 decimals, cuts the text to 17 characters (18 with a sign), then strips trailing zeros
// and a bare point. Example: 3.5 becomes "3.500000000000000", which strips to "3.5". 123456.789 is
// cut to "123456.7890000000", giving "123456.789".
std::string QxFloatToText(double X) {
  if (std::isnan(X)) return "NAN";
  if (std::isinf(X)) return X < 0 ? "-INF" : "INF";
  // The early return also stops -0 from printing as "-0".
  if (X == 0) return "0";  // also -0
  char buf[400];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, X, std::chars_format::fixed, 15);
  std::string text(buf, end);
  // 17 characters hold the point plus 16 digits, so about 16 significant digits survive for values
  // below 10^16.
  const size_t keep = X < 0 ? 18 : 17;
  if (text.size() > keep) text.resize(keep);
  if (text.find('.') == std::string::npos) {
    // 10^16 and above: the integer digits alone fill the kept characters, so
    // cutting there (and dropping "trailing" zeros) would change the value.
    // Give all integer digits: the shortest digits that read back as the
    // same value, filled up with zeros.
    return WholeNumberText(X);
  }
  while (text.back() == '0') text.pop_back();
  if (text.back() == '.') text.pop_back();
  return text;
}

// Trims spaces only, removes one sign by hand, admits only digits, points, exponent letters and
// signs, and then requires from_chars to consume everything. Example: " -1.5e3 " gives -1500.
// "--1" fails because, after one '-', the text no longer starts with a digit or point.
double QxStrToFloat(std::string_view Text) {
  std::string_view s = Text;
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  const bool negative = !s.empty() && s.front() == '-';
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) s.remove_prefix(1);
  // Only digits, one point and an exponent: no "inf", "nan" or hexadecimal.
  bool ok = !s.empty() && (std::isdigit(static_cast<unsigned char>(s.front())) || s.front() == '.');
  for (char c : s)
    if (!std::isdigit(static_cast<unsigned char>(c)) && c != '.' && c != 'e' && c != 'E' &&
        c != '+' && c != '-')
      ok = false;
  double value = 0;
  if (ok) {
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    ok = ec == std::errc() && end == s.data() + s.size();
  }
  if (!ok) throw EConvertError(std::string(Text) + " is not a valid floating point number");
  return negative ? -value : value;
}

// Only ASCII a..z are changed, by subtracting 32; accented letters are left as they are.
char16_t QxWideUpCase(char16_t C) { return C >= u'a' && C <= u'z' ? C - 32 : C; }

size_t QxWStrLen(const char16_t* S) {
  size_t n = 0;
  while (S[n] != 0) ++n;
  return n;
}

char16_t* QxWStrCopy(char16_t* Dest, const char16_t* Source) {
  const size_t n = QxWStrLen(Source);
  // The terminator is copied too, and memmove keeps overlapping source and destination intact.
  std::memmove(Dest, Source, (n + 1) * sizeof(char16_t));
  return Dest;
}

char16_t* QxWStrLCopy(char16_t* Dest, const char16_t* Source, size_t N) {
  size_t n = 0;
  while (n < N && Source[n] != 0) {
    Dest[n] = Source[n];
    ++n;
  }
  Dest[n] = 0;
  return Dest;
}

// The view need not be terminated. min(N, size) characters are copied, and a terminator is always
// written after them.
char16_t* QxWStrPLCopy(char16_t* Dest, std::u16string_view Source, size_t N) {
  const size_t n = std::min(N, Source.size());
  std::memmove(Dest, Source.data(), n * sizeof(char16_t));
  Dest[n] = 0;
  return Dest;
}

void QxWideToShortString(std::string& Dest, const char16_t* Source, int N) {
  Dest.clear();
  if (Source == nullptr) return;
  const int max = std::min(N, 255);
  // Each character keeps only its low byte: 0x0141 becomes 0x41.
  for (int i = 0; i < max && Source[i] != 0; ++i) Dest += static_cast<char>(Source[i] & 0xFF);
}

int QxWidePosEx(std::u16string_view Sub, std::u16string_view Text, int Offset) {
  // Offset may equal Text.size(), which searches only the last character; a larger Offset gives 0.
  if (Sub.empty() || Offset < 1 || static_cast<size_t>(Offset) > Text.size()) return 0;
  const size_t at = Text.find(Sub, static_cast<size_t>(Offset - 1));
  return at == std::u16string_view::npos ? 0 : static_cast<int>(at) + 1;
}

// Example: '/' in "a/b/c" gives 4.
int QxLastCharPos(char C, std::string_view S) {
  const size_t at = S.rfind(C);
  return at == std::string_view::npos ? 0 : static_cast<int>(at) + 1;
}
