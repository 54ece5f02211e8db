/*
 * Reads and writes single typed fields inside a caller's record buffer. Each call is addressed by
 * Offset and Size alone, so no state is kept between calls. Helpers in the anonymous namespace
 * hold the shared layout: the value bytes are Size minus a trailing null-flag byte when there is
 * one, and Present and PutFlag read and write that byte. LongStringForm and TimeUnit pick a stored
 * form from the value-byte count. Each Get converts bytes to a host value and reports presence,
 * and each Put writes the value and then the flag byte; Level below 2 selects the older string and
 * float encodings.
 */
#include "engine/storage/VnlFieldCodec.h"

#include <algorithm>

#include "engine/storage/QxMemory.h"
#include "engine/storage/VnlCodePage.h"
#include "engine/storage/VnlDateTime.h"
#include "platform/base/Checked.h"
#include "platform/base/Guid.h"

namespace {

// Example: Size 11 with a null-flag byte leaves 10 value bytes; without one, all 11 carry the
// value.
int32_t ValueBytes(int32_t Size, bool HasNullFlag) { return Size - (HasNullFlag ? 1 : 0); }

// Without a null-flag byte every field counts as present; with one, any nonzero last byte means
// present, not only 1.
bool Present(const void* Buffer, int32_t Offset, int32_t Size, bool HasNullFlag) {
  return !HasNullFlag || TqxMemory::ReadBoolean(Buffer, Offset + Size - 1) != 0;
}

// Touches only the byte at Offset + Size - 1 and leaves the value bytes as they are.
void PutFlag(void* Buffer, int32_t Offset, int32_t Size, bool IsNull, bool HasNullFlag) {
  if (HasNullFlag) TqxMemory::WriteBoolean(Buffer, Offset + Size - 1, !IsNull);
}

// Whether a String field stores a 16-bit length.
bool LongStringForm(int32_t Size, bool HasNullFlag) { return Size > 257 || (Size == 257 && !HasNullFlag); }

// Time units per stored unit, by value bytes.
int64_t TimeUnit(int32_t valueBytes) {
  // Units are 100 ns, so 600000000 is one minute (60 s times 10^7) and 10000 one millisecond:
  // fewer than 4 value bytes hold minutes, 4 to 7 hold milliseconds, and 8 or more hold the raw
  // count.
  if (valueBytes < 4) return 600000000;  // minutes
  if (valueBytes < 8) return 10000;      // milliseconds
  return 1;
}

}  // namespace

// The stored length is clamped to the room after the prefix, so a length larger than the field
// never reads past it; the result is the text even when the flag byte says NULL.
bool VnlFieldGetString(const void* Buffer, int32_t Offset, int32_t Size, std::string& Value, int16_t Level,
                       bool HasNullFlag) {
  const int32_t value = ValueBytes(Size, HasNullFlag);
  // A one-byte field holds a bare character with no length prefix, and byte 0 reads as the empty
  // string.
  if (value == 1) {
    uint8_t c = TqxMemory::ReadByte(Buffer, Offset);
    Value = c == 0 ? std::string() : std::string(1, static_cast<char>(c));
  } else if (LongStringForm(Size, HasNullFlag)) {
    // Example: Size 257 with a null-flag byte leaves 256 value bytes, so the short form is used
    // with a length byte and at most 255 characters; without the flag there are 257 value bytes,
    // and the 16-bit form leaves 255 for characters.
    int32_t n = std::min<int32_t>(TqxMemory::ReadWord(Buffer, Offset), value - 2);
    Value.assign(static_cast<const char*>(Buffer) + Offset + 2, static_cast<std::size_t>(std::max(n, 0)));
  } else {
    int32_t n = std::min<int32_t>(TqxMemory::ReadByte(Buffer, Offset), value - 1);
    // With no value bytes, value - 1 is -1, and std::max turns the count into an empty string.
    Value.assign(static_cast<const char*>(Buffer) + Offset + 1, static_cast<std::size_t>(std::max(n, 0)));
  }
  // The conversion runs after extraction, so the clamp counts stored bytes, not converted
  // characters.
  if (Level < 2) VnlOemToAnsi(Value);
  return Present(Buffer, Offset, Size, HasNullFlag);
}

void VnlFieldPutString(void* Buffer, int32_t Offset, int32_t Size, bool IsNull, const std::string& Value, int16_t Level,
                       bool HasNullFlag) {
  // Works on a copy so the caller's string keeps its host code page.
  std::string text = Value;
  if (Level < 2) VnlAnsiToOem(text);
  const int32_t value = ValueBytes(Size, HasNullFlag);
  if (value == 1) {
    TqxMemory::WriteByte(Buffer, Offset, text.empty() ? 0 : static_cast<uint8_t>(text[0]));
  } else if (value < 1) {
    // no room for a value
  } else if (LongStringForm(Size, HasNullFlag)) {
    // The 16-bit length takes 2 of the value bytes and the length byte below takes 1, which leaves
    // value - 2 or value - 1 for characters.
    TqxMemory::WriteLongString(Buffer, Offset, text, value - 2);
  } else {
    TqxMemory::WriteShortString(Buffer, Offset, text, value - 1);
  }
  // The flag byte is written even when there was no room for a value.
  PutFlag(Buffer, Offset, Size, IsNull, HasNullFlag);
}

// Reads the first byte whatever Size is; presence comes only from the flag byte.
bool VnlFieldGetChar(const void* Buffer, int32_t Offset, int32_t Size, char& Value, int16_t Level, bool HasNullFlag) {
  Value = static_cast<char>(TqxMemory::ReadByte(Buffer, Offset));
  if (Level < 2) Value = VnlOemToAnsiChar(Value);
  return Present(Buffer, Offset, Size, HasNullFlag);
}

void VnlFieldPutChar(void* Buffer, int32_t Offset, int32_t Size, bool IsNull, char Value, int16_t Level,
                     bool HasNullFlag) {
  if (Level < 2) Value = VnlAnsiToOemChar(Value);
  TqxMemory::WriteByte(Buffer, Offset, static_cast<uint8_t>(Value));
  PutFlag(Buffer, Offset, Size, IsNull, HasNullFlag);
}

// Example: Size 7 with a null-flag byte leaves 6 value bytes, so even at level 2 the 6-byte real
// is used; Size 9 with the flag leaves 8 and, from level 2, a double.
static bool Real48Field(int32_t Size, int16_t Level, bool HasNullFlag) {
  return Level < 2 || ValueBytes(Size, HasNullFlag) < 8;
}

bool VnlFieldGetFloat(const void* Buffer, int32_t Offset, int32_t Size, double& Value, int16_t Level, bool HasNullFlag) {
  // Checked first, so a NULL float returns 0 without decoding the stored bytes.
  if (!Present(Buffer, Offset, Size, HasNullFlag)) {
    Value = 0;
    return false;
  }
  Value = Real48Field(Size, Level, HasNullFlag) ? TqxMemory::ReadReal48(Buffer, Offset) : TqxMemory::ReadDouble(Buffer, Offset);
  return true;
}

void VnlFieldPutFloat(void* Buffer, int32_t Offset, int32_t Size, bool IsNull, double Value, int16_t Level,
                      bool HasNullFlag) {
  if (Real48Field(Size, Level, HasNullFlag))
    TqxMemory::WriteReal48(Buffer, Offset, Value);
  else
    TqxMemory::WriteDouble(Buffer, Offset, Value);
  PutFlag(Buffer, Offset, Size, IsNull, HasNullFlag);
}

// Returns false for ordinal 0 even when the flag byte says present; Value is then 0 as well.
bool VnlFieldGetEnum(const void* Buffer, int32_t Offset, int32_t Size, uint8_t& Value, int16_t, bool HasNullFlag) {
  if (!Present(Buffer, Offset, Size, HasNullFlag)) {
    Value = 0;
    return false;
  }
  Value = TqxMemory::ReadByte(Buffer, Offset);
  return Value != 0;
}

bool VnlFieldGetGuid(const void* Buffer, int32_t Offset, int32_t Size, TGUID& Value, int16_t, bool HasNullFlag) {
  if (!Present(Buffer, Offset, Size, HasNullFlag)) {
    Value = TGUID{};
    return false;
  }
  uint8_t b[16];
  TqxMemory::ReadGuid(Buffer, Offset, b);
  // Bytes are assembled least significant first, so the result does not depend on host byte order;
  // for example, stored 01 02 03 04 gives D1 = 0x04030201. D4 is copied as stored.
  Value.D1 = uint32_t(b[0]) | (uint32_t(b[1]) << 8) | (uint32_t(b[2]) << 16) | (uint32_t(b[3]) << 24);
  Value.D2 = static_cast<uint16_t>(b[4] | (b[5] << 8));
  Value.D3 = static_cast<uint16_t>(b[6] | (b[7] << 8));
  std::copy(b + 8, b + 16, Value.D4);
  return true;
}

void VnlFieldPutGuid(void* Buffer, int32_t Offset, int32_t Size, bool IsNull, const TGUID& Value, int16_t,
                     bool HasNullFlag) {
  // Mirrors VnlFieldGetGuid: D1, D2 and D3 go out least significant byte first; the 8 remaining
  // slots start at zero and are then filled from D4.
  uint8_t b[16] = {static_cast<uint8_t>(Value.D1),       static_cast<uint8_t>(Value.D1 >> 8),
                   static_cast<uint8_t>(Value.D1 >> 16), static_cast<uint8_t>(Value.D1 >> 24),
                   static_cast<uint8_t>(Value.D2),       static_cast<uint8_t>(Value.D2 >> 8),
                   static_cast<uint8_t>(Value.D3),       static_cast<uint8_t>(Value.D3 >> 8)};
  std::copy(Value.D4, Value.D4 + 8, b + 8);
  TqxMemory::WriteGuid(Buffer, Offset, b);
  PutFlag(Buffer, Offset, Size, IsNull, HasNullFlag);
}

// An absent field reports 0 rather than the stored word; the integer and byte getters below follow
// the same pattern.
bool VnlFieldGetSmallInt(const void* Buffer, int32_t Offset, int32_t Size, int16_t& Value, int16_t, bool HasNullFlag) {
  bool present = Present(Buffer, Offset, Size, HasNullFlag);
  Value = present ? static_cast<int16_t>(TqxMemory::ReadWord(Buffer, Offset)) : 0;
  return present;
}

void VnlFieldPutSmallInt(void* Buffer, int32_t Offset, int32_t Size, bool IsNull, int16_t Value, int16_t,
                         bool HasNullFlag) {
  // The value bytes are written whatever IsNull is; only the flag byte records NULL.
  TqxMemory::WriteWord(Buffer, Offset, static_cast<uint16_t>(Value));
  PutFlag(Buffer, Offset, Size, IsNull, HasNullFlag);
}

bool VnlFieldGetInteger(const void* Buffer, int32_t Offset, int32_t Size, int32_t& Value, int16_t, bool HasNullFlag) {
  bool present = Present(Buffer, Offset, Size, HasNullFlag);
  Value = present ? TqxMemory::ReadInteger(Buffer, Offset) : 0;
  return present;
}

void VnlFieldPutInteger(void* Buffer, int32_t Offset, int32_t Size, bool IsNull, int32_t Value, int16_t,
                        bool HasNullFlag) {
  TqxMemory::WriteInteger(Buffer, Offset, Value);
  PutFlag(Buffer, Offset, Size, IsNull, HasNullFlag);
}

bool VnlFieldGetInt64(const void* Buffer, int32_t Offset, int32_t Size, int64_t& Value, int16_t, bool HasNullFlag) {
  bool present = Present(Buffer, Offset, Size, HasNullFlag);
  Value = present ? TqxMemory::ReadInt64(Buffer, Offset) : 0;
  return present;
}

void VnlFieldPutInt64(void* Buffer, int32_t Offset, int32_t Size, bool IsNull, int64_t Value, int16_t,
                      bool HasNullFlag) {
  TqxMemory::WriteInt64(Buffer, Offset, Value);
  PutFlag(Buffer, Offset, Size, IsNull, HasNullFlag);
}

// Size is ignored, and the link is always read from the 4 bytes at Offset.
bool VnlFieldGetLink(const void* Buffer, int32_t Offset, int32_t, int32_t& Value, int16_t, bool HasNullFlag) {
  Value = TqxMemory::ReadInteger(Buffer, Offset);
  return !HasNullFlag || Value != 0;
}

// The stored number is scaled back to 100-ns units; for example, a 2-byte field holding 1 yields
// 600000000. The value is decoded even when the flag byte says NULL.
bool VnlFieldGetTime(const void* Buffer, int32_t Offset, int32_t Size, int64_t& Value, int16_t, bool HasNullFlag) {
  const int32_t value = ValueBytes(Size, HasNullFlag);
  const int64_t unit = TimeUnit(value);
  // The minute form is read as a signed 16-bit word, so negative times keep their sign.
  if (unit == 600000000)
    Value = int64_t(static_cast<int16_t>(TqxMemory::ReadWord(Buffer, Offset))) * unit;
  else if (unit == 10000)
    Value = int64_t(TqxMemory::ReadInteger(Buffer, Offset)) * unit;
  else
    Value = TqxMemory::ReadInt64(Buffer, Offset);
  return Present(Buffer, Offset, Size, HasNullFlag);
}

void VnlFieldPutTime(void* Buffer, int32_t Offset, int32_t Size, bool IsNull, int64_t Value, int16_t,
                     bool HasNullFlag) {
  const int32_t value = ValueBytes(Size, HasNullFlag);
  const int64_t unit = TimeUnit(value);
  // Division truncates toward zero: 900000000 (1 minute 30 seconds) stores as 1 in the minute form
  // and reads back as 600000000, and -900000000 stores as -1.
  if (unit == 600000000)
    TqxMemory::WriteWord(Buffer, Offset, static_cast<uint16_t>(CheckedNarrow<int16_t>(Value / unit)));
  else if (unit == 10000)
    TqxMemory::WriteInteger(Buffer, Offset, CheckedNarrow<int32_t>(Value / unit));
  else
    TqxMemory::WriteInt64(Buffer, Offset, Value);
  PutFlag(Buffer, Offset, Size, IsNull, HasNullFlag);
}

bool VnlFieldGetTimeStamp(const void* Buffer, int32_t Offset, int32_t Size, TVnlTimeStamp& Value, int16_t,
                          bool HasNullFlag) {
  // Date takes the first 4 bytes and Time the next 4, 8 value bytes in all.
  Value.Date = TqxMemory::ReadInteger(Buffer, Offset);
  Value.Time = TqxMemory::ReadInteger(Buffer, Offset + 4);
  // With no flag byte the all-zero pair stands for no value; with one, the flag alone decides, and
  // an all-zero stamp can still be present.
  if (!HasNullFlag) return Value.Date != 0 || Value.Time != 0;
  return Present(Buffer, Offset, Size, HasNullFlag);
}

void VnlFieldPutTimeStamp(void* Buffer, int32_t Offset, int32_t Size, bool IsNull, const TVnlTimeStamp& Value, int16_t,
                          bool HasNullFlag) {
  TqxMemory::WriteInteger(Buffer, Offset, Value.Date);
  TqxMemory::WriteInteger(Buffer, Offset + 4, Value.Time);
  PutFlag(Buffer, Offset, Size, IsNull, HasNullFlag);
}

bool VnlFieldGetByte(const void* Buffer, int32_t Offset, int32_t Size, uint8_t& Value, int16_t, bool HasNullFlag) {
  bool present = Present(Buffer, Offset, Size, HasNullFlag);
  Value = present ? TqxMemory::ReadByte(Buffer, Offset) : 0;
  return present;
}

void VnlFieldPutByte(void* Buffer, int32_t Offset, int32_t Size, bool IsNull, uint8_t Value, int16_t,
                     bool HasNullFlag) {
  TqxMemory::WriteByte(Buffer, Offset, Value);
  PutFlag(Buffer, Offset, Size, IsNull, HasNullFlag);
}

bool VnlFieldGetWideString(const void* Buffer, int32_t Offset, int32_t Size, std::u16string& Value, int16_t,
                           bool HasNullFlag) {
  // The 16-bit count takes 2 bytes and each code unit 2 more; for example, Size 21 with a
  // null-flag byte gives 20 value bytes and room for 9 units. Negative room becomes 0.
  const int32_t max = std::max<int32_t>((ValueBytes(Size, HasNullFlag) - 2) / 2, 0);
  // A stored count larger than the room is clamped, so the loop stays inside the field.
  const int32_t n = std::min<int32_t>(TqxMemory::ReadWord(Buffer, Offset), max);
  Value.resize(static_cast<std::size_t>(n));
  for (int32_t i = 0; i < n; ++i) Value[static_cast<std::size_t>(i)] = TqxMemory::ReadWord(Buffer, Offset + 2 + 2 * i);
  return Present(Buffer, Offset, Size, HasNullFlag);
}

void VnlFieldPutWideString(void* Buffer, int32_t Offset, int32_t Size, bool IsNull, const std::u16string& Value, int16_t,
                           bool HasNullFlag) {
  const int32_t value = ValueBytes(Size, HasNullFlag);
  // A field with fewer than 2 value bytes gets only its flag byte.
  if (value >= 2) TqxMemory::WriteWideString(Buffer, Offset, Value, (value - 2) / 2);
  PutFlag(Buffer, Offset, Size, IsNull, HasNullFlag);
}

void VnlFieldPutIntegerOrZero(void* Buffer, int32_t Offset, bool IsNull, int32_t Value) {
  // For fields with no null-flag byte, where 0 itself marks the missing value.
  TqxMemory::WriteInteger(Buffer, Offset, IsNull ? 0 : Value);
}
