/*
 * Checks the settings record of the serial component in both of its forms: a text with a magic
 * prefix, fixed-width decimal fields and a three-digit check value, and a fixed binary layout.
 * InitialCom1 gives the reference values; both text and bytes must round-trip to an equal record,
 * and a refused text must clear Valid.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "core/SerialSettings.h"

namespace {

// COM1 and the initial values of every other property of the component.
TSerialSettings InitialCom1() {
  TSerialSettings s;
  s.Valid = 1;
  s.COMPort = 1;
  s.Baudrate = 9600;
  s.DataBits = db_8;
  s.BufSizeTrm = s.BufSizeRec = 16384;
  s.XOnChar = 17;
  s.XOffChar = 19;
  s.XOffLimit = 8192;
  s.XOnLimit = 512;
  s.ErrorChar = 63;
  s.EofChar = 26;
  s.EventChar = 13;
  return s;
}

// The reference text for InitialCom1; a change to the text format must change it too.
const char* const Golden =
    "RRS10010096004000001638400016384000000170190000819200000512063026013000000000000000000000000097";

}  // namespace

TEST(SerialSettingsTest, TextGoldenCaseAndRoundTrip) {
  ASSERT_EQ(std::strlen(Golden), SerialSettingsTextLength);
  EXPECT_EQ(SerialSettingsToText(InitialCom1()), Golden);
  TSerialSettings back;
  // Decoding the reference text gives back every field of InitialCom1.
  SerialSettingsFromText(Golden, back);
  EXPECT_EQ(back, InitialCom1());

  TSerialSettings odd = InitialCom1();
  odd.COMPort = 12;
  odd.Baudrate = 921600;
  odd.ParityBit = space;
  odd.StopBits = sb_2;
  odd.HandshakeXOnXOff = odd.DTRActive = odd.AbortOnError = true;
  odd.XOnChar = 255;
  // Values at the edges of their ranges must also survive the round trip.
  odd.RecTimeOut = 2147483647;
  odd.TrmTimeOut = 100;
  TSerialSettings again;
  SerialSettingsFromText(SerialSettingsToText(odd), again);
  EXPECT_EQ(again, odd);

  TSerialSettings invalid = InitialCom1();
  invalid.Valid = 0;
  // A record with Valid 0 gives an empty text.
  EXPECT_EQ(SerialSettingsToText(invalid), "");
}

TEST(SerialSettingsTest, TextRefusals) {
  auto withCheck = [](std::string t) {
    uint8_t x = 0;
    // The check is the XOR of the first 92 characters, written as three decimal digits at
    // positions 92 to 94; withCheck recomputes it so each case fails only on its own change.
    for (size_t i = 0; i < 92; ++i) x ^= static_cast<uint8_t>(t[i]);
    char digits[4];
    std::snprintf(digits, sizeof digits, "%03u", x);
    t.replace(92, 3, digits);
    return t;
  };
  std::string g = Golden;
  // Baud rates 49 and 921601 fall outside the accepted range, 5 data bits and 3 stop bits are
  // refused, and short, long, empty or wrongly prefixed texts fail too.
  struct Case {
    const char* what;
    std::string text;
  } cases[] = {
      {"changed character, old check", std::string(g).replace(10, 1, "1")},
      {"baud 49", withCheck(std::string(g).replace(7, 6, "000049"))},
      {"baud 921601", withCheck(std::string(g).replace(7, 6, "921601"))},
      {"data bits 5", withCheck(std::string(g).replace(13, 1, "5"))},
      {"stop bits 3", withCheck(std::string(g).replace(15, 1, "3"))},
      {"letter in a number", withCheck(std::string(g).replace(20, 1, "x"))},
      {"wrong magic", withCheck(std::string(g).replace(0, 4, "RRS2"))},
      {"four characters", "RRS1"},
      {"empty", ""},
      {"cut text", g.substr(0, 60)},
      {"longer than the buffer", g + std::string(40, '0')},
  };
  for (const auto& c : cases) {
    TSerialSettings s;
    // Valid is set first so each case shows FromText clearing it.
    s.Valid = 1;
    SerialSettingsFromText(c.text, s);
    EXPECT_EQ(s.Valid, 0) << c.what;
  }
  // Fields before the failing one are taken; the rest keep their values.
  TSerialSettings s;
  s.BufSizeTrm = 777;
  // The data-bits field at position 13 fails after port and baud were read, so BufSizeTrm keeps
  // 777.
  SerialSettingsFromText(withCheck(std::string(g).replace(13, 1, "5")), s);
  EXPECT_EQ(s.COMPort, 1);
  EXPECT_EQ(s.Baudrate, 9600);
  EXPECT_EQ(s.BufSizeTrm, 777);
}

TEST(SerialSettingsTest, RecordLayoutIsFieldByField) {
  TSerialSettings s = InitialCom1();
  s.COMPort = 0x01020304;
  s.StopBits = sb_2;
  s.AbortOnError = true;
  s.TrmTimeOut = 100;
  uint8_t b[TSerialSettings::ByteSize];
  std::memset(b, 0xEE, sizeof b);
  s.Encode(b);
  // Valid is at byte 0, COMPort is little-endian from byte 4 and Baudrate from byte 8.
  EXPECT_EQ(b[0], 1);
  EXPECT_EQ(b[1] | b[2] | b[3] | b[15] | b[31] | b[47], 0);  // reserved
  EXPECT_EQ(b[4], 0x04);
  EXPECT_EQ(b[7], 0x01);
  EXPECT_EQ(b[8] | (b[9] << 8), 9600);
  // DataBits is at byte 12, StopBits at 14, XOnChar at 29, XOffLimit at 32, ErrorChar at 40,
  // AbortOnError at 46 and TrmTimeOut at 52.
  EXPECT_EQ(b[12], db_8);
  EXPECT_EQ(b[14], sb_2);
  EXPECT_EQ(b[29], 17);
  EXPECT_EQ(b[32] | (b[33] << 8), 8192);
  EXPECT_EQ(b[40], 63);
  EXPECT_EQ(b[46], 1);
  EXPECT_EQ(b[52], 100);
  TSerialSettings back;
  back.Decode(b);
  EXPECT_EQ(back, s);
}
