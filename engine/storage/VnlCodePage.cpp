/*
 * Converts single-byte text between two code pages through a pair of 256-entry lookup tables, and
 * renders characters as HTML. Each table is indexed by the byte read as unsigned, whether it comes
 * from narrow strings, null-terminated buffers or UTF-16 units below 256. HTML encoding looks a
 * code up in the named-entity list, falls back to a numeric reference for codes from 128 up, and
 * leaves lower codes as they are. Transliteration expands a few bytes into two letters, drops
 * hyphens and caps the result at ten characters.
 */
#include "engine/storage/VnlCodePage.h"

#include <iterator>

namespace {

// Code page 850 to Windows-1252.
constexpr unsigned char kOemToAnsi[256] = {
      0,   1,   2,   3,   4,   5,   6,   7,   8,   9,  10,  11,  12,  13,  14, 164,
     16,  17,  18,  19, 182, 167,  22,  23,  24,  25,  26,  27,  28,  29,  30,  31,
     32,  33,  34,  35,  36,  37,  38,  39,  40,  41,  42,  43,  44,  45,  46,  47,
     48,  49,  50,  51,  52,  53,  54,  55,  56,  57,  58,  59,  60,  61,  62,  63,
     64,  65,  66,  67,  68,  69,  70,  71,  72,  73,  74,  75,  76,  77,  78,  79,
     80,  81,  82,  83,  84,  85,  86,  87,  88,  89,  90,  91,  92,  93,  94,  95,
     96,  97,  98,  99, 100, 101, 102, 103, 104, 105, 106, 107, 108, 109, 110, 111,
    112, 113, 114, 115, 116, 117, 118, 119, 120, 121, 122, 123, 124, 125, 126, 127,
    199, 252, 233, 226, 228, 224, 229, 231, 234, 235, 232, 239, 238, 236, 196, 197,
    201, 230, 198, 244, 246, 242, 251, 249, 255, 214, 220, 248, 163, 216, 215, 131,
    225, 237, 243, 250, 241, 209, 170, 186, 191, 174, 172, 189, 188, 161, 171, 187,
    166, 166, 166, 166, 166, 193, 194, 192, 169, 166, 166,  43,  43, 162, 165,  43,
     43,  45,  45,  43,  45,  43, 227, 195,  43,  43,  45,  45, 166,  45,  43, 164,
    240, 208, 202, 203, 200, 105, 205, 206, 207,  43,  43, 166,  95, 166, 204, 175,
    211, 223, 212, 210, 245, 213, 181, 254, 222, 218, 219, 217, 253, 221, 175, 180,
    173, 177,  61, 190, 182, 167, 247, 184, 176, 168, 183, 185, 179, 178, 166, 255,
};

// Windows-1252 to code page 850.
constexpr unsigned char kAnsiToOem[256] = {
      0,   1,   2,   3,   4,   5,   6,   7,   8,   9,  10,  11,  12,  13,  14,  15,
     16,  17,  18,  19,  20,  21,  22,  23,  24,  25,  26,  27,  28,  29,  30,  31,
     32,  33,  34,  35,  36,  37,  38,  39,  40,  41,  42,  43,  44,  45,  46,  47,
     48,  49,  50,  51,  52,  53,  54,  55,  56,  57,  58,  59,  60,  61,  62,  63,
     64,  65,  66,  67,  68,  69,  70,  71,  72,  73,  74,  75,  76,  77,  78,  79,
     80,  81,  82,  83,  84,  85,  86,  87,  88,  89,  90,  91,  92,  93,  94,  95,
     96,  97,  98,  99, 100, 101, 102, 103, 104, 105, 106, 107, 108, 109, 110, 111,
    112, 113, 114, 115, 116, 117, 118, 119, 120, 121, 122, 123, 124, 125, 126, 127,
     95,  95,  39, 159,  34,  46, 197, 206,  94,  37,  83,  60,  79,  95,  90,  95,
     95,  39,  39,  34,  34,   7,  45,  45, 126,  84, 115,  62, 111,  95, 122,  89,
    255, 173, 189, 156, 207, 190, 221, 245, 249, 184, 166, 174, 170, 240, 169, 238,
    248, 241, 253, 252, 239, 230, 244, 250, 247, 251, 167, 175, 172, 171, 243, 168,
    183, 181, 182, 199, 142, 143, 146, 128, 212, 144, 210, 211, 222, 214, 215, 216,
    209, 165, 227, 224, 226, 229, 153, 158, 157, 235, 233, 234, 154, 237, 232, 225,
    133, 160, 131, 198, 132, 134, 145, 135, 138, 130, 136, 137, 141, 161, 140, 139,
    208, 164, 149, 162, 147, 228, 148, 246, 155, 151, 163, 150, 129, 236, 231, 255,
};

struct Entity {
  unsigned char code;
  const char* name;
};

constexpr Entity kEntities[] = {
    {34, "quot"},    {38, "amp"},     {60, "lt"},      {62, "gt"},      {162, "cslash"},
    {169, "copy"},   {192, "Agrave"}, {193, "Aacute"}, {194, "Acirc"},  {196, "Auml"},
    {197, "Aring"},  {198, "AElig"},  {200, "Egrave"}, {201, "Eacute"}, {202, "Ecirc"},
    {204, "Igrave"}, {205, "Iacute"}, {206, "Icirc"},  {209, "Ntilde"}, {210, "Ograve"},
    {211, "Oacute"}, {212, "Ocirc"},  {214, "Ouml"},   {216, "Oslash"}, {217, "Ugrave"},
    {218, "Uacute"}, {219, "Ucirc"},  {220, "Uuml"},   {223, "szlig"},  {224, "agrave"},
    {225, "aacute"}, {226, "acirc"},  {228, "auml"},   {229, "aring"},  {230, "aelig"},
    {232, "egrave"}, {233, "eacute"}, {234, "ecirc"},  {236, "igrave"}, {237, "iacute"},
    {238, "icirc"},  {241, "ntilde"}, {242, "ograve"}, {243, "oacute"}, {244, "ocirc"},
    {246, "ouml"},   {248, "oslash"}, {249, "ugrave"}, {250, "uacute"}, {251, "ucirc"},
    {252, "uuml"},
};
// The count pins the list length, so adding or dropping an entry fails to compile until the
// assertion is changed too.
static_assert(std::size(kEntities) == 51);

const char* EntityName(unsigned code) {
  // Linear search; null when the code has no named entity.
  for (const Entity& e : kEntities)
    if (e.code == code) return e.name;
  return nullptr;
}

// The HTML text of a code below 256, or an empty text for "the character itself".
std::string EntityText(unsigned code) {
  if (const char* name = EntityName(code)) return std::string("&") + name + ";";
  // Example: 38 gives "&amp;", 128 (no named entity) gives "&#128;", and 65 gives an empty text.
  if (code >= 128) return "&#" + std::to_string(code) + ";";
  return {};
}

}  // namespace

char VnlOemToAnsiChar(char c) {
  // The cast to unsigned char keeps bytes above 127 from forming a negative index where char is
  // signed.
  return static_cast<char>(kOemToAnsi[static_cast<unsigned char>(c)]);
}

char VnlAnsiToOemChar(char c) {
  return static_cast<char>(kAnsiToOem[static_cast<unsigned char>(c)]);
}

void VnlOemToAnsiShort(std::string& s) { VnlOemToAnsi(s); }

void VnlOemToAnsi(std::string& s) {
  for (char& c : s) c = VnlOemToAnsiChar(c);
}

void VnlOemToAnsiPChar(char* s) {
  if (!s) return;
  // Stops at the terminating null; a null pointer is left alone.
  for (; *s; ++s) *s = VnlOemToAnsiChar(*s);
}

void VnlAnsiToOemShort(std::string& s) { VnlAnsiToOem(s); }

void VnlAnsiToOem(std::string& s) {
  for (char& c : s) c = VnlAnsiToOemChar(c);
}

void VnlOemToAnsiW(std::u16string& s) {
  // Units from 256 up are outside the table and stay unchanged.
  for (char16_t& c : s)
    if (c < 256) c = kOemToAnsi[c];
}

void VnlAnsiToOemW(std::u16string& s) {
  for (char16_t& c : s)
    if (c < 256) c = kAnsiToOem[c];
}

std::string VnlHtmlEntity(char c) {
  std::string e = EntityText(static_cast<unsigned char>(c));
  // An empty entity text means the byte itself is written.
  return e.empty() ? std::string(1, c) : e;
}

std::u16string VnlHtmlEntityW(char16_t c) {
  if (c >= 256) return std::u16string(1, c);
  const std::string e = EntityText(c);
  if (e.empty()) return std::u16string(1, c);
  // Entity texts are ASCII, so widening byte by byte gives the same text in UTF-16.
  return std::u16string(e.begin(), e.end());
}

std::u16string VnlHtmlEncodeW(const std::u16string& text, const std::u16string& keep) {
  std::u16string out;
  // The input length is a lower bound for the output, since each character yields at least one
  // unit.
  out.reserve(text.size());
  for (char16_t c : text) {
    // Characters in keep are copied as they are, e.g. keep "&" leaves ampersands unencoded;
    // everything else goes through VnlHtmlEntityW.
    if (keep.find(c) != std::u16string::npos)
      out += c;
    else
      out += VnlHtmlEntityW(c);
  }
  return out;
}

std::string VnlTransliterateChar(char c) {
  switch (static_cast<unsigned char>(c)) {
    case 196: case 228: return "AE";
    case 214: case 246: return "OE";
    case 220: case 252: return "UE";
    case 223: return "SS";
    // A hyphen is dropped; each listed pair of codes maps to the same two-letter text.
    case '-': return {};
    default: return std::string(1, c);
  }
}

std::string VnlTransliterate(const std::string& s) {
  std::string out;
  for (char c : s) {
    out += VnlTransliterateChar(c);
    if (out.size() >= 10) break;
  }
  // The loop can overshoot by one when a two-letter text is appended at length 9, giving 11; the
  // resize trims it back to 10.
  if (out.size() > 10) out.resize(10);
  return out;
}
