// The buffer carried by every copy-data message between the IPC components:
// service name, data type, data length and up to 32,768 data bytes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/ShortString.h"

struct TAIPCBuffer {
  static constexpr std::size_t HeaderSize = 72;
  static constexpr int32_t MaxData = 32768;

  TShortString<32> Service;   // offset 0
  TShortString<32> DataType;  // offset 33; 66..67 reserved
  int32_t Length = 0;         // offset 68
  std::array<uint8_t, MaxData> Data{};  // offset 72

  // The bytes that travel: the 72-byte header, Length data bytes and one
  // further 0 byte (Length + 73 in all).
  std::vector<uint8_t> Encode() const;
  // Reads a received block. Refused (false) when it is shorter than the
  // header, a name's length byte is above 32, Length is outside 0..32768, or
  // the block holds fewer than Length data bytes or more than Length + 1.
  bool Decode(const uint8_t* Bytes, std::size_t Size);
};
using PAIPCBuffer = const TAIPCBuffer*;
