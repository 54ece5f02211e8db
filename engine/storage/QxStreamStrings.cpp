/*
 * Writes and reads length-prefixed UTF-16 and ANSI strings byte by byte in little-endian order,
 * independent of the host. Each public function pairs a count helper with ReadChars or WriteChars,
 * and the padded form adds zero units after the 16-bit layout.
 */
#include "engine/storage/QxStreamStrings.h"

#include <cstdint>
#include <vector>

#include "platform/base/Checked.h"
#include "platform/base/Stream.h"

namespace {

int32_t ReadI32(TStream& S) {
  uint8_t b[4];
  S.ReadBuffer(b, 4);
  return static_cast<int32_t>(uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 |
                              uint32_t(b[3]) << 24);
}

void WriteI32(TStream& S, int32_t V) {
  const auto u = static_cast<uint32_t>(V);
  const uint8_t b[4] = {uint8_t(u), uint8_t(u >> 8), uint8_t(u >> 16), uint8_t(u >> 24)};
  S.WriteBuffer(b, 4);
}

uint16_t ReadU16(TStream& S) {
  uint8_t b[2];
  S.ReadBuffer(b, 2);
  return static_cast<uint16_t>(b[0] | b[1] << 8);
}

void WriteU16(TStream& S, uint16_t V) {
  const uint8_t b[2] = {uint8_t(V), uint8_t(V >> 8)};
  S.WriteBuffer(b, 2);
}

// Reads Count characters. The count comes from the file: a count larger than
// what the stream still holds is a short read, found before allocating.
std::u16string ReadChars(TStream& S, int64_t Count) {
  if (Count <= 0) return {};
  // Count comes from an i32 or a u16, so Count * 2 cannot overflow int64.
  if (Count * 2 > S.GetSize() - S.GetPosition()) throw EReadError();
  std::vector<uint8_t> raw(static_cast<size_t>(Count) * 2);
  S.ReadBuffer(raw.data(), static_cast<int32_t>(raw.size()));
  std::u16string r(static_cast<size_t>(Count), u'\0');
  for (size_t i = 0; i < r.size(); ++i)
    r[i] = static_cast<char16_t>(raw[2 * i] | raw[2 * i + 1] << 8);
  return r;
}

void WriteChars(TStream& S, std::u16string_view Value) {
  if (Value.empty()) return;
  std::vector<uint8_t> raw(Value.size() * 2);
  for (size_t i = 0; i < Value.size(); ++i) {
    raw[2 * i] = static_cast<uint8_t>(Value[i]);
    raw[2 * i + 1] = static_cast<uint8_t>(Value[i] >> 8);
  }
  // The byte count is twice the length, so a text longer than 2^30 - 1 units fails the narrowing.
  S.WriteBuffer(raw.data(), CheckedNarrow<int32_t>(raw.size()));
}

}  // namespace

// A negative stored count reads as empty, and no characters are consumed.
std::u16string QxReadWideString32(TStream& Stream) { return ReadChars(Stream, ReadI32(Stream)); }

void QxWriteWideString32(TStream& Stream, std::u16string_view Value) {
  WriteI32(Stream, CheckedNarrow<int32_t>(Value.size()));
  WriteChars(Stream, Value);
}

std::u16string QxReadWideString16(TStream& Stream) { return ReadChars(Stream, ReadU16(Stream)); }

void QxWriteWideString16(TStream& Stream, std::u16string_view Value) {
  WriteU16(Stream, CheckedNarrow<uint16_t>(Value.size()));
  WriteChars(Stream, Value);
}

void QxWriteAnsiString32(TStream& Stream, std::string_view Value) {
  WriteI32(Stream, CheckedNarrow<int32_t>(Value.size()));
  if (!Value.empty()) Stream.WriteBuffer(Value.data(), static_cast<int32_t>(Value.size()));
}

void QxWriteWideStringPadded(TStream& Stream, std::u16string_view Value, int N) {
  const auto field = CheckedNarrow<uint16_t>(N < 0 ? 0 : N);
  const std::u16string_view text = Value.substr(0, field);
  QxWriteWideString16(Stream, text);
  // Example: N = 5 and "abc" write the count 3, six bytes of text and four zero bytes, 12 bytes in
  // all.
  WriteChars(Stream, std::u16string(field - text.size(), u'\0'));
}

std::u16string QxReadWideStringPadded(TStream& Stream, int N) {
  const uint16_t n = ReadU16(Stream);
  // The test n > N also keeps the padding seek below from getting a negative distance.
  if (N < 0 || n > N) throw EReadError();
  std::u16string r = ReadChars(Stream, n);
  // This skips the N - n padding units; for N = 5 and n = 3 that is 4 bytes.
  Stream.Seek(2 * int64_t(N - n), soFromCurrent);
  return r;
}
