// The 76-byte command record of a channel: one machine or gauge command and
// its reply. Its byte layout is sent between the programs.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/ShortString.h"

struct TCommandRecord {
  static constexpr std::size_t ByteSize = 76;

  int32_t Cmd = 0;      // command code
  int32_t Channel = 0;  // 0 = A, 1 = B
  int32_t Section = 0;  // section index
  int32_t Extra = 0;    // gauge selector, double-gauge flag or calibration step
  int32_t P1 = 0;
  int32_t P2 = 0;       // in replies: the error code
  float F1 = 0.0f;
  float F2 = 0.0f;
  TShortString<40> Text;

  // Writes the 76 bytes, little-endian; the reserved bytes are 0.
  void Encode(uint8_t* Out) const;
  // Reads 76 bytes; false (record unchanged) when the text's length byte is
  // above 40.
  bool Decode(const uint8_t* In);

  friend bool operator==(const TCommandRecord&, const TCommandRecord&) = default;
};
