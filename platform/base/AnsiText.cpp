/*
 * Converts between Windows-1252 bytes, UTF-16 and UTF-8 through one table for the 32 codes
 * 0x80..0x9F; every other byte value equals its Unicode code point. Wide and UTF-8 output go byte
 * by byte through AnsiCharToWide, and the way back goes through WideCharToAnsi, which turns
 * anything without a byte into '?'. Utf8ToAnsi decodes by hand and steps one byte past any broken
 * sequence, so it never reads beyond the text.
 */
#include "platform/base/AnsiText.h"

namespace {

// Unicode code points of the bytes 0x80..0x9F; the rest of 0xA0..0xFF equals Latin-1.
constexpr char16_t kHigh[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Writes one to three bytes, enough for code points up to 0xFFFF, the largest value AnsiCharToWide
// returns. For example, 0x20AC gives E2 82 AC.
void AppendUtf8(std::string& Out, char32_t C) {
  if (C < 0x80) {
    Out += static_cast<char>(C);
  } else if (C < 0x800) {
    Out += static_cast<char>(0xC0 | (C >> 6));
    Out += static_cast<char>(0x80 | (C & 0x3F));
  } else {
    Out += static_cast<char>(0xE0 | (C >> 12));
    Out += static_cast<char>(0x80 | ((C >> 6) & 0x3F));
    Out += static_cast<char>(0x80 | (C & 0x3F));
  }
}

}  // namespace

char16_t AnsiCharToWide(unsigned char C) {
  if (C >= 0x80 && C < 0xA0) return kHigh[C - 0x80];
  return C;
}

char WideCharToAnsi(char16_t C) {
  if (C < 0x80 || (C >= 0xA0 && C <= 0xFF)) return static_cast<char>(C);
  // Linear search of the 32 entries. Entries that hold their own code, such as 0x0081, map back to
  // the same byte, so all 256 bytes round-trip.
  for (int i = 0; i < 32; ++i)
    if (kHigh[i] == C) return static_cast<char>(0x80 + i);
  return '?';
}

std::u16string AnsiToWide(std::string_view Text) {
  std::u16string r;
  r.reserve(Text.size());
  for (char c : Text) r += AnsiCharToWide(static_cast<unsigned char>(c));
  return r;
}

std::string WideToAnsi(std::u16string_view Text) {
  std::string r;
  r.reserve(Text.size());
  for (size_t i = 0; i < Text.size(); ++i) {
    char16_t c = Text[i];
    // A surrogate pair stands for one character outside the 8-bit set.
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < Text.size() && Text[i + 1] >= 0xDC00 &&
        Text[i + 1] < 0xE000)
      ++i;
    // For a pair, the high surrogate reaches WideCharToAnsi and becomes '?', and the low half was
    // skipped, so the pair yields a single '?'. A lone surrogate also yields '?'.
    r += WideCharToAnsi(c);
  }
  return r;
}

std::string AnsiToUtf8(std::string_view Text) {
  std::string r;
  r.reserve(Text.size());
  for (char c : Text) AppendUtf8(r, AnsiCharToWide(static_cast<unsigned char>(c)));
  return r;
}

std::string Utf8ToAnsi(std::string_view Text) {
  std::string r;
  r.reserve(Text.size());
  const size_t n = Text.size();
  size_t i = 0;
  while (i < n) {
    auto b = static_cast<unsigned char>(Text[i]);
    if (b < 0x80) {
      r += static_cast<char>(b);
      ++i;
      continue;
    }
    // Only lead bytes 0xC2..0xF4 start a sequence. Continuation bytes, 0xC0, 0xC1 and 0xF5 and
    // above leave extra at 0 and fall to the '?' path.
    int extra = 0;
    char32_t cp = 0;
    if (b >= 0xC2 && b < 0xE0) {
      extra = 1;
      cp = b & 0x1F;
    } else if (b >= 0xE0 && b < 0xF0) {
      extra = 2;
      cp = b & 0x0F;
    } else if (b >= 0xF0 && b < 0xF5) {
      extra = 3;
      cp = b & 0x07;
    }
    bool ok = extra > 0;
    size_t j = i + 1;
    for (int k = 0; ok && k < extra; ++k, ++j) {
      if (j >= n || (static_cast<unsigned char>(Text[j]) & 0xC0) != 0x80) {
        ok = false;
      } else {
        cp = (cp << 6) | (static_cast<unsigned char>(Text[j]) & 0x3F);
      }
    }
    // For "\xE2\x82", the E2 sequence runs out at the end and gives '?'. Then 82, a continuation
    // byte read as a lead, gives a second '?'.
    if (!ok) {
      r += '?';  // a broken sequence: skip its lead byte and resynchronise
      ++i;
      continue;
    }
    i = j;
    // Code points above 0xFFFF have no single 16-bit unit and become '?'.
    r += cp <= 0xFFFF ? WideCharToAnsi(static_cast<char16_t>(cp)) : '?';
  }
  return r;
}
