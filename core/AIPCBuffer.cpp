/*
 * Converts the buffer to and from its wire bytes: the two names at offsets 0 and 33, a
 * little-endian length at 68 and the data from 72.
 */
#include "core/AIPCBuffer.h"

#include <cstring>

#include "platform/base/ByteOrder.h"

std::vector<uint8_t> TAIPCBuffer::Encode() const {
  // Clamping keeps the copy inside Data: a Length of 40000 encodes 32,768 bytes and writes that
  // count into the header.
  const int32_t len = Length < 0 ? 0 : Length > MaxData ? MaxData : Length;
  std::vector<uint8_t> out(HeaderSize + static_cast<std::size_t>(len) + 1, 0);
  Service.Encode(out.data());
  DataType.Encode(out.data() + 33);
  PutLeI32(out.data() + 68, len);
  std::memcpy(out.data() + HeaderSize, Data.data(), static_cast<std::size_t>(len));
  return out;
}

bool TAIPCBuffer::Decode(const uint8_t* Bytes, std::size_t Size) {
  if (Size < HeaderSize) return false;
  const int32_t len = GetLeI32(Bytes + 68);
  if (len < 0 || len > MaxData) return false;
  const std::size_t need = HeaderSize + static_cast<std::size_t>(len);
  // Accepts the data alone or followed by the one trailing 0 byte that Encode adds; every check
  // comes before any field is assigned.
  if (Size < need || Size > need + 1) return false;
  TShortString<32> service, dataType;
  if (!service.Decode(Bytes) || !dataType.Decode(Bytes + 33)) return false;
  Service = service;
  DataType = dataType;
  Length = len;
  std::memcpy(Data.data(), Bytes + HeaderSize, static_cast<std::size_t>(len));
  return true;
}
