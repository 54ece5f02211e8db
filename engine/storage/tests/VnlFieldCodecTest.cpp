/*
 * Exercises the field codec that writes and reads typed column values in a record buffer at a byte
 * offset. Each Put/Get pair takes the buffer, the field offset, the field size, a format level,
 * and whether the field ends with a null-flag byte. Get returns whether a value is present.
 * RoundTrip drives each record-stored type at every level through a write and read of a value,
 * then of NULL, inside a Record with guard bytes, so any write outside the field shows. The other
 * tests pin down byte layouts: old-level encodings, string length prefixes, cut damaged lengths,
 * time units chosen by field size, and zero-filled buffers.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/storage/VnlColumnType.h"
#include "engine/storage/VnlDateTime.h"
#include "engine/storage/VnlFieldCodec.h"
#include "platform/base/Exception.h"
#include "platform/base/Guid.h"

namespace {

// Five guard bytes precede the field and five follow it, each filled with Guard.
constexpr int32_t Off = 5;
constexpr uint8_t Guard = 0xAA;

// A record buffer with guard bytes around one field at offset Off.
struct Record {
  // Allocates Size field bytes plus Off guard bytes on each side, all starting as Guard.
  explicit Record(int32_t size) : Size(size), Bytes(static_cast<std::size_t>(size + 2 * Off), Guard) {}
  uint8_t* Buf() { return Bytes.data(); }
  bool GuardsIntact() const {
    for (std::size_t i = 0; i < Bytes.size(); ++i)
      if ((i < Off || i >= static_cast<std::size_t>(Off + Size)) && Bytes[i] != Guard) return false;
    return true;
  }
  int32_t Size;
  std::vector<uint8_t> Bytes;
};

// Value bytes of a column of the type as the tests lay it out.
int32_t ValueBytes(int16_t type, int16_t level) {
  // A String field is one length byte plus 20 one-byte characters. A WideString field is two
  // length bytes plus 20 two-byte characters. Time gets its widest, 8-byte form. Other types take
  // the width the engine reports for the level.
  switch (type) {
    case ctString:
      return 21;  // length 20
    case ctWideString:
      return 42;  // length 20
    case ctTime:
      return 8;
    default:
      return VnlColumnTypeWidth(type, level);
  }
}

// Writes a sample value, reads it back, then writes NULL and reads again.
void RoundTrip(int16_t type, int16_t level, bool flag) {
  SCOPED_TRACE(testing::Message() << "type " << type << " level " << level << " flag " << flag);
  // A null-flag field is one byte larger; the flag is its last byte, checked below.
  const int32_t size = ValueBytes(type, level) + (flag ? 1 : 0);
  Record r(size);
  uint8_t* b = r.Buf();
  bool present = false;
  // The same buffer serves both passes, so the NULL pass writes over the value from the first
  // pass.
  for (bool isNull : {false, true}) {
    switch (type) {
      case ctChar: {
        VnlFieldPutChar(b, Off, size, isNull, '\xC4', level, flag);
        char v;
        present = VnlFieldGetChar(b, Off, size, v, level, flag);
        // Char reads return the written character for NULL as well. String, Time, TimeStamp and
        // WideString below behave the same, while the numeric types read 0 when no value is
        // present.
        EXPECT_EQ(v, '\xC4');  // kept for NULL too
        break;
      }
      case ctString: {
        VnlFieldPutString(b, Off, size, isNull, "Gr\xfc\xdf" "e!", level, flag);
        std::string v;
        present = VnlFieldGetString(b, Off, size, v, level, flag);
        EXPECT_EQ(v, "Gr\xfc\xdf" "e!");
        break;
      }
      case ctSmallInt: {
        VnlFieldPutSmallInt(b, Off, size, isNull, -12345, level, flag);
        int16_t v;
        present = VnlFieldGetSmallInt(b, Off, size, v, level, flag);
        EXPECT_EQ(v, present ? -12345 : 0);
        break;
      }
      case ctFloat: {
        VnlFieldPutFloat(b, Off, size, isNull, -2.5, level, flag);
        double v;
        present = VnlFieldGetFloat(b, Off, size, v, level, flag);
        EXPECT_EQ(v, present ? -2.5 : 0.0);
        break;
      }
      case ctByte:
      case ctBoolean: {
        VnlFieldPutByte(b, Off, size, isNull, 200, level, flag);
        uint8_t v;
        present = VnlFieldGetByte(b, Off, size, v, level, flag);
        EXPECT_EQ(v, present ? 200 : 0);
        break;
      }
      case ctEnum: {
        VnlFieldPutByte(b, Off, size, isNull, 3, level, flag);
        uint8_t v;
        present = VnlFieldGetEnum(b, Off, size, v, level, flag);
        EXPECT_EQ(v, present ? 3 : 0);
        break;
      }
      case ctLink: {
        // Link writes 0 for NULL, and the read returns the stored number either way, so v follows
        // isNull rather than present.
        VnlFieldPutInteger(b, Off, size, isNull, isNull ? 0 : 4711, level, flag);
        int32_t v;
        present = VnlFieldGetLink(b, Off, size, v, level, flag);
        EXPECT_EQ(v, isNull ? 0 : 4711);
        break;
      }
      case ctDate:
      case ctMemo:
      case ctRecordId:
      case ctBlob:
      case ctLongInt:
      case ctWideMemo: {
        VnlFieldPutInteger(b, Off, size, isNull, -70000, level, flag);
        int32_t v;
        present = VnlFieldGetInteger(b, Off, size, v, level, flag);
        EXPECT_EQ(v, present ? -70000 : 0);
        break;
      }
      case ctTime: {
        VnlFieldPutTime(b, Off, size, isNull, 123456789012, level, flag);
        int64_t v;
        present = VnlFieldGetTime(b, Off, size, v, level, flag);
        EXPECT_EQ(v, 123456789012);
        break;
      }
      case ctTimeStamp: {
        const TVnlTimeStamp ts{VnlPackDate(2026, 12, 12), 47000123};
        VnlFieldPutTimeStamp(b, Off, size, isNull, ts, level, flag);
        TVnlTimeStamp v;
        present = VnlFieldGetTimeStamp(b, Off, size, v, level, flag);
        EXPECT_EQ(v.Date, ts.Date);
        EXPECT_EQ(v.Time, ts.Time);
        break;
      }
      case ctWideString: {
        VnlFieldPutWideString(b, Off, size, isNull, u"\u20ac uro", level, flag);
        std::u16string v;
        present = VnlFieldGetWideString(b, Off, size, v, level, flag);
        EXPECT_EQ(v, u"\u20ac uro");
        break;
      }
      case ctHugeInt: {
        VnlFieldPutInt64(b, Off, size, isNull, -(int64_t(1) << 40), level, flag);
        int64_t v;
        present = VnlFieldGetInt64(b, Off, size, v, level, flag);
        EXPECT_EQ(v, present ? -(int64_t(1) << 40) : 0);
        break;
      }
      case ctGuid: {
        const TGUID g{0x01020304, 0x0506, 0x0708, {9, 10, 11, 12, 13, 14, 15, 16}};
        VnlFieldPutGuid(b, Off, size, isNull, g, level, flag);
        // The GUID's first 32-bit part is stored little-endian, so its lowest byte 0x04 comes
        // first, and the eight-byte tail starts at field byte 8.
        EXPECT_EQ(b[Off], 4);  // D1 little-endian
        EXPECT_EQ(b[Off + 8], 9);
        TGUID v;
        present = VnlFieldGetGuid(b, Off, size, v, level, flag);
        EXPECT_TRUE(present ? v == g : v == TGUID{});
        break;
      }
      default:
        // Types not handled here end the round trip without checks.
        return;
    }
    // Without a flag byte NULL cannot be stored, so the read reports a value in both passes. With
    // it, only the NULL pass reports none.
    EXPECT_EQ(present, !isNull || !flag) << (isNull ? "NULL" : "value");
    if (flag) {
      // The flag byte holds 1 for a value and 0 for NULL.
      EXPECT_EQ(b[Off + size - 1], isNull ? 0 : 1);
    }
    EXPECT_TRUE(r.GuardsIntact());
  }
}

TEST(VnlFieldCodec, RoundTripsEveryTypeAtEveryLevelWithAndWithoutNullFlag) {
  for (int16_t level : {1, 2, 3, 4, 5}) {
    for (int16_t type = 0; type <= ctGuid; ++type) {
      // Besides the record-stored types, Memo, Blob and WideMemo are included; RoundTrip writes
      // and reads them through the integer codec.
      if (!VnlIsRecordStoredType(type) && type != ctMemo && type != ctBlob && type != ctWideMemo) continue;
      RoundTrip(type, level, false);
      // The flagged variant runs only where the type has a null-flag byte at that level.
      if (VnlTypeHasNullFlag(type, level)) RoundTrip(type, level, true);
    }
  }
}

TEST(VnlFieldCodec, OldLevelsStoreCodePage850AndSixByteReals) {
  uint8_t b[16] = {};
  // Level 1 stores characters in code page 850, so Ä (0xC4 in the caller's text) becomes 0x8E.
  // Level 2 stores the byte as given.
  VnlFieldPutChar(b, 0, 1, false, '\xC4', 1, false);  // Ä
  EXPECT_EQ(b[0], 0x8E);
  VnlFieldPutChar(b, 0, 1, false, '\xC4', 2, false);
  EXPECT_EQ(b[0], 0xC4);

  // The string keeps its length byte 2, and ü is converted to 0x81 the same way.
  VnlFieldPutString(b, 0, 6, false, "\xFC" "b", 1, false);  // üb
  EXPECT_EQ(b[0], 2);
  EXPECT_EQ(b[1], 0x81);
  EXPECT_EQ(b[2], 'b');

  // At level 1 a Float takes six bytes in the old real format, and 1.0 reads back exactly.
  VnlFieldPutFloat(b, 0, 6, false, 1.0, 1, false);
  const uint8_t one[6] = {129, 0, 0, 0, 0, 0};
  EXPECT_EQ(std::memcmp(b, one, 6), 0);
  double v;
  EXPECT_TRUE(VnlFieldGetFloat(b, 0, 6, v, 1, false));
  EXPECT_EQ(v, 1.0);
}

TEST(VnlFieldCodec, StringFormsFollowTheFieldSize) {
  std::vector<uint8_t> b(400, 0xAA);
  std::string v;
  // Length 255: size 256, a length byte.
  VnlFieldPutString(b.data(), 0, 256, false, std::string(300, 'x'), 5, false);
  EXPECT_EQ(b[0], 255);
  EXPECT_TRUE(VnlFieldGetString(b.data(), 0, 256, v, 5, false));
  EXPECT_EQ(v, std::string(255, 'x'));
  // With the null-flag byte: size 257, still a length byte.
  VnlFieldPutString(b.data(), 0, 257, false, std::string(300, 'y'), 5, true);
  EXPECT_EQ(b[0], 255);
  EXPECT_EQ(b[256], 1);
  // Length 256: size 258, a 16-bit length.
  VnlFieldPutString(b.data(), 0, 258, false, std::string(300, 'z'), 5, false);
  EXPECT_EQ(b[0], 0);
  EXPECT_EQ(b[1], 1);
  EXPECT_TRUE(VnlFieldGetString(b.data(), 0, 258, v, 5, false));
  EXPECT_EQ(v, std::string(256, 'z'));
  // A String field of length 2 keeps "ab" of "abc".
  VnlFieldPutString(b.data(), 0, 3, false, "abc", 5, false);
  VnlFieldGetString(b.data(), 0, 3, v, 5, false);
  EXPECT_EQ(v, "ab");
}

TEST(VnlFieldCodec, OneCharacterStringField) {
  for (bool flag : {false, true}) {
    // A one-character field has no length byte. The character itself is the value, and 0 means the
    // empty string.
    const int32_t size = flag ? 2 : 1;
    uint8_t b[2] = {};
    std::string v;
    VnlFieldPutString(b, 0, size, false, "Qx", 5, flag);
    EXPECT_EQ(b[0], 'Q');
    EXPECT_TRUE(VnlFieldGetString(b, 0, size, v, 5, flag));
    EXPECT_EQ(v, "Q");
    VnlFieldPutString(b, 0, size, false, "", 5, flag);
    EXPECT_EQ(b[0], 0);
    VnlFieldGetString(b, 0, size, v, 5, flag);
    EXPECT_EQ(v, "");
  }
}

TEST(VnlFieldCodec, DamagedLengthsAreCutToTheField) {
  std::vector<uint8_t> b(600, 'q');
  std::string v;
  // An 11-byte field holds only 10 characters after its length byte, so a stored length of 200
  // reads as 10.
  b[0] = 200;  // length byte beyond a field of 11 bytes
  VnlFieldGetString(b.data(), 0, 11, v, 5, false);
  EXPECT_EQ(v.size(), 10u);
  b[0] = 0xFF;
  // A 300-byte field with a two-byte length holds at most 298 characters, so 0xFFFF is cut to
  // that.
  b[1] = 0xFF;  // 16-bit length beyond a field of 300 bytes
  VnlFieldGetString(b.data(), 0, 300, v, 5, false);
  EXPECT_EQ(v.size(), 298u);
  std::u16string w;
  // For wide strings, 23 bytes less two length bytes and the flag byte leaves 20 bytes, which is
  // 10 characters.
  VnlFieldGetWideString(b.data(), 0, 23, w, 5, true);  // (23 - 3) / 2 characters at most
  EXPECT_EQ(w.size(), 10u);
}

TEST(VnlFieldCodec, TimeUnitsFollowTheFieldSize) {
  uint8_t b[9] = {};
  int64_t v;
  // One minute is 600000000 units, as minutes90 shows. A two-byte field keeps whole minutes, so
  // the extra 599999999 is dropped and 90 is stored.
  const int64_t minutes90 = 90LL * 600000000;
  VnlFieldPutTime(b, 0, 2, false, minutes90 + 599999999, 5, false);  // truncated to whole minutes
  EXPECT_EQ(b[0], 90);
  EXPECT_TRUE(VnlFieldGetTime(b, 0, 2, v, 5, false));
  EXPECT_EQ(v, 54000000000);
  // Size 3 with a flag byte has the same two value bytes and the same minute unit.
  VnlFieldPutTime(b, 0, 3, false, minutes90, 5, true);
  VnlFieldGetTime(b, 0, 3, v, 5, true);
  EXPECT_EQ(v, 54000000000);

  // Four value bytes (size 5 less the flag) keep milliseconds of 10000 units each. So 12345678 is
  // stored as 1234 and reads back as 12340000.
  VnlFieldPutTime(b, 0, 5, false, 12345678, 5, true);  // 1234.5678 ms
  EXPECT_TRUE(VnlFieldGetTime(b, 0, 5, v, 5, true));
  EXPECT_EQ(v, 12340000);
  // Eight value bytes keep the full value.
  VnlFieldPutTime(b, 0, 9, false, 12345678, 5, true);
  VnlFieldGetTime(b, 0, 9, v, 5, true);
  EXPECT_EQ(v, 12345678);

  // 40000 minutes do not fit 16 bits.
  EXPECT_THROW(VnlFieldPutTime(b, 0, 2, false, 40000LL * 600000000, 5, false), ERangeError);
}

TEST(VnlFieldCodec, ZeroFilledBufferIsNullOrNoValue) {
  uint8_t b[32] = {};
  std::string s;
  int32_t i;
  uint8_t e;
  TVnlTimeStamp ts;
  double f;
  TGUID g;
  // With null-flag byte: NULL everywhere.
  EXPECT_FALSE(VnlFieldGetString(b, 0, 12, s, 5, true));
  EXPECT_FALSE(VnlFieldGetInteger(b, 0, 5, i, 5, true));
  EXPECT_FALSE(VnlFieldGetFloat(b, 0, 9, f, 5, true));
  EXPECT_FALSE(VnlFieldGetGuid(b, 0, 17, g, 5, true));
  EXPECT_FALSE(VnlFieldGetTimeStamp(b, 0, 9, ts, 5, true));
  // Without: zero values; Enum, Link (with the byte) and TimeStamp say "no value".
  EXPECT_TRUE(VnlFieldGetString(b, 0, 12, s, 5, false));
  EXPECT_EQ(s, "");
  EXPECT_TRUE(VnlFieldGetInteger(b, 0, 4, i, 5, false));
  EXPECT_EQ(i, 0);
  // Enum and TimeStamp report no value for zero bytes even without a flag byte. Link does the same
  // with a flag byte present, because its presence comes from the number.
  EXPECT_FALSE(VnlFieldGetEnum(b, 0, 1, e, 5, false));
  EXPECT_FALSE(VnlFieldGetLink(b, 0, 5, i, 5, true));
  EXPECT_FALSE(VnlFieldGetTimeStamp(b, 0, 8, ts, 5, false));
}

TEST(VnlFieldCodec, LinkWithNullFlagIgnoresTheFlagByte) {
  uint8_t b[5] = {7, 0, 0, 0, 0};  // value 7, null-flag byte 0
  int32_t v;
  // Link presence comes from the stored number, not from the flag byte, so value 7 with flag 0
  // still reads as present.
  EXPECT_TRUE(VnlFieldGetLink(b, 0, 5, v, 5, true));
  EXPECT_EQ(v, 7);
}

TEST(VnlFieldCodec, IntegerOrZeroWritesNoFlagByte) {
  uint8_t b[5] = {1, 2, 3, 4, 0xEE};
  // Writes four little-endian bytes, all 0 when the flag argument is true, and leaves the
  // following byte untouched.
  VnlFieldPutIntegerOrZero(b, 0, true, 99);
  EXPECT_EQ(std::vector<uint8_t>(b, b + 5), (std::vector<uint8_t>{0, 0, 0, 0, 0xEE}));
  VnlFieldPutIntegerOrZero(b, 0, false, 0x01020304);
  EXPECT_EQ(std::vector<uint8_t>(b, b + 5), (std::vector<uint8_t>{4, 3, 2, 1, 0xEE}));
}

}  // namespace
