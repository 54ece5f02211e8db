// Conversions between code page 850 ("OEM" text of older files) and
// Windows-1252 ("ANSI" text), HTML entities and the German transliteration.
#pragma once

#include <string>

char VnlOemToAnsiChar(char c);
char VnlAnsiToOemChar(char c);

// In-place conversions.
void VnlOemToAnsiShort(std::string& s);
void VnlOemToAnsi(std::string& s);
void VnlOemToAnsiPChar(char* s);  // zero-terminated
void VnlAnsiToOemShort(std::string& s);
void VnlAnsiToOem(std::string& s);
// Convert the code units below 256 and leave the others.
void VnlOemToAnsiW(std::u16string& s);
void VnlAnsiToOemW(std::u16string& s);

// One character as HTML: "&name;" for the named characters, "&#code;" for the
// other codes 128..255, else the character itself. The wide form returns code
// units of 256 and above unchanged.
std::string VnlHtmlEntity(char c);
std::u16string VnlHtmlEntityW(char16_t c);
// Replaces every character that does not occur in keep by its HTML form.
std::u16string VnlHtmlEncodeW(const std::u16string& text, const std::u16string& keep);

// Ä/ä -> "AE", Ö/ö -> "OE", Ü/ü -> "UE", ß -> "SS", "-" -> "", else itself.
std::string VnlTransliterateChar(char c);
// Transliterates every character; the result keeps at most 10 characters.
std::string VnlTransliterate(const std::string& s);
