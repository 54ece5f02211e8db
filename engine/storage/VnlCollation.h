// The engine's case mapping, character classes, collation and wildcard masks.
//
// ANSI text is Windows-1252 in std::string; wide text is UTF-16 code units in
// std::u16string. None of these routines looks at the process locale: the
// order they define is the order of string keys in stored index files.
#pragma once

#include <string>

// Upper case of an ANSI / wide character: a..z, 224..246 and 248..254 lose
// 32, 255 becomes 159; everything else is unchanged.
char VnlUpCaseLatin1(char c);
char16_t VnlUpCaseLatin1W(char16_t c);
// Lower case of a wide character: A..Z, 192..214 and 216..222 gain 32, 159
// becomes 255.
char16_t VnlLowerCaseLatin1W(char16_t c);

void VnlUpperCaseLatin1Str(std::string& s);
void VnlUpperCaseLatin1StrW(std::u16string& s);
void VnlLowerCaseLatin1StrW(std::u16string& s);

bool VnlIsLetter(char c);        // A..Z, Ä, Ö, Ü, ß after upper-casing
bool VnlIsIdentChar(char c);     // characters allowed in engine identifiers
bool VnlIsIdentCharW(char16_t c);
bool VnlIsDigit(char c);
bool VnlIsPrintable(char c);     // code above 31

// Collation flags.
constexpr int kVnlCollateCaseSensitive = 1;  // bit 0
constexpr int kVnlCollatePrefix = 2;         // bit 1: B ending in "*" is a prefix
constexpr int kVnlCollateSharpSNotSS = 4;    // bit 2: "ß" is not "ss"

// Engine collation: -1, 0 or 1. Accents are folded and only decide as a last
// tie-break (the text with the earlier accent sorts after); case is ignored
// unless asked; "ß" equals "ss"; "^" counts as a blank; 127 sorts last.
int VnlCollate(const char* a, int lenA, const char* b, int lenB, int flags);
int VnlCollateW(const char16_t* a, int lenA, const char16_t* b, int lenB, int flags);

int VnlCompareText(const std::string& a, const std::string& b);
int VnlCompareTextShort(const std::string& a, const std::string& b);
int VnlCompareTextW(const std::u16string& a, const std::u16string& b);
// Compares two code page 850 texts in the engine collation of their ANSI forms.
int VnlCompareOemTextShort(const std::string& a, const std::string& b);

// Wildcard match of a whole text against a mask. escape 0 means no escape
// character. The work is bounded by length(text) * length(mask).
bool VnlMatchMaskW(const std::u16string& text, const std::u16string& mask, bool caseSensitive,
                   char16_t escape, char16_t anyString, char16_t anyChar);
// File-mask match: case-insensitive, "*" and "?", no escape.
bool VnlMatchesMask(const std::string& text, const std::string& mask);
