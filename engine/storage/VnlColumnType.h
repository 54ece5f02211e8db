// Column type codes and the rules that go with them.
//
// Every column of a relation has one of 22 type codes; codes 14 and 15 are
// pseudo types that never describe a column, and a code above 21 is no type.
// Level 9999 stands for the newest table level in the rules below.
#pragma once

#include <cstdint>

enum : int16_t {
  ctChar = 0,
  ctString = 1,
  ctSmallInt = 2,
  ctFloat = 3,
  ctByte = 4,
  ctBoolean = 5,
  ctDate = 6,
  ctMemo = 7,
  ctEnum = 8,
  ctRecordId = 9,
  ctLink = 10,
  ctBlob = 11,
  ctRelation = 12,
  ctTime = 13,
  ctDirect = 14,
  ctHLine = 15,
  ctLongInt = 16,
  ctTimeStamp = 17,
  ctWideString = 18,
  ctWideMemo = 19,
  ctHugeInt = 20,
  ctGuid = 21,
};

constexpr int16_t VnlMaxColumnType = ctGuid;
constexpr int16_t VnlNewestLevel = 9999;

// Flag bits of a column definition.
enum : uint32_t {
  cfComputed = 0x01,      // the calculation is a computed value, else a default
  cfInfoPending = 0x02,   // cleared whenever the column information is read
  cfCalcKind2 = 0x04,     // a computed value of calculation kind 2 instead of 4
  cfNullFlag = 0x08,      // the field ends with a null-flag byte
  cfAllowsNull = 0x20,    // NULL values are allowed
};

// Default value bytes of a plain definition of the type (no null-flag byte).
int16_t VnlColumnTypeWidth(int16_t Type, int16_t Level);
// Whether a field of the type may end with a null-flag byte at the level.
bool VnlTypeHasNullFlag(int16_t Type, int16_t Level);
// Whether the type keeps NULL as a value of its own at the level (the
// zero value of Date, Memo, Enum, Link, Blob, Relation and WideMemo already
// means "no value").
bool VnlTypeAllowsNull(int16_t Type, int16_t Level);
// False for the types whose data lives outside the record.
bool VnlIsRecordStoredType(int16_t Type);
