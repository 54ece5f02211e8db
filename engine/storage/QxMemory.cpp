/*
 * Implements the out-of-line TqxMemory accessors: heap buffers through malloc, calloc, realloc and
 * free, the 6-byte real, and the length-prefixed and zero-terminated strings. Each routine reaches
 * its bytes through At, so offsets are plain byte counts and nothing checks bounds.
 */
#include "engine/storage/QxMemory.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <new>

#include "platform/base/Exception.h"

void* TqxMemory::AllocBuffer(int32_t size, bool zeroed) {
  // A size of 0 or less still allocates one byte, so the result is never nullptr and can be passed
  // to ReallocBuffer or FreeBuffer.
  size_t n = size > 0 ? static_cast<size_t>(size) : 1;
  void* p = zeroed ? std::calloc(n, 1) : std::malloc(n);
  if (!p) throw std::bad_alloc();
  return p;
}

void TqxMemory::ReallocBuffer(void*& buffer, int32_t newSize) {
  size_t n = newSize > 0 ? static_cast<size_t>(newSize) : 1;
  // When realloc fails it leaves the old block in place, so buffer still points at valid memory
  // when bad_alloc is thrown.
  void* p = std::realloc(buffer, n);
  if (!p) throw std::bad_alloc();
  buffer = p;
}

void TqxMemory::FreeBuffer(void* buffer) { std::free(buffer); }

double TqxMemory::ReadReal48(const void* buffer, int32_t offset) {
  const uint8_t* p = At(buffer, offset);
  if (p[0] == 0) return 0.0;
  uint64_t mantissa = 0;  // 39 bits below the hidden leading 1
  // Byte 5 is the most significant mantissa byte once its sign bit is masked off, which gives 7 +
  // 4·8 = 39 bits.
  for (int i = 5; i >= 1; --i) mantissa = (mantissa << 8) | (i == 5 ? (p[i] & 0x7F) : p[i]);
  double m = 1.0 + std::ldexp(static_cast<double>(mantissa), -39);
  // Example: the bytes 130, 0, 0, 0, 0, 0x40 give mantissa 2^38, so m = 1.5 and the value is
  // 1.5·2^(130-129) = 3.0.
  double v = std::ldexp(m, static_cast<int>(p[0]) - 129);
  return (p[5] & 0x80) ? -v : v;
}

void TqxMemory::WriteReal48(void* buffer, int32_t offset, double value) {
  uint8_t* p = At(buffer, offset);
  if (std::isnan(value) || std::isinf(value)) throw EIntOverflow("Floating point overflow");
  if (value == 0.0) {
    std::memset(p, 0, 6);
    return;
  }
  bool negative = value < 0;
  int exp;
  double m = std::frexp(std::fabs(value), &exp);  // m in [0.5, 1)
  // value = (2m) * 2^(exp-1); the stored exponent is (exp - 1) + 129.
  uint64_t bits = static_cast<uint64_t>(std::llround(std::ldexp(2 * m - 1.0, 39)));
  // bits holds the fraction 2m - 1 scaled to 39 bits. For 3.0, frexp gives m = 0.75 and exp = 2,
  // so bits = 2^38 and the biased exponent is 130. When rounding reaches 2^39 the value is exactly
  // the next power of two, so the fraction becomes 0 and the exponent rises by one.
  if (bits >> 39) {  // rounding carried into the hidden bit
    bits = 0;
    ++exp;
  }
  int biased = exp - 1 + 129;
  if (biased > 255) throw EIntOverflow("Floating point overflow");
  // The range tests come after the carry, because the carry can lift a value into the lowest
  // stored exponent or push one to 256.
  if (biased < 1) {
    std::memset(p, 0, 6);
    return;
  }
  p[0] = static_cast<uint8_t>(biased);
  // Bytes 1..5 are written least significant first. The top bit of byte 5 is 0 here, since bits is
  // below 2^39, and that bit is left free for the sign.
  for (int i = 1; i <= 5; ++i) {
    p[i] = static_cast<uint8_t>(bits & 0xFF);
    bits >>= 8;
  }
  if (negative) p[5] |= 0x80;
}

std::string TqxMemory::ReadShortString(const void* buffer, int32_t offset) {
  const uint8_t* p = At(buffer, offset);
  // p[0] serves as the length, so at most 255 bytes follow the length byte.
  return std::string(reinterpret_cast<const char*>(p + 1), p[0]);
}

void TqxMemory::WriteShortString(void* buffer, int32_t offset, const std::string& s, int32_t max) {
  // max is also capped at 255 so the count fits the length byte; longer text is cut rather than
  // refused.
  size_t limit = max < 0 ? 255 : std::min<size_t>(static_cast<size_t>(max), 255);
  size_t n = std::min(s.size(), limit);
  uint8_t* p = At(buffer, offset);
  p[0] = static_cast<uint8_t>(n);
  std::memcpy(p + 1, s.data(), n);
}

std::string TqxMemory::ReadLongString(const void* buffer, int32_t offset) {
  uint16_t n = ReadWord(buffer, offset);
  return std::string(reinterpret_cast<const char*>(At(buffer, offset + 2)), n);
}

void TqxMemory::WriteLongString(void* buffer, int32_t offset, const std::string& s, int32_t max) {
  size_t limit = max < 0 ? 65535 : std::min<size_t>(static_cast<size_t>(max), 65535);
  size_t n = std::min(s.size(), limit);
  WriteWord(buffer, offset, static_cast<uint32_t>(n));
  std::memcpy(At(buffer, offset + 2), s.data(), n);
}

std::u16string TqxMemory::ReadWideString(const void* buffer, int32_t offset) {
  uint16_t n = ReadWord(buffer, offset);
  std::u16string s(n, u'\0');
  std::memcpy(s.data(), At(buffer, offset + 2), 2u * n);
  return s;
}

void TqxMemory::WriteWideString(void* buffer, int32_t offset, const std::u16string& s, int32_t max) {
  // The count is in UTF-16 units, so the copy below moves 2n bytes.
  size_t n = (max < 0 || static_cast<size_t>(max) >= s.size()) ? s.size() : static_cast<size_t>(max);
  n = std::min<size_t>(n, 65535);
  WriteWord(buffer, offset, static_cast<uint32_t>(n));
  std::memcpy(At(buffer, offset + 2), s.data(), 2 * n);
}

std::string TqxMemory::ReadPChar(const void* buffer, int32_t offset) {
  return std::string(reinterpret_cast<const char*>(At(buffer, offset)));
}

void TqxMemory::WritePChar(void* buffer, int32_t offset, const std::string& s, int32_t max) {
  size_t n = max < 0 ? s.size() : std::min(s.size(), static_cast<size_t>(max));
  uint8_t* p = At(buffer, offset);
  // This writes n + 1 bytes because the terminator follows the copied characters, so the buffer
  // must have room for it.
  std::memcpy(p, s.data(), n);
  p[n] = 0;
}

std::u16string TqxMemory::ReadPWideChar(const void* buffer, int32_t offset) {
  const uint8_t* p = At(buffer, offset);
  std::u16string s;
  for (;; p += 2) {
    char16_t c;
    // Each unit is read with memcpy because the text may start at an odd offset.
    std::memcpy(&c, p, 2);
    if (c == 0) break;
    s.push_back(c);
  }
  return s;
}
