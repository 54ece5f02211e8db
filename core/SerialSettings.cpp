/*
 * Converts TSerialSettings between its 56-byte record and its 95-character text. Encode and Decode
 * put each field at a fixed offset, with integers little-endian through PutLeI32 and GetLeI32.
 * SerialSettingsToText writes "RRS1", then fixed-width decimal fields, then a 3-digit XOR check
 * over the first 92 characters. SerialSettingsFromText checks the magic and the check number
 * before it parses the same fields in the same order, so the two functions must change together.
 */
#include "core/SerialSettings.h"

#include <charconv>
#include <cstdint>
#include <cstring>

#include "platform/base/ByteOrder.h"

// Kept in the order of the TParityBit and TStopBits values, so position 0 is none and sb_1.
const std::array<std::string_view, 5> ParityBitNames = {"none", "odd", "even", "mark", "space"};
const std::array<std::string_view, 3> StopBitsNames = {"1", "1,5", "2"};
const std::array<int32_t, 21> BaudRateTable = {50,    110,   150,   300,    600,    1200,   2400,
                                               4800,  9600,  14400, 19200,  28800,  38400,  56195,
                                               57600, 115200, 128000, 230400, 256000, 460800, 921600};

// Clears all 56 bytes first, so the gaps between fields (bytes 1 to 3, 15, 31 and 47) are always
// 0.
void TSerialSettings::Encode(uint8_t* Out) const {
  std::memset(Out, 0, ByteSize);
  Out[0] = Valid;
  PutLeI32(Out + 4, COMPort);
  PutLeI32(Out + 8, Baudrate);
  Out[12] = DataBits;
  Out[13] = ParityBit;
  Out[14] = StopBits;
  PutLeI32(Out + 16, BufSizeTrm);
  PutLeI32(Out + 20, BufSizeRec);
  Out[24] = HandshakeRtsCts;
  Out[25] = HandshakeDtrDsr;
  Out[26] = HandshakeXOnXOff;
  Out[27] = RTSActive;
  Out[28] = DTRActive;
  Out[29] = XOnChar;
  Out[30] = XOffChar;
  PutLeI32(Out + 32, XOffLimit);
  PutLeI32(Out + 36, XOnLimit);
  Out[40] = ErrorChar;
  Out[41] = EofChar;
  Out[42] = EventChar;
  Out[43] = ContinueOnXOff;
  Out[44] = UseErrorChar;
  Out[45] = EliminateNullChar;
  Out[46] = AbortOnError;
  PutLeI32(Out + 48, RecTimeOut);
  PutLeI32(Out + 52, TrmTimeOut);
}

void TSerialSettings::Decode(const uint8_t* In) {
  // Valid and the three line-setting bytes are taken as stored, with no range check; only the
  // boolean bytes are normalized.
  Valid = In[0];
  COMPort = GetLeI32(In + 4);
  Baudrate = GetLeI32(In + 8);
  DataBits = In[12];
  ParityBit = In[13];
  StopBits = In[14];
  BufSizeTrm = GetLeI32(In + 16);
  BufSizeRec = GetLeI32(In + 20);
  HandshakeRtsCts = In[24] != 0;
  HandshakeDtrDsr = In[25] != 0;
  HandshakeXOnXOff = In[26] != 0;
  RTSActive = In[27] != 0;
  DTRActive = In[28] != 0;
  XOnChar = In[29];
  XOffChar = In[30];
  XOffLimit = GetLeI32(In + 32);
  XOnLimit = GetLeI32(In + 36);
  ErrorChar = In[40];
  EofChar = In[41];
  EventChar = In[42];
  ContinueOnXOff = In[43] != 0;
  UseErrorChar = In[44] != 0;
  EliminateNullChar = In[45] != 0;
  AbortOnError = In[46] != 0;
  RecTimeOut = GetLeI32(In + 48);
  TrmTimeOut = GetLeI32(In + 52);
}

namespace {

// BufferSize bounds the accepted text. CheckPos is where the fields end: 4 + 3+6+1+1+1+8+8 + 5 +
// 3+3+8+8 + 3+3+3 + 4 + 10+10 = 92, and the 3 check digits bring it to 95.
constexpr std::size_t BufferSize = 128;
constexpr std::size_t CheckPos = 92;

// For a parsed text shorter than 95 characters, the zero fill is part of the XOR, but it leaves
// the result unchanged.
uint8_t CheckNumber(const char* Buf) {
  uint8_t x = 0;
  for (std::size_t i = 0; i < CheckPos; ++i) x ^= static_cast<uint8_t>(Buf[i]);
  return x;
}

// Writes V in decimal, left-padded with "0" to Width; a longer number keeps
// its first (most significant) digits.
void PutNumber(char* Buf, std::size_t& Pos, int64_t V, std::size_t Width) {
  char digits[24];
  auto [end, ec] = std::to_chars(digits, digits + sizeof digits, V);
  std::size_t len = static_cast<std::size_t>(end - digits);
  // For example, 9600 at width 6 gives "009600", and 1000 at width 3 gives "100".
  if (len >= Width) {
    std::memcpy(Buf + Pos, digits, Width);
  } else {
    std::memset(Buf + Pos, '0', Width - len);
    std::memcpy(Buf + Pos + Width - len, digits, len);
  }
  Pos += Width;
}

// The field's characters up to the first zero character as a whole number.
bool GetNumber(const char* Buf, std::size_t& Pos, std::size_t Width, int64_t& V) {
  const char* p = Buf + Pos;
  // strnlen ends the field at a zero byte, so a text cut short yields only the digits present. Pos
  // still moves the full width, so later fields keep their positions.
  std::size_t len = strnlen(p, Width);
  Pos += Width;
  if (len == 0) return false;
  const char* first = p;
  const char* last = p + len;
  if (*first == '+') ++first;
  if (first == last) return false;
  auto [end, ec] = std::from_chars(first, last, V);
  // After an optional '+', the whole field must convert and the value must fit int32_t; for
  // example "12a" fails.
  return ec == std::errc() && end == last && V >= INT32_MIN && V <= INT32_MAX;
}

// A character field: its number, taken without a conversion check.
uint8_t GetChar(const char* Buf, std::size_t& Pos) {
  int v = 0;
  std::size_t len = strnlen(Buf + Pos, 3);
  // On a failed conversion v stays 0. A value above 255 wraps in the cast, so "300" gives 44.
  std::from_chars(Buf + Pos, Buf + Pos + len, v);
  Pos += 3;
  return static_cast<uint8_t>(v);
}

}  // namespace

std::string SerialSettingsToText(const TSerialSettings& S) {
  // The empty result is later refused by SerialSettingsFromText's length check.
  if (S.Valid == 0) return std::string();
  char buf[BufferSize] = {};
  std::size_t pos = 0;
  std::memcpy(buf, "RRS1", 4);
  pos = 4;
  PutNumber(buf, pos, S.COMPort, 3);
  PutNumber(buf, pos, S.Baudrate, 6);
  PutNumber(buf, pos, S.DataBits, 1);
  PutNumber(buf, pos, S.ParityBit, 1);
  PutNumber(buf, pos, S.StopBits, 1);
  PutNumber(buf, pos, S.BufSizeTrm, 8);
  PutNumber(buf, pos, S.BufSizeRec, 8);
  for (bool b : {S.HandshakeRtsCts, S.HandshakeDtrDsr, S.HandshakeXOnXOff, S.RTSActive, S.DTRActive})
    PutNumber(buf, pos, b ? 1 : 0, 1);
  PutNumber(buf, pos, S.XOnChar, 3);
  PutNumber(buf, pos, S.XOffChar, 3);
  PutNumber(buf, pos, S.XOffLimit, 8);
  PutNumber(buf, pos, S.XOnLimit, 8);
  PutNumber(buf, pos, S.ErrorChar, 3);
  PutNumber(buf, pos, S.EofChar, 3);
  PutNumber(buf, pos, S.EventChar, 3);
  for (bool b : {S.ContinueOnXOff, S.UseErrorChar, S.EliminateNullChar, S.AbortOnError})
    PutNumber(buf, pos, b ? 1 : 0, 1);
  PutNumber(buf, pos, S.RecTimeOut, 10);
  PutNumber(buf, pos, S.TrmTimeOut, 10);
  // The fields end exactly at 92. The XOR is at most 255, so 3 digits are enough.
  pos = CheckPos;
  PutNumber(buf, pos, CheckNumber(buf), 3);
  return std::string(buf, SerialSettingsTextLength);
}

void SerialSettingsFromText(std::string_view Text, TSerialSettings& S) {
  // Cleared first, so every early return leaves Valid 0, while fields parsed before the failure
  // stay written.
  S.Valid = 0;
  // A text that does not fit the parse buffer is refused rather than cut.
  if (Text.size() <= 4 || Text.size() >= BufferSize) return;
  char buf[BufferSize] = {};
  std::memcpy(buf, Text.data(), Text.size());
  if (std::memcmp(buf, "RRS1", 4) != 0) return;
  std::size_t pos = CheckPos;
  int64_t check = 0;
  // The check is verified before any field is read, so a wrong check leaves all fields of S as
  // they were.
  if (!GetNumber(buf, pos, 3, check) || check != CheckNumber(buf)) return;

  pos = 4;
  int64_t v = 0;
  auto num = [&](std::size_t width) { return GetNumber(buf, pos, width, v); };
  // Any digit above 0 counts as true; a field that does not convert fails.
  auto flag = [&](bool& field) {
    if (!num(1)) return false;
    field = v > 0;
    return true;
  };
  if (!num(3)) return;
  S.COMPort = static_cast<int32_t>(v);
  // The rate must lie within 50 to 921600, the bounds of BaudRateTable, but it need not be an
  // entry of it.
  if (!num(6) || v < 50 || v > 921600) return;
  S.Baudrate = static_cast<int32_t>(v);
  // The upper bounds match the enum sizes: 5 data-bit codes, 5 parities and 3 stop-bit codes.
  if (!num(1) || v < 0 || v >= 5) return;
  S.DataBits = static_cast<uint8_t>(v);
  if (!num(1) || v < 0 || v >= 5) return;
  S.ParityBit = static_cast<uint8_t>(v);
  if (!num(1) || v < 0 || v >= 3) return;
  S.StopBits = static_cast<uint8_t>(v);
  if (!num(8)) return;
  S.BufSizeTrm = static_cast<int32_t>(v);
  if (!num(8)) return;
  S.BufSizeRec = static_cast<int32_t>(v);
  if (!flag(S.HandshakeRtsCts) || !flag(S.HandshakeDtrDsr) || !flag(S.HandshakeXOnXOff) || !flag(S.RTSActive) ||
      !flag(S.DTRActive))
    return;
  // Character fields go through GetChar and cannot fail.
  S.XOnChar = GetChar(buf, pos);
  S.XOffChar = GetChar(buf, pos);
  if (!num(8)) return;
  S.XOffLimit = static_cast<int32_t>(v);
  if (!num(8)) return;
  S.XOnLimit = static_cast<int32_t>(v);
  S.ErrorChar = GetChar(buf, pos);
  S.EofChar = GetChar(buf, pos);
  S.EventChar = GetChar(buf, pos);
  if (!flag(S.ContinueOnXOff) || !flag(S.UseErrorChar) || !flag(S.EliminateNullChar) || !flag(S.AbortOnError))
    return;
  if (!num(10)) return;
  S.RecTimeOut = static_cast<int32_t>(v);
  if (!num(10)) return;
  S.TrmTimeOut = static_cast<int32_t>(v);
  // Reached only when every field has parsed.
  S.Valid = 1;
}
