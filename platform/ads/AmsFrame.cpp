/*
 * Encodes and decodes the AMS/TCP wire format. TAmsWriter appends little-endian fields to its
 * vector, and BuildAmsFrame uses it to lay out the 6-byte AMS/TCP header and the 32-byte AMS
 * header in front of the data. TAmsReader walks a span with a position, and every read first
 * passes through Take, which latches a failure flag. The parse functions therefore read a whole
 * layout and then check Failed() and the length fields once. The samples that
 * ParseNotificationStream yields are spans into the given bytes, so they are valid only as long as
 * those bytes are.
 */
#include "platform/ads/AmsFrame.h"

#include "platform/base/ByteOrder.h"

void TAmsWriter::U16(uint16_t v) {
  FData.resize(FData.size() + 2);
  PutLe16(FData.data() + FData.size() - 2, v);
}

void TAmsWriter::U32(uint32_t v) {
  FData.resize(FData.size() + 4);
  PutLe32(FData.data() + FData.size() - 4, v);
}

void TAmsWriter::U64(uint64_t v) {
  FData.resize(FData.size() + 8);
  PutLe64(FData.data() + FData.size() - 8, v);
}

void TAmsWriter::NetId(const TAmsNetId& id) { FData.insert(FData.end(), id.b.begin(), id.b.end()); }

void TAmsWriter::Bytes(std::span<const uint8_t> data) { FData.insert(FData.end(), data.begin(), data.end()); }

void TAmsWriter::Zeros(size_t count) { FData.insert(FData.end(), count, 0); }

// Once a read has failed, every later read fails too, even one that would fit, so the single check
// at the end of a parser covers all earlier reads. A failed read leaves the position where it was.
bool TAmsReader::Take(size_t count) {
  if (FFailed || count > Remaining()) {
    FFailed = true;
    return false;
  }
  return true;
}

uint16_t TAmsReader::U16() {
  if (!Take(2)) return 0;
  const uint16_t v = GetLe16(FData.data() + FPos);
  FPos += 2;
  return v;
}

uint32_t TAmsReader::U32() {
  if (!Take(4)) return 0;
  const uint32_t v = GetLe32(FData.data() + FPos);
  FPos += 4;
  return v;
}

uint64_t TAmsReader::U64() {
  if (!Take(8)) return 0;
  const uint64_t v = GetLe64(FData.data() + FPos);
  FPos += 8;
  return v;
}

TAmsNetId TAmsReader::NetId() {
  TAmsNetId id;
  if (!Take(6)) return id;
  for (size_t i = 0; i < 6; ++i) id.b[i] = FData[FPos + i];
  FPos += 6;
  return id;
}

std::span<const uint8_t> TAmsReader::Bytes(size_t count) {
  if (!Take(count)) return {};
  auto part = FData.subspan(FPos, count);
  FPos += count;
  return part;
}

// For example, 16 data bytes give a length field of 32 + 16 = 48 and a frame of 6 + 48 = 54 bytes.
// The data length appears a second time inside the AMS header, at byte 20 of that header.
std::vector<uint8_t> BuildAmsFrame(const TAmsHeader& header, std::span<const uint8_t> data) {
  TAmsWriter w;
  w.Data().reserve(AMS_TCP_HEADER_SIZE + AMS_HEADER_SIZE + data.size());
  w.U16(0);
  w.U32(static_cast<uint32_t>(AMS_HEADER_SIZE + data.size()));
  w.NetId(header.target.netId);
  w.U16(header.target.port);
  w.NetId(header.source.netId);
  w.U16(header.source.port);
  w.U16(header.commandId);
  w.U16(header.stateFlags);
  w.U32(static_cast<uint32_t>(data.size()));
  w.U32(header.errorCode);
  w.U32(header.invokeId);
  w.Bytes(data);
  return std::move(w.Data());
}

// A span shorter than 6 bytes fails the reader, so packetLength becomes 0 and the result is false.
bool ParseAmsTcpHeader(std::span<const uint8_t> bytes, uint32_t& packetLength) {
  TAmsReader r(bytes);
  uint16_t reserved = r.U16();
  packetLength = r.U32();
  return !r.Failed() && reserved == 0 && packetLength >= AMS_HEADER_SIZE && packetLength <= AMS_MAX_PACKET;
}

// The packet must end exactly where the data length says: with 12 data bytes present, a dataLength
// of either 13 or 11 is refused.
bool ParseAmsHeader(std::span<const uint8_t> packet, TAmsHeader& h) {
  TAmsReader r(packet);
  h.target.netId = r.NetId();
  h.target.port = r.U16();
  h.source.netId = r.NetId();
  h.source.port = r.U16();
  h.commandId = r.U16();
  h.stateFlags = r.U16();
  h.dataLength = r.U32();
  h.errorCode = r.U32();
  h.invokeId = r.U32();
  return !r.Failed() && h.dataLength == r.Remaining();
}

bool ParseNotificationStream(std::span<const uint8_t> data, std::vector<TAdsStreamSample>& samples) {
  samples.clear();
  TAmsReader r(data);
  // The leading length must equal every byte after it. For one stamp with one 4-byte sample that
  // is 28 = stamp count 4 + stamp 8 + sample count 4 + handle 4 + size 4 + data 4.
  uint32_t length = r.U32();
  if (r.Failed() || length != r.Remaining()) return false;
  uint32_t stamps = r.U32();
  // Every stamp needs at least 12 bytes, every sample at least 8: a count
  // beyond that is refused before anything is reserved for it.
  if (r.Failed() || stamps > r.Remaining() / 12) return false;
  for (uint32_t s = 0; s < stamps; ++s) {
    int64_t stamp = static_cast<int64_t>(r.U64());
    uint32_t count = r.U32();
    // Each sample needs at least its handle and size fields, so a count larger than the remaining
    // bytes divided by 8 is refused before the loop runs.
    if (r.Failed() || count > r.Remaining() / 8) return false;
    for (uint32_t i = 0; i < count; ++i) {
      TAdsStreamSample sample;
      sample.timeStamp = stamp;
      sample.handle = r.U32();
      uint32_t size = r.U32();
      sample.data = r.Bytes(size);
      if (r.Failed()) return false;
      samples.push_back(sample);
    }
  }
  // Bytes left over after the counted samples make the stream invalid even when the leading length
  // covered them.
  return r.Remaining() == 0;
}
