/*
 * Maps a column type code and table level to the storage rules for that type: the default field
 * width, whether a null-flag byte may follow the value, whether NULL is a value of its own, and
 * whether the data sits in the record. VnlTypeAllowsNull builds on VnlTypeHasNullFlag, so a type
 * that cannot carry the flag never allows NULL.
 */
#include "engine/storage/VnlColumnType.h"

int16_t VnlColumnTypeWidth(int16_t Type, int16_t Level) {
  switch (Type) {
    case ctChar:
    case ctByte:
    case ctBoolean:
    case ctEnum:
      return 1;
    case ctString:
    case ctWideString:
      return 512;
    case ctSmallInt:
      return 2;
    case ctFloat:
      // Float takes 6 bytes at level 1 and 8 bytes from level 2 on.
      return Level < 2 ? 6 : 8;
    case ctDate:
    case ctMemo:
    case ctRecordId:
    case ctLink:
    case ctBlob:
    case ctTime:
    case ctLongInt:
    case ctWideMemo:
      return 4;
    case ctTimeStamp:
    case ctHugeInt:
      return 8;
    case ctGuid:
      return 16;
    default:  // Relation, the pseudo types and codes that are no type
      return 0;
  }
}

static bool IsColumnType(int16_t Type) {
  return Type >= 0 && Type <= VnlMaxColumnType && Type != ctDirect && Type != ctHLine;
}

bool VnlTypeHasNullFlag(int16_t Type, int16_t Level) {
  // RecordId never carries the flag. From level 4 every other real column type does; below level
  // 4, Char, String and WideString do not.
  if (!IsColumnType(Type) || Type == ctRecordId) return false;
  if (Level >= 4) return true;
  return Type != ctChar && Type != ctString && Type != ctWideString;
}

bool VnlTypeAllowsNull(int16_t Type, int16_t Level) {
  if (!VnlTypeHasNullFlag(Type, Level)) return false;
  switch (Type) {
    case ctDate:
    case ctMemo:
    case ctEnum:
    case ctLink:
    case ctBlob:
    case ctRelation:
    case ctWideMemo:
      return false;
    default:
      return true;
  }
}

bool VnlIsRecordStoredType(int16_t Type) {
  return Type != ctMemo && Type != ctBlob && Type != ctRelation && Type != ctWideMemo;
}
