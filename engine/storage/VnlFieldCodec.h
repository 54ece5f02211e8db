// The record field codec: typed reads and writes of one field of a record
// buffer, including its null-flag byte.
//
// A field of Size bytes starts at Offset; with HasNullFlag its last byte is
// the null-flag byte (1 = a value is present, 0 = NULL). Every read returns
// true when the field holds a value: without null-flag byte always (unless
// said otherwise), else the null-flag byte. Every write stores the value and,
// with HasNullFlag, the null-flag byte (0 when IsNull). Reads of NULL give 0
// for numbers, floats and GUIDs; string, character, time and time-stamp
// reads give whatever the value bytes hold.
//
// The codec trusts Size: callers pass fields of their own record buffers,
// whose definitions are checked when they are loaded.
#pragma once

#include <cstdint>
#include <string>

struct TGUID;
struct TVnlTimeStamp;

// String: one character when the value bytes are 1; a 16-bit length when
// Size > 257 (or Size = 257 without null-flag byte); a length byte otherwise.
// Below level 2 the text is code page 850 on disk.
bool VnlFieldGetString(const void* Buffer, int32_t Offset, int32_t Size, std::string& Value, int16_t Level, bool HasNullFlag);
void VnlFieldPutString(void* Buffer, int32_t Offset, int32_t Size, bool IsNull, const std::string& Value, int16_t Level, bool HasNullFlag);

// Char: one byte; below level 2 code page 850 on disk.
bool VnlFieldGetChar(const void* Buffer, int32_t Offset, int32_t Size, char& Value, int16_t Level, bool HasNullFlag);
void VnlFieldPutChar(void* Buffer, int32_t Offset, int32_t Size, bool IsNull, char Value, int16_t Level, bool HasNullFlag);

// Float: a double from level 2, a 6-byte real below (and in a field of only
// 6 value bytes).
bool VnlFieldGetFloat(const void* Buffer, int32_t Offset, int32_t Size, double& Value, int16_t Level, bool HasNullFlag);
void VnlFieldPutFloat(void* Buffer, int32_t Offset, int32_t Size, bool IsNull, double Value, int16_t Level, bool HasNullFlag);

// Enum: the ordinal byte; ordinal 0 is no value even without null-flag byte.
// Written with VnlFieldPutByte.
bool VnlFieldGetEnum(const void* Buffer, int32_t Offset, int32_t Size, uint8_t& Value, int16_t Level, bool HasNullFlag);

bool VnlFieldGetGuid(const void* Buffer, int32_t Offset, int32_t Size, TGUID& Value, int16_t Level, bool HasNullFlag);
void VnlFieldPutGuid(void* Buffer, int32_t Offset, int32_t Size, bool IsNull, const TGUID& Value, int16_t Level, bool HasNullFlag);

bool VnlFieldGetSmallInt(const void* Buffer, int32_t Offset, int32_t Size, int16_t& Value, int16_t Level, bool HasNullFlag);
void VnlFieldPutSmallInt(void* Buffer, int32_t Offset, int32_t Size, bool IsNull, int16_t Value, int16_t Level, bool HasNullFlag);

// Date, RecordId, LongInt, Memo, Blob and (write) Link: signed 32-bit.
bool VnlFieldGetInteger(const void* Buffer, int32_t Offset, int32_t Size, int32_t& Value, int16_t Level, bool HasNullFlag);
void VnlFieldPutInteger(void* Buffer, int32_t Offset, int32_t Size, bool IsNull, int32_t Value, int16_t Level, bool HasNullFlag);

bool VnlFieldGetInt64(const void* Buffer, int32_t Offset, int32_t Size, int64_t& Value, int16_t Level, bool HasNullFlag);
void VnlFieldPutInt64(void* Buffer, int32_t Offset, int32_t Size, bool IsNull, int64_t Value, int16_t Level, bool HasNullFlag);

// Link: signed 32-bit; with HasNullFlag the value 0 is no value (the
// null-flag byte is not consulted).
bool VnlFieldGetLink(const void* Buffer, int32_t Offset, int32_t Size, int32_t& Value, int16_t Level, bool HasNullFlag);

// Time in 100-ns units, stored by field size: 2 or 3 bytes whole minutes,
// 4 or 5 milliseconds, 8 or 9 the 100-ns value. Writing truncates to the
// stored unit; a value that does not fit the stored width raises ERangeError.
bool VnlFieldGetTime(const void* Buffer, int32_t Offset, int32_t Size, int64_t& Value, int16_t Level, bool HasNullFlag);
void VnlFieldPutTime(void* Buffer, int32_t Offset, int32_t Size, bool IsNull, int64_t Value, int16_t Level, bool HasNullFlag);

// Packed date, then milliseconds; without null-flag byte both words 0 are
// no value.
bool VnlFieldGetTimeStamp(const void* Buffer, int32_t Offset, int32_t Size, TVnlTimeStamp& Value, int16_t Level, bool HasNullFlag);
void VnlFieldPutTimeStamp(void* Buffer, int32_t Offset, int32_t Size, bool IsNull, const TVnlTimeStamp& Value, int16_t Level, bool HasNullFlag);

// Byte, Boolean, Enum.
bool VnlFieldGetByte(const void* Buffer, int32_t Offset, int32_t Size, uint8_t& Value, int16_t Level, bool HasNullFlag);
void VnlFieldPutByte(void* Buffer, int32_t Offset, int32_t Size, bool IsNull, uint8_t Value, int16_t Level, bool HasNullFlag);

// WideString: 16-bit count, then UTF-16 code units.
bool VnlFieldGetWideString(const void* Buffer, int32_t Offset, int32_t Size, std::u16string& Value, int16_t Level, bool HasNullFlag);
void VnlFieldPutWideString(void* Buffer, int32_t Offset, int32_t Size, bool IsNull, const std::u16string& Value, int16_t Level, bool HasNullFlag);

// A 32-bit field without null-flag byte: 0 for NULL, else the value.
void VnlFieldPutIntegerOrZero(void* Buffer, int32_t Offset, bool IsNull, int32_t Value);
