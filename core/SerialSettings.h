// The complete configuration of a serial port in its two exchange forms: the
// 56-byte settings record (also stored raw as a settings file) and the
// 95-character checked settings text kept in the channel table.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Stored values are those of the line-setting codes: data bits = value + 4.
enum TDataBits : uint8_t { db_4 = 0, db_5, db_6, db_7, db_8 };
enum TParityBit : uint8_t { none = 0, odd, even, mark, space };
enum TStopBits : uint8_t { sb_1 = 0, sb_15, sb_2 };

extern const std::array<std::string_view, 5> ParityBitNames;
extern const std::array<std::string_view, 3> StopBitsNames;
// The 21 rates of the rate choosers, ascending (56195 is what 56000 becomes).
extern const std::array<int32_t, 21> BaudRateTable;

struct TSerialSettings {
  static constexpr std::size_t ByteSize = 56;

  uint8_t Valid = 0;  // 1 when filled from a component; 0: applying it does nothing
  int32_t COMPort = 0;
  int32_t Baudrate = 0;
  uint8_t DataBits = 0;
  uint8_t ParityBit = 0;
  uint8_t StopBits = 0;
  int32_t BufSizeTrm = 0;
  int32_t BufSizeRec = 0;
  bool HandshakeRtsCts = false;
  bool HandshakeDtrDsr = false;
  bool HandshakeXOnXOff = false;
  bool RTSActive = false;
  bool DTRActive = false;
  uint8_t XOnChar = 0;
  uint8_t XOffChar = 0;
  int32_t XOffLimit = 0;
  int32_t XOnLimit = 0;
  uint8_t ErrorChar = 0;
  uint8_t EofChar = 0;
  uint8_t EventChar = 0;
  bool ContinueOnXOff = false;
  bool UseErrorChar = false;
  bool EliminateNullChar = false;
  bool AbortOnError = false;
  int32_t RecTimeOut = 0;
  int32_t TrmTimeOut = 0;

  // Writes the 56 bytes, little-endian; reserved bytes are 0.
  void Encode(uint8_t* Out) const;
  // Reads 56 bytes; reserved bytes are ignored, a boolean byte above 0 is true.
  void Decode(const uint8_t* In);

  friend bool operator==(const TSerialSettings&, const TSerialSettings&) = default;
};

// Length of the settings text.
constexpr std::size_t SerialSettingsTextLength = 95;

// The settings text of S; empty when S is not valid.
std::string SerialSettingsToText(const TSerialSettings& S);
// Reads Text into S field by field; S holds the values to keep for the fields
// after a failure. Valid := 1 when the magic, the check number and every field
// are right, else 0. Texts of 4 characters or fewer, or longer than 127, fail.
void SerialSettingsFromText(std::string_view Text, TSerialSettings& S);
