#include "engine/storage/VnlCollation.h"

#include <array>
#include <vector>

#include "engine/storage/VnlCodePage.h"

namespace {

// Accent folding of the codes 128..255 of Windows-1252 (index code - 128).
constexpr std::array<unsigned char, 128> MakeFoldTable() {
  std::array<unsigned char, 128> t{};
  for (int c = 128; c < 256; ++c) t[c - 128] = static_cast<unsigned char>(c);
  auto set = [&t](int from, int to, char v) {
    for (int c = from; c <= to; ++c) t[c - 128] = static_cast<unsigned char>(v);
  };
  set(138, 138, 'S');
  set(140, 140, 'O');
  set(154, 154, 's');
  set(156, 156, 'o');
  set(159, 159, 'Y');
  set(192, 198, 'A');
  set(199, 199, 'C');
  set(200, 203, 'E');
  set(204, 207, 'I');
  set(208, 208, 'D');
  set(209, 209, 'N');
  set(210, 214, 'O');
  set(216, 216, 'O');
  set(217, 220, 'U');
  set(221, 221, 'Y');
  set(223, 223, 's');
  set(224, 230, 'a');
  set(231, 231, 'c');
  set(232, 235, 'e');
  set(236, 239, 'i');
  set(240, 240, 'd');
  set(241, 241, 'n');
  set(242, 246, 'o');
  set(248, 248, 'o');
  set(249, 252, 'u');
  set(253, 253, 'y');
  set(255, 255, 'y');
  return t;
}

constexpr std::array<unsigned char, 128> kFold = MakeFoldTable();

constexpr unsigned UpperLatin1(unsigned c) {
  if ((c >= 97 && c <= 122) || (c >= 224 && c <= 246) || (c >= 248 && c <= 254)) return c - 32;
  if (c == 255) return 159;
  return c;
}

// Walk state of one side of a collation.
struct Side {
  int index = 0;
  int note = -1;       // first index at which an accent was folded, -1 for none
  bool sharpHalf = false;  // the "ß" at index has given its first "s"
};

// Normalises the character at the side's index. Returns the normalised code
// and whether the index advances after a successful comparison.
template <typename C, unsigned MaxCode>
unsigned Normalise(C raw, Side& s, int flags, bool& advance) {
  unsigned c = static_cast<std::make_unsigned_t<C>>(raw);
  advance = true;
  if (c == '^') {
    c = ' ';
  } else if (c == 223 && !(flags & kVnlCollateSharpSNotSS)) {
    c = 's';
    if (!s.sharpHalf) {
      s.sharpHalf = true;
      advance = false;
    } else {
      s.sharpHalf = false;
    }
  } else if (c == 127) {
    c = MaxCode;
  } else if (c >= 128 && c <= 255) {
    c = kFold[c - 128];
    if (s.note < 0) s.note = s.index;
  }
  if (!(flags & kVnlCollateCaseSensitive) && c >= 'a' && c <= 'z') c -= 32;
  return c;
}

template <typename C, unsigned MaxCode>
int Collate(const C* a, int lenA, const C* b, int lenB, int flags) {
  if (lenA < 0) lenA = 0;
  if (lenB < 0) lenB = 0;
  if ((flags & kVnlCollatePrefix) && lenB > 0 && b[lenB - 1] == C('*')) {
    --lenB;
    if (lenA > lenB) lenA = lenB;
  }
  Side sa, sb;
  while (sa.index < lenA && sb.index < lenB) {
    const C ra = a[sa.index];
    const C rb = b[sb.index];
    // A "ß" that has given its first "s" only has the second one left, so it
    // is never compared raw.
    if (ra == rb && !sa.sharpHalf && !sb.sharpHalf) {
      ++sa.index;
      ++sb.index;
      continue;
    }
    bool advA, advB;
    const unsigned na = Normalise<C, MaxCode>(ra, sa, flags, advA);
    const unsigned nb = Normalise<C, MaxCode>(rb, sb, flags, advB);
    if (sa.note == sb.note) sa.note = sb.note = -1;
    if (na != nb) return na < nb ? -1 : 1;
    if (advA) ++sa.index;
    if (advB) ++sb.index;
  }
  const bool aLeft = sa.index < lenA;
  const bool bLeft = sb.index < lenB;
  if (aLeft != bLeft) return aLeft ? 1 : -1;
  if (sa.note == sb.note) return 0;
  if (sa.note < 0) return -1;  // only B has an accent: B sorts after
  if (sb.note < 0) return 1;
  return sa.note < sb.note ? 1 : -1;
}

}  // namespace

char VnlUpCaseLatin1(char c) {
  return static_cast<char>(UpperLatin1(static_cast<unsigned char>(c)));
}

char16_t VnlUpCaseLatin1W(char16_t c) { return static_cast<char16_t>(UpperLatin1(c)); }

char16_t VnlLowerCaseLatin1W(char16_t c) {
  if ((c >= 65 && c <= 90) || (c >= 192 && c <= 214) || (c >= 216 && c <= 222)) return c + 32;
  if (c == 159) return 255;
  return c;
}

void VnlUpperCaseLatin1Str(std::string& s) {
  for (char& c : s) c = VnlUpCaseLatin1(c);
}

void VnlUpperCaseLatin1StrW(std::u16string& s) {
  for (char16_t& c : s) c = VnlUpCaseLatin1W(c);
}

void VnlLowerCaseLatin1StrW(std::u16string& s) {
  for (char16_t& c : s) c = VnlLowerCaseLatin1W(c);
}

bool VnlIsLetter(char c) {
  const unsigned u = UpperLatin1(static_cast<unsigned char>(c));
  return (u >= 'A' && u <= 'Z') || u == 196 || u == 214 || u == 220 || u == 223;
}

static bool IsIdentCode(unsigned u) {
  return u == '-' || (u >= '0' && u <= '9') || (u >= 64 && u <= 90) || u == '_' || u == 196 ||
         u == 214 || u == 220 || u == 223;
}

bool VnlIsIdentChar(char c) { return IsIdentCode(UpperLatin1(static_cast<unsigned char>(c))); }

bool VnlIsIdentCharW(char16_t c) { return IsIdentCode(UpperLatin1(c)); }

bool VnlIsDigit(char c) { return c >= '0' && c <= '9'; }

bool VnlIsPrintable(char c) { return static_cast<unsigned char>(c) > 31; }

int VnlCollate(const char* a, int lenA, const char* b, int lenB, int flags) {
  return Collate<char, 255>(a, lenA, b, lenB, flags);
}

int VnlCollateW(const char16_t* a, int lenA, const char16_t* b, int lenB, int flags) {
  return Collate<char16_t, 65535>(a, lenA, b, lenB, flags);
}

int VnlCompareText(const std::string& a, const std::string& b) {
  return VnlCollate(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()), 0);
}

int VnlCompareTextShort(const std::string& a, const std::string& b) { return VnlCompareText(a, b); }

int VnlCompareTextW(const std::u16string& a, const std::u16string& b) {
  return VnlCollateW(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()), 0);
}

int VnlCompareOemTextShort(const std::string& a, const std::string& b) {
  // Compared on ANSI copies: the callers' texts stay as they are (code page
  // 850 to ANSI and back is not the identity for every byte).
  std::string ansiA = a, ansiB = b;
  VnlOemToAnsi(ansiA);
  VnlOemToAnsi(ansiB);
  return VnlCompareText(ansiA, ansiB);
}

namespace {

// One mask element: a character to compare, any character, any string, or an
// escape at the very end of the mask, which matches nothing.
enum class TokKind { Literal, AnyChar, AnyString, Dangling };
struct Tok {
  TokKind kind;
  char16_t ch;
};

}  // namespace

bool VnlMatchMaskW(const std::u16string& text, const std::u16string& mask, bool caseSensitive,
                   char16_t escape, char16_t anyString, char16_t anyChar) {
  if (mask.empty()) return true;
  std::vector<Tok> toks;
  toks.reserve(mask.size());
  for (size_t j = 0; j < mask.size(); ++j) {
    const char16_t m = mask[j];
    if (escape != 0 && m == escape) {
      if (j + 1 < mask.size()) {
        toks.push_back({TokKind::Literal, mask[++j]});
      } else {
        toks.push_back({TokKind::Dangling, m});
      }
    } else if (m == anyString) {
      toks.push_back({TokKind::AnyString, m});
    } else if (m == anyChar) {
      toks.push_back({TokKind::AnyChar, m});
    } else {
      toks.push_back({TokKind::Literal, m});
    }
  }
  auto matchesOne = [&](const Tok& t, char16_t c) {
    switch (t.kind) {
      case TokKind::AnyChar: return true;
      case TokKind::Literal:
        return caseSensitive ? t.ch == c : VnlUpCaseLatin1W(t.ch) == VnlUpCaseLatin1W(c);
      default: return false;
    }
  };
  // Greedy walk that remembers the last any-string element: every other
  // element takes exactly one character, so retrying from the last one alone
  // finds a match whenever full backtracking would, in O(text * mask).
  const size_t n = text.size(), m = toks.size();
  size_t i = 0, k = 0;
  size_t starTok = SIZE_MAX, starText = 0;
  while (i < n) {
    if (k < m && toks[k].kind == TokKind::AnyString) {
      starTok = k++;
      starText = i;
      if (k == m) return true;  // a trailing any-string takes the rest
    } else if (k < m && matchesOne(toks[k], text[i])) {
      ++i;
      ++k;
    } else if (starTok != SIZE_MAX) {
      k = starTok + 1;
      i = ++starText;
    } else {
      return false;
    }
  }
  // Text used up: what is left of the mask must be any-string elements only.
  while (k < m && toks[k].kind == TokKind::AnyString) ++k;
  return k == m;
}

bool VnlMatchesMask(const std::string& text, const std::string& mask) {
  std::u16string t(text.begin(), text.end()), mk(mask.begin(), mask.end());
  for (size_t i = 0; i < text.size(); ++i) t[i] = static_cast<unsigned char>(text[i]);
  for (size_t i = 0; i < mask.size(); ++i) mk[i] = static_cast<unsigned char>(mask[i]);
  return VnlMatchMaskW(t, mk, false, 0, u'*', u'?');
}
