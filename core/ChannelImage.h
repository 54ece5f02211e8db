// The 16-byte per-channel command or status block exchanged with the
// acquisition program, and the 32-byte transmit image of both channels.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

struct TChannelImage {
  static constexpr std::size_t ByteSize = 16;

  uint8_t Command = 0;  // command code (0 to 31 in use)
  uint8_t Channel = 0;
  uint8_t Section = 0;
  uint8_t Extra = 0;
  int16_t P1 = 0;
  int16_t P2 = 0;
  float F1 = 0.0f;

  // Writes the 16 bytes; reserved bytes are 0.
  void Encode(uint8_t* Out) const;
  // Reads 16 bytes; the reserved bytes are ignored.
  void Decode(const uint8_t* In);

  friend bool operator==(const TChannelImage&, const TChannelImage&) = default;
};

// Two channel images: channel A (0) then B (1).
using TTransmitImage = std::array<TChannelImage, 2>;
constexpr std::size_t TransmitImageSize = 2 * TChannelImage::ByteSize;

void EncodeTransmitImage(const TTransmitImage& Image, uint8_t* Out);
void DecodeTransmitImage(const uint8_t* In, TTransmitImage& Image);
