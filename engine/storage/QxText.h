// Text routines of the engine's lowest layer: separated lists, line and
// column positions, float <-> text, zero-terminated wide strings.
// Positions are 1-based, as the callers count them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// The next item of a separated list, starting at Pos; false at the end.
// An item that starts with Quote runs to the matching closing character
// (")" for "(", "]" for "[", "}" for "{", else Quote itself); separators
// inside it do not split. Blanks around an item are dropped.
bool QxNextListItemW(std::u16string_view S, char16_t Separator, char16_t Quote,
                     std::u16string& Item, int& Pos);
bool QxNextListItem(std::string_view S, char Separator, char Quote, std::string& Item, int& Pos);
// The same, the item cut to MaxLength characters.
bool QxNextListItemShort(std::string_view S, char Separator, char Quote, int MaxLength,
                         std::string& Item, int& Pos);
// Appends every item of S (as ANSI text) to Strings.
void QxSplitList(std::u16string_view S, char16_t Separator, char16_t Quote,
                 std::vector<std::string>& Strings);

// The 1-based index of Column on Line (CR LF, CR and LF each end a line), or -1.
int QxLineColumnToPos(std::u16string_view Text, int Line, int Column);
int QxLineColumnToPos(std::string_view Text, int Line, int Column);

// Fixed notation with at most 15 decimals and about 16 significant digits,
// without trailing zeros: 3.5 -> "3.5", 2 -> "2", 1e16 -> "10000000000000000".
std::string QxFloatToText(double X);
// Reads a number with a point as decimal separator; raises EConvertError
// "<text> is not a valid floating point number".
double QxStrToFloat(std::string_view Text);

// a..z to upper case; every other character unchanged.
char16_t QxWideUpCase(char16_t C);
size_t QxWStrLen(const char16_t* S);
char16_t* QxWStrCopy(char16_t* Dest, const char16_t* Source);
// Copies at most N characters and terminates (Dest holds N + 1 characters).
char16_t* QxWStrLCopy(char16_t* Dest, const char16_t* Source, size_t N);
char16_t* QxWStrPLCopy(char16_t* Dest, std::u16string_view Source, size_t N);
// At most N (and at most 255) characters of Source, stopping at a zero
// character, keeping the low byte of each; an absent source gives "".
void QxWideToShortString(std::string& Dest, const char16_t* Source, int N);
// 1-based position of Sub in Text at or after Offset; 0 when absent or Sub is empty.
int QxWidePosEx(std::u16string_view Sub, std::u16string_view Text, int Offset);
// 1-based position of the last C in S; 0 when absent.
int QxLastCharPos(char C, std::string_view S);
