/*
 * Tests TqxMemoryStream, a growable byte stream with a position, and the QxStreamStrings helpers
 * that write and read counted strings through it. The layout test writes each string form back to
 * back and reads them back in the same order, so one wrong count or width shifts every later
 * check. The damage test feeds short or inconsistent counts and expects EReadError rather than a
 * huge allocation or a read past the data.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "engine/storage/QxMemoryStream.h"
#include "engine/storage/QxStreamStrings.h"

namespace {

// Copies the bytes up to the stream's size, regardless of capacity or position.
std::vector<uint8_t> Bytes(TqxMemoryStream& s) {
  return std::vector<uint8_t>(s.Memory(), s.Memory() + s.GetSize());
}

TEST(QxMemoryStreamTest, GrowsInPagesAndNeverShrinks) {
  TqxMemoryStream s;
  EXPECT_EQ(s.Capacity(), 0);
  EXPECT_EQ(s.Memory(), nullptr);
  const uint8_t one = 7;
  EXPECT_EQ(s.Write(&one, 1), 1);
  // Capacity grows in steps of 4096: one byte takes a whole step, and 4097 rounds up to 8192.
  EXPECT_EQ(s.Capacity(), 4096);
  // SetSize(0) keeps the buffer and moves the position back to the new end. A SetCapacity below
  // the current capacity is ignored.
  s.SetSize(0);
  EXPECT_EQ(s.Capacity(), 4096);
  EXPECT_EQ(s.GetPosition(), 0);
  s.SetCapacity(4097);
  EXPECT_EQ(s.Capacity(), 8192);
  s.SetCapacity(100);
  EXPECT_EQ(s.Capacity(), 8192);
}

TEST(QxMemoryStreamTest, ReadWriteSeek) {
  TqxMemoryStream s;
  s.WriteBuffer("abcdef", 6);
  // Seek returns the new absolute position: 6 - 2 = 4, then 1, then 1 + 1 = 2.
  EXPECT_EQ(s.Seek(-2, soFromEnd), 4);
  char buf[8] = {};
  // Read returns the bytes actually copied, 2 here, and 0 at the end rather than raising.
  EXPECT_EQ(s.Read(buf, 8), 2);
  EXPECT_EQ(std::string(buf), "ef");
  EXPECT_EQ(s.Read(buf, 1), 0);  // at the end
  EXPECT_EQ(s.Seek(1, soFromBeginning), 1);
  EXPECT_EQ(s.Seek(1, soFromCurrent), 2);
  // "XY" written at 2 overwrites "cd" in place, so the size stays 6.
  s.WriteBuffer("XY", 2);
  EXPECT_EQ(s.GetSize(), 6);
  s.SetSize(3);  // position 4 moves back to 3
  EXPECT_EQ(s.GetPosition(), 3);
  // A write past the end fills the gap; a grown size reads as zeros.
  s.Seek(5, soFromBeginning);
  s.WriteBuffer("Z", 1);
  // Trace: "abXYef" is cut to "abX", and the write at 5 zero-fills offsets 3 and 4.
  EXPECT_EQ(Bytes(s), (std::vector<uint8_t>{'a', 'b', 'X', 0, 0, 'Z'}));
  s.SetSize(8);
  EXPECT_EQ(Bytes(s)[7], 0);
  // The position is 6 and the size 8, so only 2 of the 4 bytes remain. Unlike Read, ReadBuffer
  // raises then.
  EXPECT_THROW(s.ReadBuffer(buf, 4), EReadError);
  EXPECT_THROW(s.Seek(int64_t(1) << 40, soFromBeginning), ERangeError);
}

TEST(QxStreamStringsTest, LayoutsAreExact) {
  TqxMemoryStream s;
  QxWriteWideString32(s, u"A\u20AC");
  QxWriteWideString32(s, u"");
  QxWriteWideString16(s, u"B");
  QxWriteAnsiString32(s, "xy");
  QxWriteWideStringPadded(s, u"abcdef", 3);  // cut to the field
  QxWriteWideStringPadded(s, u"q", 2);
  // Each wide char is two little-endian bytes. The 32-bit and 16-bit forms count chars, not bytes,
  // and the ANSI form uses one byte per char. A padded field of width w holds a 16-bit count and
  // then exactly w chars, zero-filled or cut.
  EXPECT_EQ(Bytes(s), (std::vector<uint8_t>{
                          2, 0, 0, 0, 'A', 0, 0xAC, 0x20,  // 32-bit count
                          0, 0, 0, 0,                      // empty
                          1, 0, 'B', 0,                    // 16-bit count
                          2, 0, 0, 0, 'x', 'y',            // ANSI
                          3, 0, 'a', 0, 'b', 0, 'c', 0,    // full field of 3
                          1, 0, 'q', 0, 0, 0,              // field of 2 with padding
                      }));
  s.SetPosition(0);
  EXPECT_EQ(QxReadWideString32(s), u"A\u20AC");
  EXPECT_EQ(QxReadWideString32(s), u"");
  EXPECT_EQ(QxReadWideString16(s), u"B");
  // Skips the ANSI record, a 4-byte count plus "xy".
  s.Seek(6, soFromCurrent);
  EXPECT_EQ(QxReadWideStringPadded(s, 3), u"abc");
  EXPECT_EQ(QxReadWideStringPadded(s, 2), u"q");
  // Reading the padded field consumes the full width, padding included, so the reads end exactly
  // at the stream's end.
  EXPECT_EQ(s.GetPosition(), s.GetSize());
}

TEST(QxStreamStringsTest, DamagedCountsRaiseReadErrors) {
  struct Case {
    std::vector<uint8_t> bytes;
    int which;  // 32-bit, 16-bit, padded field of 2
  } cases[] = {
      {{0xFF, 0xFF, 0xFF, 0x7F}, 32},  // huge count: no allocation, a read error
      {{3, 0, 0, 0, 'a', 0}, 32},      // short
      {{2, 0}, 32},                    // count itself short
      {{5, 0, 'a', 0}, 16},
      {{3, 0, 'a', 0, 'b', 0, 'c', 0}, 2},  // count above the field width
  };
  for (const auto& c : cases) {
    TqxMemoryStream s;
    s.WriteBuffer(c.bytes.data(), static_cast<int32_t>(c.bytes.size()));
    s.SetPosition(0);
    if (c.which == 32) {
      EXPECT_THROW(QxReadWideString32(s), EReadError);
    } else if (c.which == 16) {
      EXPECT_THROW(QxReadWideString16(s), EReadError);
    } else {
      EXPECT_THROW(QxReadWideStringPadded(s, 2), EReadError);
    }
  }
  // A negative 32-bit count is an empty string.
  TqxMemoryStream s;
  const uint8_t negative[] = {0xFE, 0xFF, 0xFF, 0xFF};
  s.WriteBuffer(negative, 4);
  s.SetPosition(0);
  EXPECT_EQ(QxReadWideString32(s), u"");
  // 70000 chars do not fit a 16-bit count, so the write raises.
  EXPECT_THROW(QxWriteWideString16(s, std::u16string(70000, u'x')), ERangeError);
}

}  // namespace
