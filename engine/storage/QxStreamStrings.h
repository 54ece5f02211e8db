// Strings in streams, in the little-endian layouts that table and column
// files store. A wide character is one UTF-16 code unit (two bytes); no
// layout carries a terminator. A short transfer raises the stream's
// EReadError or EWriteError.
//
//   wide, 32-bit count:   i32 n, then 2n bytes (nothing more when n <= 0)
//   wide, 16-bit count:   u16 n, then 2n bytes
//   wide, fixed field N:  the 16-bit layout, then N - n zero characters
//   ANSI, 32-bit length:  i32 n, then n bytes
#pragma once

#include <string>
#include <string_view>

class TStream;

std::u16string QxReadWideString32(TStream& Stream);
void QxWriteWideString32(TStream& Stream, std::u16string_view Value);
std::u16string QxReadWideString16(TStream& Stream);
// A text longer than 65535 characters raises ERangeError.
void QxWriteWideString16(TStream& Stream, std::u16string_view Value);
void QxWriteAnsiString32(TStream& Stream, std::string_view Value);
// Writes at most N characters of Value and pads the field to 2 + 2N bytes.
void QxWriteWideStringPadded(TStream& Stream, std::u16string_view Value, int N);
// Reads a fixed field of N characters; a stored count above N is a damaged
// field and raises EReadError.
std::u16string QxReadWideStringPadded(TStream& Stream, int N);
