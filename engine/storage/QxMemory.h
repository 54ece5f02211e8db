// Typed access to untyped byte buffers (record buffers, pages, headers).
//
// Every multi-byte value is little-endian and unaligned. Nothing checks
// bounds: the caller makes sure the buffer holds the value at the offset.
// The fixed-width accessors are inline, as page and record code calls them
// in its inner loops.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <string>

#include "platform/base/Guid.h"

static_assert(sizeof(TGUID) == 16, "a GUID is 16 bytes");
static_assert(std::endian::native == std::endian::little, "byte-buffer access assumes a little-endian host");

class TqxMemory {
public:
  TqxMemory() = delete;

  // Buffer management.
  static void* AllocBuffer(int32_t size, bool zeroed);
  static void ReallocBuffer(void*& buffer, int32_t newSize);
  static void FreeBuffer(void* buffer);
  static void CopyBytes(const void* source, int32_t sourceOffset, int32_t count, void* dest, int32_t destOffset) {
    if (count > 0) std::memmove(At(dest, destOffset), At(source, sourceOffset), static_cast<size_t>(count));
  }
  static void CopyFromString(const std::string& s, int32_t stringOffset, int32_t count, void* dest, int32_t destOffset) {
    if (count > 0) std::memcpy(At(dest, destOffset), s.data() + stringOffset, static_cast<size_t>(count));
  }

  static uint8_t ReadByte(const void* buffer, int32_t offset) { return *At(buffer, offset); }
  static void WriteByte(void* buffer, int32_t offset, uint8_t value) { *At(buffer, offset) = value; }
  // The null-flag byte of a record field: the byte itself, nonzero = set.
  static uint8_t ReadBoolean(const void* buffer, int32_t offset) { return *At(buffer, offset); }
  static void WriteBoolean(void* buffer, int32_t offset, bool value) { *At(buffer, offset) = value ? 1 : 0; }
  static uint16_t ReadWord(const void* buffer, int32_t offset) { return Load<uint16_t>(buffer, offset); }
  static void WriteWord(void* buffer, int32_t offset, uint32_t value) {
    Store<uint16_t>(buffer, offset, static_cast<uint16_t>(value));
  }
  static int32_t ReadInteger(const void* buffer, int32_t offset) { return Load<int32_t>(buffer, offset); }
  static void WriteInteger(void* buffer, int32_t offset, int32_t value) { Store(buffer, offset, value); }
  static int64_t ReadInt64(const void* buffer, int32_t offset) { return Load<int64_t>(buffer, offset); }
  static void WriteInt64(void* buffer, int32_t offset, int64_t value) { Store(buffer, offset, value); }
  static double ReadDouble(const void* buffer, int32_t offset) { return Load<double>(buffer, offset); }
  static void WriteDouble(void* buffer, int32_t offset, double value) { Store(buffer, offset, value); }
  // The 6-byte real of old table files: byte 0 the exponent biased by 129
  // (0 = the value 0), bytes 1..5 the mantissa without its leading 1, least
  // significant first, sign in the top bit of byte 5. Writing a value beyond
  // that range raises EIntOverflow; values too small for it are stored as 0.
  static double ReadReal48(const void* buffer, int32_t offset);
  static void WriteReal48(void* buffer, int32_t offset, double value);
  // A GUID: its 16 bytes as they lie in memory.
  static void ReadGuid(const void* buffer, int32_t offset, void* guid) { std::memcpy(guid, At(buffer, offset), 16); }
  static void WriteGuid(void* buffer, int32_t offset, const void* guid) { std::memcpy(At(buffer, offset), guid, 16); }
  static TGUID ReadGuid(const void* buffer, int32_t offset) {
    TGUID g;
    ReadGuid(buffer, offset, &g);
    return g;
  }
  static void WriteGuid(void* buffer, int32_t offset, const TGUID& guid) { WriteGuid(buffer, offset, &guid); }

  // Strings. Max below 0 means the most the length field can carry.
  // Short string: length byte, then the characters.
  static std::string ReadShortString(const void* buffer, int32_t offset);
  static void WriteShortString(void* buffer, int32_t offset, const std::string& s, int32_t max);
  // Long string: unsigned 16-bit length, then the characters.
  static std::string ReadLongString(const void* buffer, int32_t offset);
  static void WriteLongString(void* buffer, int32_t offset, const std::string& s, int32_t max);
  // Wide string: unsigned 16-bit count of UTF-16 code units, then the units.
  static std::u16string ReadWideString(const void* buffer, int32_t offset);
  static void WriteWideString(void* buffer, int32_t offset, const std::u16string& s, int32_t max);
  // Zero-terminated forms.
  static std::string ReadPChar(const void* buffer, int32_t offset);
  static void WritePChar(void* buffer, int32_t offset, const std::string& s, int32_t max);
  static std::u16string ReadPWideChar(const void* buffer, int32_t offset);

private:
  static uint8_t* At(void* buffer, int32_t offset) { return static_cast<uint8_t*>(buffer) + offset; }
  static const uint8_t* At(const void* buffer, int32_t offset) { return static_cast<const uint8_t*>(buffer) + offset; }
  template <typename T>
  static T Load(const void* buffer, int32_t offset) {
    T v;
    std::memcpy(&v, At(buffer, offset), sizeof v);
    return v;
  }
  template <typename T>
  static void Store(void* buffer, int32_t offset, T v) {
    std::memcpy(At(buffer, offset), &v, sizeof v);
  }
};
