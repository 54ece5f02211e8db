// Searching and editing of engine texts, engine-language string literals and
// counted wide buffers. Positions are 1-based; 0 means "not found".
#pragma once

#include <cstdint>
#include <memory>
#include <string>

int VnlCharPosFrom(char c, const std::string& s, int start);
int VnlCharPosFromW(char16_t c, const std::u16string& s, int start);
int VnlCharPosOrEnd(char c, const std::string& s, int start);  // length + 1 if none
int VnlDotPos(const std::string& s, int start);
// Substring at or after offset (at least 1); an empty substring gives 0.
int VnlPosEx(const std::string& sub, const std::string& s, int offset);
int VnlPosExW(const std::u16string& sub, const std::u16string& s, int offset);
int VnlCountChar(char c, const std::string& s);
bool VnlCharInShort(char c, const std::string& s);  // among the first 20 characters

void VnlReplaceCharShort(std::string& s, char from, char to);
void VnlReplaceChar(std::string& s, char from, char to);
void VnlReplaceCharW(std::u16string& s, char16_t from, char16_t to);
// Every occurrence, left to right, not overlapping; an empty pattern changes nothing.
std::u16string VnlReplaceAllW(const std::u16string& s, const std::u16string& pattern,
                              const std::u16string& replacement);

std::string VnlTrimLeftCharShort(const std::string& s, char c);
std::u16string VnlTrimLeftCharW(const std::u16string& s, char16_t c);
std::string VnlTrimRightCharShort(const std::string& s, char c);
std::u16string VnlTrimRightCharW(const std::u16string& s, char16_t c);

// A longer text is cut to its first n characters, a shorter one is filled.
std::string VnlPadRight(const std::string& s, int n, char fill);
std::string VnlPadLeft(const std::string& s, int n, char fill);

// "before^after" becomes "after^before"; a text without "^" is unchanged.
std::string VnlSwapAtCaretShort(const std::string& s);
std::string VnlSwapAtCaret(const std::string& s);
std::u16string VnlSwapAtCaretW(const std::u16string& s);

// Heap copies of short strings; the sub-copy holds the characters from..to
// (1-based, clamped to the text).
std::unique_ptr<std::string> VnlNewShortString(const std::string& s);
std::unique_ptr<std::string> VnlNewSubShortString(const std::string& s, int from, int to);
void VnlDisposeShortString(std::unique_ptr<std::string>& p);

// The text as an engine-language string literal: no literal ever contains its
// own delimiter; literals are joined by "+" where the quote kind changes.
std::u16string VnlQuotedStrW(const std::u16string& s);

// Counted wide buffer: buf[0] is the character count n, buf[1..n] the text.
// Capacities are in characters and never above 65535.
int VnlCountedLength(const char16_t* buf);
std::u16string VnlCountedToWideString(const char16_t* buf);
void VnlWideStringToCounted(const std::u16string& s, char16_t* buf, int n);
void VnlWStrToCounted(const char16_t* z, char16_t* buf, int n);
// Writes at most n characters and a terminator (buffer of n + 1).
void VnlCountedToWStr(const char16_t* buf, char16_t* z, int n);
void VnlCopyCounted(const char16_t* src, char16_t* dst);
void VnlCopyCountedMax(const char16_t* src, char16_t* dst, int n);
int VnlCountedCharPos(char16_t c, const char16_t* buf);
void VnlSwapAtCaretCounted(char16_t* buf);
