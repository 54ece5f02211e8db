// Conversions between the engine's 8-bit text (Windows-1252), wide text
// (UTF-16) and UTF-8, the encoding of terminals and file names on disk.
//
// Characters that the target cannot hold become '?'. The five codes that
// Windows-1252 leaves unassigned (0x81, 0x8D, 0x8F, 0x90, 0x9D) map to the
// control characters of the same number, so that every byte round-trips.
#pragma once

#include <string>
#include <string_view>

std::u16string AnsiToWide(std::string_view Text);
std::string WideToAnsi(std::u16string_view Text);
std::string AnsiToUtf8(std::string_view Text);
std::string Utf8ToAnsi(std::string_view Text);
char16_t AnsiCharToWide(unsigned char C);
// The Windows-1252 byte for a wide character, or '?' when it has none.
char WideCharToAnsi(char16_t C);
