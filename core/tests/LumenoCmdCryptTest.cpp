/*
 * Checks the wire formats of the command layer against fixed byte vectors: the command and error
 * name tables, the packed PLC channel slots with their high-byte-first fields, the 16-bit command
 * word, the 12-byte command telegram, the command record and channel image layouts, and the AIPC
 * buffer with its size checks. Each encoder is paired with its decoder, so a layout change must
 * keep both sides and these reference bytes in step.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/AIPCBuffer.h"
#include "core/LumenoCmdCrypt.h"
#include "platform/base/Exception.h"

TEST(LumenoCmdCryptTest, NameTables) {
  EXPECT_EQ(Lumeno_Command[Cmd_Null], "Cmd_Null");
  EXPECT_EQ(Lumeno_Command[CMD_ShowDAQ], "CMD_ShowDAQ");
  EXPECT_EQ(Lumeno_Command[Cmd_OnlineValues], "Cmd_OnlineValues");
  EXPECT_EQ(Lumeno_Command[Cmd_ScanStarted], "Cmd_ScanStarted");
  // Every error name is padded with spaces to 29 characters and starts with "Err_".
  for (const std::string& e : Lumeno_Error) {
    EXPECT_EQ(e.size(), 29u) << e;
    EXPECT_EQ(e.substr(0, 4), "Err_");
  }
  // Error codes start at 1, so the table is indexed by the code minus one.
  EXPECT_EQ(Lumeno_Error[Err_ReadingMapFile - 1], "Err_ReadingMapFile           ");
  EXPECT_EQ(Lumeno_Error[Err_GaugeBnotfound - 1].substr(0, 18), "Err_GaugeBnotfound");
}

TEST(LumenoCmdCryptTest, PlcImageVectors) {
  TTransmitImage tx{};
  // Command 31, section 63 and extra 3 are the largest values these packed fields take; P1 -2 and
  // P2 300 show how the 16-bit and 8-bit fields cut values.
  tx[0] = {31, 1, 63, 3, -2, 300, 1.0f};
  tx[1] = {6, 0, 1, 1, 258, 7, 3.1415927f};
  TPlcImage image;
  image.fill(0xAA);
  EncodePlcImage(image, tx);
  // Traced from tx[0]: 31 shifted left by 3 plus channel 1 gives 0xF9, 63 shifted left by 2 plus
  // extra 3 gives 0xFF, P1 -2 is FF FE high byte first, 300 keeps only its low byte 0x2C, and 1.0f
  // follows high byte first. The tenth byte of each 10-byte slot keeps the fill 0xAA.
  const uint8_t a[] = {0xF9, 0xFF, 0xFF, 0xFE, 0x2C, 0x3F, 0x80, 0x00, 0x00, 0xAA};
  const uint8_t b[] = {0x30, 0x05, 0x01, 0x02, 0x07, 0x40, 0x49, 0x0F, 0xDB, 0xAA};
  EXPECT_EQ(std::memcmp(image.data(), a, 10), 0);
  EXPECT_EQ(std::memcmp(image.data() + 10, b, 10), 0);

  TCommandRecord r;
  r.F2 = 9.0f;
  r.Text = "keep";
  // Decoding one slot sets only the seven fields it carries; F2 and Text keep their values.
  DecodePlcTelegram(b, r);
  EXPECT_EQ(r.Cmd, 6);
  EXPECT_EQ(r.Channel, 0);
  EXPECT_EQ(r.Section, 1);
  EXPECT_EQ(r.Extra, 1);
  EXPECT_EQ(r.P1, 258);
  EXPECT_EQ(r.P2, 7);
  EXPECT_FLOAT_EQ(r.F1, 3.1415927f);
  EXPECT_EQ(r.F2, 9.0f);  // not touched
  EXPECT_EQ(r.Text.Str(), "keep");

  // P1 arrives unsigned in a command record but signed in a channel image;
  // P2 keeps its low 8 bits only.
  DecodePlcTelegram(a, r);
  // 0xFFFE read as an unsigned 16-bit value gives 65534.
  EXPECT_EQ(r.P1, 65535 - 1);
  EXPECT_EQ(r.P2, 0x2C);
  TTransmitImage back;
  DecodePlcImage(image, back);
  EXPECT_EQ(back[0].P1, -2);
  EXPECT_EQ(back[0].P2, 0x2C);
  // A slot whose values all fit their fields comes back equal.
  EXPECT_EQ(back[1], tx[1]);
}

TEST(LumenoCmdCryptTest, OutOfRangeImageWritesNothing) {
  struct Case {
    int ch;
    uint8_t command, section;
  } cases[] = {{0, 32, 0}, {0, 0, 64}, {1, 32, 0}, {1, 1, 255}};
  for (const auto& c : cases) {
    TTransmitImage tx{};
    tx[0] = {5, 0, 2, 0, 1, 2, 0.5f};
    tx[1] = {5, 1, 2, 0, 1, 2, 0.5f};
    tx[static_cast<size_t>(c.ch)].Command = c.command;
    tx[static_cast<size_t>(c.ch)].Section = c.section;
    TPlcImage image;
    image.fill(0x11);
    EXPECT_THROW(EncodePlcImage(image, tx), ERangeError);
    // Even a bad second channel leaves every byte as filled, so the range check covers both
    // channels before anything is written.
    for (uint8_t v : image) EXPECT_EQ(v, 0x11);
  }
}

TEST(LumenoCmdCryptTest, CommandWords) {
  int32_t w = 0;
  EXPECT_TRUE(MakeMessageWord(w, Cmd_OnlineValues, 1, 0, 0));
  // Word layout: command from bit 10, channel in bits 8-9, section in bits 4-7, extra in bits 0-3;
  // 26 << 10 | 1 << 8 is 0x6900.
  EXPECT_EQ(w, 0x6900);
  MakeMessageWord(w, Cmd_OnlineValues, 0, 0, 0);
  EXPECT_EQ(w, 0x6800);
  MakeMessageWord(w, 0xFF, 0xFF, 0xFF, 0xFF);  // every field is masked
  // Masks of 5, 2, 4 and 4 bits fill bits 0 to 14, giving 0x7FFF.
  EXPECT_EQ(w, 0x7FFF);
  uint8_t cmd, ch, sec, ext;
  EXPECT_TRUE(SplitCommandWord(0x6900, cmd, ch, sec, ext));
  EXPECT_EQ(cmd, 26);
  EXPECT_EQ(ch, 1);
  EXPECT_EQ(sec, 0);
  EXPECT_EQ(ext, 0);
  // 0x7B5A splits as 30, 3, 5 and 10 by the same bit positions.
  SplitCommandWord(static_cast<int16_t>(0x7B5A), cmd, ch, sec, ext);
  EXPECT_EQ(cmd, 30);
  EXPECT_EQ(ch, 3);
  EXPECT_EQ(sec, 5);
  EXPECT_EQ(ext, 10);
}

TEST(LumenoCmdCryptTest, CommandTelegram) {
  std::vector<uint8_t> buf(12);
  std::vector<uint8_t> shortBuf(11);
  // The telegram needs 12 bytes; a shorter buffer is refused.
  EXPECT_FALSE(EncodeCommandTelegram(shortBuf, 1, 2, 3, 4, 5, 6));
  ASSERT_TRUE(EncodeCommandTelegram(buf, 7, 1, 2, 3, -5, 0x01020304));
  // Position and speed come first as little-endian 32-bit values, then extra, section, channel and
  // command one byte each.
  const std::vector<uint8_t> expect = {0x04, 0x03, 0x02, 0x01, 0xFB, 0xFF, 0xFF, 0xFF, 3, 2, 1, 7};
  EXPECT_EQ(buf, expect);
  int32_t w, speed, pos;
  ASSERT_TRUE(DecodeCommandTelegram(buf, w, speed, pos));
  // Decoding packs the four single bytes back into the command word layout checked above.
  EXPECT_EQ(w, 7 << 10 | 1 << 8 | 2 << 4 | 3);
  EXPECT_EQ(speed, -5);
  EXPECT_EQ(pos, 0x01020304);
  EXPECT_FALSE(DecodeCommandTelegram(std::vector<uint8_t>(11), w, speed, pos));
}

TEST(LumenoCmdCryptTest, RecordLayouts) {
  TCommandRecord r;
  r.Cmd = Cmd_DAQWriteAmpError;
  r.Channel = 1;
  r.Section = -1;
  r.Extra = 2;
  r.P1 = 0x11223344;
  r.P2 = Err_TimeOut;
  r.F1 = 1.0f;
  r.F2 = -2.0f;
  r.Text = std::string(50, 'x');  // cut to 40
  uint8_t bytes[TCommandRecord::ByteSize];
  std::memset(bytes, 0xEE, sizeof bytes);
  r.Encode(bytes);
  // Cmd is at byte 0, Section at byte 8 (-1 as 0xFF), P1 little-endian from byte 16, F1 and F2 end
  // at bytes 27 and 31, the text length is at byte 32 and its 40 characters fill bytes 33 to 72,
  // followed by three zero bytes.
  EXPECT_EQ(bytes[0], 29);
  EXPECT_EQ(bytes[8], 0xFF);
  EXPECT_EQ(bytes[16], 0x44);
  EXPECT_EQ(bytes[27], 0x3F);  // 1.0f little-endian
  EXPECT_EQ(bytes[31], 0xC0);  // -2.0f
  EXPECT_EQ(bytes[32], 40);
  EXPECT_EQ(bytes[72], 'x');
  EXPECT_EQ(bytes[73] | bytes[74] | bytes[75], 0);
  TCommandRecord back;
  ASSERT_TRUE(back.Decode(bytes));
  EXPECT_EQ(back, r);
  bytes[32] = 41;  // a text longer than the field
  // A stored text length above 40 makes Decode fail.
  EXPECT_FALSE(back.Decode(bytes));

  TChannelImage c{Cmd_StartScan, 1, 4, 2, -3, 500, 2.5f};
  uint8_t img[16];
  std::memset(img, 0xEE, sizeof img);
  c.Encode(img);
  // These bytes fix the channel image layout, with P1, P2 and F1 little-endian, unlike the
  // high-byte-first PLC slots.
  const uint8_t expect[16] = {0, 6, 1, 4, 2, 0, 0xFD, 0xFF, 0xF4, 0x01, 0, 0, 0x00, 0x00, 0x20, 0x40};
  EXPECT_EQ(std::memcmp(img, expect, 16), 0);
  TChannelImage d;
  d.Decode(img);
  EXPECT_EQ(d, c);
}

TEST(AIPCBufferTest, EncodedSizeAndRefusedBuffers) {
  TAIPCBuffer b;
  b.Service = "1000";
  b.DataType = "1013";
  b.Length = TAIPCBuffer::MaxData;
  b.Data.fill(0x5A);
  std::vector<uint8_t> bytes = b.Encode();
  // 32841 is the 72-byte header, 32768 data bytes and one more byte.
  EXPECT_EQ(bytes.size(), 32841u);
  // Service and DataType each start with a length byte, DataType's at byte 33; Length is
  // little-endian at bytes 68 to 71, here 0x8000.
  EXPECT_EQ(bytes[0], 4);
  EXPECT_EQ(bytes[33], 4);
  EXPECT_EQ(bytes[68], 0x00);
  EXPECT_EQ(bytes[69], 0x80);
  TAIPCBuffer r;
  ASSERT_TRUE(r.Decode(bytes.data(), bytes.size()));
  EXPECT_EQ(r.Service.Str(), "1000");
  EXPECT_EQ(r.Length, 32768);
  EXPECT_EQ(r.Data[32767], 0x5A);

  // Decode takes 72 plus Length bytes or one more; fewer or more bytes, a negative length, a
  // length above 32768 or a service name above 32 characters are refused.
  struct Case {
    const char* what;
    int32_t length;
    size_t size;
    uint8_t serviceLen;
  } bad[] = {
      {"shorter than the header", 0, 71, 4},
      {"fewer bytes than Length", 32, 72 + 31, 4},
      {"more bytes than Length + 1", 32, 72 + 34, 4},
      {"negative length", -1, 72, 4},
      {"length above 32768", 32769, 72 + 32770, 4},
      {"service name too long", 0, 73, 33},
  };
  for (const auto& c : bad) {
    // The vector has at least 72 bytes so the header writes below stay in range for the 71-byte
    // case, while Decode is still told the case's own size.
    std::vector<uint8_t> v(c.size < 72 ? 72 : c.size, 0);
    v[0] = c.serviceLen;
    v[68] = static_cast<uint8_t>(c.length);
    v[69] = static_cast<uint8_t>(c.length >> 8);
    v[70] = static_cast<uint8_t>(c.length >> 16);
    v[71] = static_cast<uint8_t>(c.length >> 24);
    EXPECT_FALSE(r.Decode(v.data(), c.size)) << c.what;
  }
  // A refused buffer leaves the fields of the last accepted decode in place.
  EXPECT_EQ(r.Length, 32768);  // unchanged by refused buffers
}
