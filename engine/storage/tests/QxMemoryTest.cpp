/*
 * Tests TqxMemory's static readers and writers, which address a raw byte buffer by offset. They
 * cover little-endian numbers at any alignment, counted and zero-terminated strings with length
 * limits, the 6-byte Real48 form, and buffer allocation and copying.
 */
#include "engine/storage/QxMemory.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "platform/base/Exception.h"

using Bytes = std::vector<uint8_t>;

TEST(QxMemory, FixedWidthValuesAreLittleEndianAndUnaligned) {
  // The 0xEE fill shows which bytes each write leaves untouched.
  Bytes b(32, 0xEE);
  TqxMemory::WriteWord(b.data(), 1, 0x12345678);  // only the low 16 bits
  // -2 is written as four little-endian bytes: FE FF FF FF.
  TqxMemory::WriteInteger(b.data(), 3, -2);
  TqxMemory::WriteInt64(b.data(), 7, 0x0102030405060708LL);
  TqxMemory::WriteDouble(b.data(), 15, 2.5);
  EXPECT_EQ((Bytes{b[1], b[2]}), (Bytes{0x78, 0x56}));
  EXPECT_EQ((Bytes{b[3], b[4], b[5], b[6]}), (Bytes{0xFE, 0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(b[7], 0x08);
  EXPECT_EQ(b[14], 0x01);
  EXPECT_EQ(TqxMemory::ReadWord(b.data(), 1), 0x5678);
  EXPECT_EQ(TqxMemory::ReadInteger(b.data(), 3), -2);
  EXPECT_EQ(TqxMemory::ReadInt64(b.data(), 7), 0x0102030405060708LL);
  EXPECT_EQ(TqxMemory::ReadDouble(b.data(), 15), 2.5);
  // Bytes 0 and 23 lie just outside the word written at 1 and the double written at 15 to 22.
  EXPECT_EQ(b[0], 0xEE);
  EXPECT_EQ(b[23], 0xEE);
  Bytes ff{0xFF, 0xFF};
  EXPECT_EQ(TqxMemory::ReadWord(ff.data(), 0), 65535);
  TqxMemory::WriteBoolean(b.data(), 0, true);
  EXPECT_EQ(TqxMemory::ReadBoolean(b.data(), 0), 1);
  uint8_t guid[16], back[16];
  for (int i = 0; i < 16; ++i) guid[i] = static_cast<uint8_t>(i * 7);
  TqxMemory::WriteGuid(b.data(), 9, guid);
  TqxMemory::ReadGuid(b.data(), 9, back);
  EXPECT_EQ(0, memcmp(guid, back, 16));
  TGUID g{0x04030201, 0x0605, 0x0807, {9, 10, 11, 12, 13, 14, 15, 16}};
  // D1 goes to offsets 9 to 12 lowest byte first and D2 starts at 13; the last D4 byte lands at 9
  // + 15 = 24.
  TqxMemory::WriteGuid(b.data(), 9, g);
  EXPECT_EQ(b[9], 1);
  EXPECT_EQ(b[13], 5);
  EXPECT_EQ(b[24], 16);
  EXPECT_EQ(TqxMemory::ReadGuid(b.data(), 9), g);
}

TEST(QxMemory, StringFormsHonourTheirLimits) {
  Bytes b(700, 0xEE);
  // A short string is a length byte and at most the limit of characters, with no terminator, so
  // byte 4 keeps its fill.
  TqxMemory::WriteShortString(b.data(), 0, "abcdef", 3);
  EXPECT_EQ((Bytes(b.begin(), b.begin() + 5)), (Bytes{3, 'a', 'b', 'c', 0xEE}));
  EXPECT_EQ(TqxMemory::ReadShortString(b.data(), 0), "abc");

  std::string long300(300, 'x');
  TqxMemory::WriteLongString(b.data(), 0, long300, -1);
  EXPECT_EQ(TqxMemory::ReadWord(b.data(), 0), 300);
  EXPECT_EQ(TqxMemory::ReadLongString(b.data(), 0), long300);
  // A limit of -1 writes the whole text, yet a short string's length byte stops at 255.
  TqxMemory::WriteShortString(b.data(), 0, long300, -1);
  EXPECT_EQ(b[0], 255);

  TqxMemory::WritePChar(b.data(), 0, "abcdef", 4);
  EXPECT_EQ((Bytes(b.begin(), b.begin() + 5)), (Bytes{'a', 'b', 'c', 'd', 0}));
  EXPECT_EQ(TqxMemory::ReadPChar(b.data(), 0), "abcd");

  // The wide form is a 16-bit count, cut here to 3, followed by the characters.
  TqxMemory::WriteWideString(b.data(), 0, u"h\u00e9llo", 3);
  EXPECT_EQ(TqxMemory::ReadWord(b.data(), 0), 3);
  EXPECT_EQ(TqxMemory::ReadWideString(b.data(), 0), u"h\u00e9l");
  TqxMemory::WriteWideString(b.data(), 0, u"", -1);
  EXPECT_EQ(TqxMemory::ReadWideString(b.data(), 0), u"");
  Bytes wz{'a', 0, 0x34, 0x12, 0, 0};
  // Code units are read little-endian until a zero unit, so 0x34, 0x12 gives U+1234.
  EXPECT_EQ(TqxMemory::ReadPWideChar(wz.data(), 0), u"a\u1234");
}

TEST(QxMemory, Real48) {
  struct Case {
    Bytes bytes;
    double value;
  };
  const Case cases[] = {
      {{0, 0, 0, 0, 0, 0}, 0.0},
      {{129, 0, 0, 0, 0, 0}, 1.0},
      {{129, 0, 0, 0, 0, 0x80}, -1.0},
      {{130, 0, 0, 0, 0, 0x40}, 3.0},
      {{126, 0, 0, 0, 0, 0}, 0.125},
  };
  // Each case must read to its value and write back to the same six bytes; -1.0 differs from 1.0
  // only in the top bit of the last byte.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(TqxMemory::ReadReal48(c.bytes.data(), 0), c.value);
    Bytes out(6, 0xEE);
    TqxMemory::WriteReal48(out.data(), 0, c.value);
    EXPECT_EQ(out, c.bytes);
  }
  Bytes out(6);
  for (double v : {123.456, -0.001, 1e30, 6.02e23}) {
    TqxMemory::WriteReal48(out.data(), 0, v);
    // Other values round-trip to within a relative error of 1e-11.
    EXPECT_NEAR(TqxMemory::ReadReal48(out.data(), 0), v, std::fabs(v) * 1e-11);
  }
  // A value outside the format's range makes the write throw EIntOverflow.
  EXPECT_THROW(TqxMemory::WriteReal48(out.data(), 0, 1e300), EIntOverflow);
}

TEST(QxMemory, BuffersAndCopies) {
  auto* p = static_cast<uint8_t*>(TqxMemory::AllocBuffer(16, true));
  for (int i = 0; i < 16; ++i) EXPECT_EQ(p[i], 0);
  // Copies 3 characters from 0-based offset 2, giving "cde"; the overlapping copy one byte up then
  // gives "ccde".
  TqxMemory::CopyFromString("abcdef", 2, 3, p, 0);
  TqxMemory::CopyBytes(p, 0, 3, p, 1);  // overlapping
  EXPECT_EQ(std::string(reinterpret_cast<char*>(p), 4), "ccde");
  void* v = p;
  // Reallocation keeps the first bytes.
  TqxMemory::ReallocBuffer(v, 4096);
  EXPECT_EQ(std::string(static_cast<char*>(v), 4), "ccde");
  TqxMemory::FreeBuffer(v);
  TqxMemory::FreeBuffer(nullptr);
}
