/*
 * Text helpers for narrow and UTF-16 strings that use 1-based positions with 0 for not found, plus
 * short-string wrappers capped at 255 characters and counted UTF-16 buffers whose unit 0 holds the
 * length. Templates in the anonymous namespace do the work for both string types, and the exported
 * functions choose the type and apply the limits.
 */
#include "engine/storage/VnlText.h"

#include <algorithm>

#include "engine/storage/QxText.h"

namespace {

template <typename S>
int CharPos(typename S::value_type c, const S& s, int start) {
  // A start below 1 counts as 1 and one past the end returns 0: 'b' in "abcb" from 3 searches from
  // index 2 and returns 4.
  if (start < 1) start = 1;
  if (static_cast<size_t>(start) > s.size()) return 0;
  const size_t p = s.find(c, static_cast<size_t>(start - 1));
  return p == S::npos ? 0 : static_cast<int>(p) + 1;
}

template <typename S>
int PosEx(const S& sub, const S& s, int offset) {
  // An empty sub returns 0 rather than matching at offset.
  if (sub.empty() || offset < 1 || static_cast<size_t>(offset) > s.size()) return 0;
  const size_t p = s.find(sub, static_cast<size_t>(offset - 1));
  return p == S::npos ? 0 : static_cast<int>(p) + 1;
}

template <typename S>
S TrimLeft(const S& s, typename S::value_type c) {
  const size_t p = s.find_first_not_of(c);
  // A string made only of c trims to empty.
  return p == S::npos ? S() : s.substr(p);
}

template <typename S>
S TrimRight(const S& s, typename S::value_type c) {
  const size_t p = s.find_last_not_of(c);
  return p == S::npos ? S() : s.substr(0, p + 1);
}

template <typename S>
S SwapAtCaret(const S& s) {
  const size_t p = s.find(typename S::value_type('^'));
  if (p == S::npos) return s;
  // Only the first caret counts: "abc^def" becomes "def^abc"; text without one is returned
  // unchanged.
  return s.substr(p + 1) + typename S::value_type('^') + s.substr(0, p);
}

// Largest length that unit 0 of a counted buffer can hold.
constexpr int kMaxCounted = 65535;

int ClampCount(int n) { return std::clamp(n, 0, kMaxCounted); }

}  // namespace

int VnlCharPosFrom(char c, const std::string& s, int start) { return CharPos(c, s, start); }

int VnlCharPosFromW(char16_t c, const std::u16string& s, int start) { return CharPos(c, s, start); }

int VnlCharPosOrEnd(char c, const std::string& s, int start) {
  const int p = CharPos(c, s, start);
  // Not found gives length plus one: ',' in "abc" gives 4, so characters 1 to p-1 are the field
  // either way.
  return p == 0 ? static_cast<int>(s.size()) + 1 : p;
}

int VnlDotPos(const std::string& s, int start) { return CharPos('.', s, start); }

int VnlPosEx(const std::string& sub, const std::string& s, int offset) { return PosEx(sub, s, offset); }

int VnlPosExW(const std::u16string& sub, const std::u16string& s, int offset) {
  // The wide form goes through QxWidePosEx instead of the PosEx template.
  return QxWidePosEx(sub, s, offset);
}

int VnlCountChar(char c, const std::string& s) {
  return static_cast<int>(std::count(s.begin(), s.end(), c));
}

bool VnlCharInShort(char c, const std::string& s) {
  // Only the first 20 characters are searched; a match at position 21 is not found.
  return s.substr(0, 20).find(c) != std::string::npos;
}

void VnlReplaceCharShort(std::string& s, char from, char to) { std::replace(s.begin(), s.end(), from, to); }

void VnlReplaceChar(std::string& s, char from, char to) { std::replace(s.begin(), s.end(), from, to); }

void VnlReplaceCharW(std::u16string& s, char16_t from, char16_t to) {
  std::replace(s.begin(), s.end(), from, to);
}

std::u16string VnlReplaceAllW(const std::u16string& s, const std::u16string& pattern,
                              const std::u16string& replacement) {
  // An empty pattern returns s unchanged, as it would match at every position.
  if (pattern.empty()) return s;
  std::u16string out;
  size_t from = 0;
  // The search resumes after each match, so inserted text is never searched: replacing "a" by "aa"
  // in "aa" gives "aaaa".
  for (size_t p; (p = s.find(pattern, from)) != std::u16string::npos; from = p + pattern.size()) {
    out.append(s, from, p - from);
    out += replacement;
  }
  out.append(s, from, std::u16string::npos);
  return out;
}

std::string VnlTrimLeftCharShort(const std::string& s, char c) { return TrimLeft(s, c); }
std::u16string VnlTrimLeftCharW(const std::u16string& s, char16_t c) { return TrimLeft(s, c); }
std::string VnlTrimRightCharShort(const std::string& s, char c) { return TrimRight(s, c); }
std::u16string VnlTrimRightCharW(const std::u16string& s, char16_t c) { return TrimRight(s, c); }

std::string VnlPadRight(const std::string& s, int n, char fill) {
  if (n < 0) n = 0;
  const size_t un = static_cast<size_t>(n);
  // The result always has n characters: "abcd" with n 2 gives "ab".
  return s.size() >= un ? s.substr(0, un) : s + std::string(un - s.size(), fill);
}

std::string VnlPadLeft(const std::string& s, int n, char fill) {
  if (n < 0) n = 0;
  const size_t un = static_cast<size_t>(n);
  // Cutting keeps the first n characters too: VnlPadLeft("abcd", 2) gives "ab".
  return s.size() >= un ? s.substr(0, un) : std::string(un - s.size(), fill) + s;
}

std::string VnlSwapAtCaretShort(const std::string& s) { return SwapAtCaret(s); }
std::string VnlSwapAtCaret(const std::string& s) { return SwapAtCaret(s); }
std::u16string VnlSwapAtCaretW(const std::u16string& s) { return SwapAtCaret(s); }

std::unique_ptr<std::string> VnlNewShortString(const std::string& s) {
  return std::make_unique<std::string>(s.substr(0, 255));
}

std::unique_ptr<std::string> VnlNewSubShortString(const std::string& s, int from, int to) {
  // from and to are 1-based and inclusive, clamped to 1 and the length capped at 255: "hello", 2,
  // 10 gives "ello".
  const int len = static_cast<int>(std::min<size_t>(s.size(), 255));
  from = std::max(from, 1);
  to = std::min(to, len);
  if (from > to) return std::make_unique<std::string>();
  return std::make_unique<std::string>(s.substr(static_cast<size_t>(from - 1),
                                                static_cast<size_t>(to - from + 1)));
}

void VnlDisposeShortString(std::unique_ptr<std::string>& p) { p.reset(); }

std::u16string VnlQuotedStrW(const std::u16string& s) {
  if (s.empty()) return u"''";
  const size_t firstQuote = s.find_first_of(u"'\"");
  // The opening quote is the kind the text meets second: text whose first quote is ' opens with ".
  char16_t delim = (firstQuote != std::u16string::npos && s[firstQuote] == u'\'') ? u'"' : u'\'';
  std::u16string out(1, delim);
  for (char16_t c : s) {
    // Meeting the delimiter closes the literal, adds '+', and reopens with the other quote: a'b"c
    // becomes "a'b"+'"c'.
    if (c == delim) {
      out += delim;
      out += u'+';
      delim = delim == u'\'' ? u'"' : u'\'';
      out += delim;
    }
    out += c;
  }
  out += delim;
  return out;
}

// A null buffer counts as length 0.
int VnlCountedLength(const char16_t* buf) { return buf ? buf[0] : 0; }

std::u16string VnlCountedToWideString(const char16_t* buf) {
  if (!buf) return {};
  return std::u16string(buf + 1, buf[0]);
}

void VnlWideStringToCounted(const std::u16string& s, char16_t* buf, int n) {
  // n is clamped to 0..65535 and longer strings are cut to it.
  const size_t count = std::min(s.size(), static_cast<size_t>(ClampCount(n)));
  buf[0] = static_cast<char16_t>(count);
  std::copy_n(s.data(), count, buf + 1);
}

void VnlWStrToCounted(const char16_t* z, char16_t* buf, int n) {
  const int max = ClampCount(n);
  int count = 0;
  if (z)
    while (count < max && z[count] != 0) ++count;
  buf[0] = static_cast<char16_t>(count);
  std::copy_n(z, count, buf + 1);
}

void VnlCountedToWStr(const char16_t* buf, char16_t* z, int n) {
  // z needs room for count plus one units, as a terminator follows.
  const int count = std::min<int>(buf[0], std::max(n, 0));
  std::copy_n(buf + 1, count, z);
  z[count] = 0;
}

// Copies the length unit and src[0] characters, so dst must hold src[0]+1 units.
void VnlCopyCounted(const char16_t* src, char16_t* dst) { std::copy_n(src, src[0] + 1, dst); }

void VnlCopyCountedMax(const char16_t* src, char16_t* dst, int n) {
  const int count = std::min<int>(src[0], ClampCount(n));
  dst[0] = static_cast<char16_t>(count);
  std::copy_n(src + 1, count, dst + 1);
}

int VnlCountedCharPos(char16_t c, const char16_t* buf) {
  // The returned index matches the 1-based string position of the character.
  for (int i = 1; i <= buf[0]; ++i)
    if (buf[i] == c) return i;
  return 0;
}

void VnlSwapAtCaretCounted(char16_t* buf) {
  const std::u16string swapped = SwapAtCaret(VnlCountedToWideString(buf));
  // Swapping keeps the length, so the result is written back in place and buf[0] stays valid.
  std::copy(swapped.begin(), swapped.end(), buf + 1);
}
