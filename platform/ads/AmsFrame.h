// Wire format of ADS over AMS/TCP: the 6-byte AMS/TCP header, the 32-byte
// AMS header and the payloads of the ADS commands, all little-endian.
// Everything read from a peer goes through TAmsReader, which checks every
// length against the bytes that arrived.
#pragma once

#include "platform/ads/AdsDef.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

constexpr size_t AMS_TCP_HEADER_SIZE = 6;
constexpr size_t AMS_HEADER_SIZE = 32;
// Largest AMS packet (AMS header and data) either side accepts.
constexpr uint32_t AMS_MAX_PACKET = 1024 * 1024;

// ADS command ids.
constexpr uint16_t ADSSRVID_INVALID = 0;
constexpr uint16_t ADSSRVID_READDEVICEINFO = 1;
constexpr uint16_t ADSSRVID_READ = 2;
constexpr uint16_t ADSSRVID_WRITE = 3;
constexpr uint16_t ADSSRVID_READSTATE = 4;
constexpr uint16_t ADSSRVID_WRITECTRL = 5;
constexpr uint16_t ADSSRVID_ADDDEVICENOTE = 6;
constexpr uint16_t ADSSRVID_DELDEVICENOTE = 7;
constexpr uint16_t ADSSRVID_DEVICENOTE = 8;
constexpr uint16_t ADSSRVID_READWRITE = 9;

// State flags of the AMS header.
constexpr uint16_t AMS_STATE_RESPONSE = 0x0001;
constexpr uint16_t AMS_STATE_ADSCMD = 0x0004;

struct TAmsHeader {
  TAmsAddr target;
  TAmsAddr source;
  uint16_t commandId = 0;
  uint16_t stateFlags = 0;
  uint32_t dataLength = 0;
  uint32_t errorCode = 0;
  uint32_t invokeId = 0;
};

// Little-endian writer into a growing byte vector.
class TAmsWriter {
public:
  void U16(uint16_t v);
  void U32(uint32_t v);
  void U64(uint64_t v);
  void NetId(const TAmsNetId& id);
  void Bytes(std::span<const uint8_t> data);
  void Zeros(size_t count);
  std::vector<uint8_t>& Data() { return FData; }

private:
  std::vector<uint8_t> FData;
};

// Little-endian reader over received bytes. Every read checks the remaining
// length; a read past the end sets Failed() and yields zeros, so a parser
// can read a whole layout and check once.
class TAmsReader {
public:
  explicit TAmsReader(std::span<const uint8_t> data) : FData(data) {}
  uint16_t U16();
  uint32_t U32();
  uint64_t U64();
  TAmsNetId NetId();
  // The next count bytes, or an empty span (and Failed()) when fewer remain.
  std::span<const uint8_t> Bytes(size_t count);
  size_t Remaining() const { return FData.size() - FPos; }
  bool Failed() const { return FFailed; }

private:
  bool Take(size_t count);
  std::span<const uint8_t> FData;
  size_t FPos = 0;
  bool FFailed = false;
};

// A whole frame: AMS/TCP header, AMS header, data.
std::vector<uint8_t> BuildAmsFrame(const TAmsHeader& header, std::span<const uint8_t> data);

// The AMS packet length from a 6-byte AMS/TCP header; false when the reserved
// field is not 0 or the length is below the AMS header size or above
// AMS_MAX_PACKET.
bool ParseAmsTcpHeader(std::span<const uint8_t> bytes, uint32_t& packetLength);

// The AMS header of a packet (AMS header and data); false when the packet is
// shorter than the header or its data length does not match what follows.
bool ParseAmsHeader(std::span<const uint8_t> packet, TAmsHeader& header);

// One sample of a device notification stream.
struct TAdsStreamSample {
  int64_t timeStamp = 0;
  uint32_t handle = 0;
  std::span<const uint8_t> data;
};

// The samples of a device notification stream (command 8), in order; false
// when any length or count disagrees with the bytes of the stream.
bool ParseNotificationStream(std::span<const uint8_t> data, std::vector<TAdsStreamSample>& samples);
