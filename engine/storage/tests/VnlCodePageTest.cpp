/*
 * Checks the conversions between code page 850 (OEM) and Windows ANSI, the HTML entity output and
 * the transliteration. Two table tests pin single mappings in each direction and a round-trip test
 * covers the shared ranges. The in-place test chains the string converters over one buffer, so
 * each step starts from the result of the step before.
 */
#include "engine/storage/VnlCodePage.h"

#include <gtest/gtest.h>

namespace {

// Both helpers pass through char and back through unsigned char, so results compare as 0 to 255
// whatever the signedness of char.
unsigned O2A(int c) { return static_cast<unsigned char>(VnlOemToAnsiChar(static_cast<char>(c))); }
unsigned A2O(int c) { return static_cast<unsigned char>(VnlAnsiToOemChar(static_cast<char>(c))); }

// Several OEM codes share one ANSI result: 176 through 254 in the 166 rows, and the '+' and '-'
// rows. For these codes this direction cannot be reversed.
TEST(VnlCodePageTest, OemToAnsiTable) {
  struct {
    int oem, ansi;
  } cases[] = {
      {'A', 'A'}, {132, 228},  // a-umlaut
      {129, 252}, {225, 223}, {142, 196}, {153, 214}, {154, 220}, {155, 248}, {159, 131},
      {15, 164},  {20, 182},   {21, 167}, {1, 1},     {127, 127},
      {176, 166}, {180, 166},  {185, 166}, {186, 166}, {204, 166}, {219, 166}, {254, 166},
      {187, '+'}, {188, '+'},  {191, '+'}, {192, '+'}, {195, '+'}, {197, '+'}, {200, '+'},
      {201, '+'}, {206, '+'},  {217, '+'}, {218, '+'},
      {193, '-'}, {194, '-'},  {196, '-'}, {202, '-'}, {203, '-'}, {205, '-'},
      {213, 'i'}, {220, '_'},  {223, 175}, {242, '='}, {255, 255},
  };
  for (auto c : cases) EXPECT_EQ(O2A(c.oem), static_cast<unsigned>(c.ansi)) << c.oem;
}

// ANSI codes 128 to 159 become a printable ASCII substitute, such as '\'' for 145 or '_' for 129.
// 160 maps to 255.
TEST(VnlCodePageTest, AnsiToOemTable) {
  struct {
    int ansi, oem;
  } cases[] = {
      {'z', 'z'}, {15, 15},    {20, 20},  {228, 132}, {252, 129}, {223, 225}, {131, 159},
      {160, 255}, {128, '_'},  {129, '_'}, {141, '_'}, {143, '_'}, {144, '_'}, {157, '_'},
      {130, '\''}, {145, '\''}, {146, '\''}, {132, '"'}, {147, '"'}, {148, '"'}, {133, '.'},
      {134, 197}, {135, 206},  {136, '^'}, {137, '%'}, {138, 'S'}, {139, '<'}, {140, 'O'},
      {142, 'Z'}, {149, 7},    {150, '-'}, {151, '-'}, {152, '~'}, {153, 'T'}, {154, 's'},
      {155, '>'}, {156, 'o'},  {158, 'z'}, {159, 'Y'}, {255, 255},
  };
  for (auto c : cases) EXPECT_EQ(A2O(c.ansi), static_cast<unsigned>(c.oem)) << c.ansi;
}

TEST(VnlCodePageTest, SharedCharactersRoundTrip) {
  // Every ANSI character above 160 except the one code 850 lacks comes back.
  for (int c = 161; c < 255; ++c) EXPECT_EQ(O2A(A2O(c)), static_cast<unsigned>(c)) << c;
  for (int c = 0; c < 128; ++c) EXPECT_EQ(A2O(c), static_cast<unsigned>(c));
}

TEST(VnlCodePageTest, InPlaceConversions) {
  // Trace: 0x81 (129) becomes 252 and 0xC4 (196) becomes '-' by the table above. The reverse steps
  // turn 252 back into 129 but leave '-' alone, so the lost character stays lost.
  std::string s = "M\x81ller \xC4";
  VnlOemToAnsi(s);
  EXPECT_EQ(s, "M\xFCller -");
  VnlAnsiToOemShort(s);
  EXPECT_EQ(s, "M\x81ller -");
  VnlOemToAnsiShort(s);
  EXPECT_EQ(s, "M\xFCller -");
  VnlAnsiToOem(s);
  EXPECT_EQ(s, "M\x81ller -");
  char z[] = "\x84x";
  VnlOemToAnsiPChar(z);
  EXPECT_STREQ(z, "\xE4x");
  // A null pointer must be accepted without effect.
  VnlOemToAnsiPChar(nullptr);
  // U+20AC lies above 255 and passes through both wide conversions unchanged.
  std::u16string w = u"\u0084\u20AC";
  VnlOemToAnsiW(w);
  EXPECT_EQ(w, u"\u00E4\u20AC");
  VnlAnsiToOemW(w);
  EXPECT_EQ(w, u"\u0084\u20AC");
}

TEST(VnlCodePageTest, HtmlEntities) {
  EXPECT_EQ(VnlHtmlEntity('\xE4'), "&auml;");
  // 0x80 and 0xFF have no named entity and fall back to the decimal form.
  EXPECT_EQ(VnlHtmlEntity('\x80'), "&#128;");
  EXPECT_EQ(VnlHtmlEntity('a'), "a");
  EXPECT_EQ(VnlHtmlEntity('&'), "&amp;");
  EXPECT_EQ(VnlHtmlEntity('\xA2'), "&cslash;");
  EXPECT_EQ(VnlHtmlEntity('\xFF'), "&#255;");
  EXPECT_EQ(VnlHtmlEntityW(u'"'), u"&quot;");
  EXPECT_EQ(VnlHtmlEntityW(u'\u00DF'), u"&szlig;");
  EXPECT_EQ(VnlHtmlEntityW(u'\u20AC'), u"\u20AC");
  // The second argument lists characters that are left as they are, so '<' and '>' survive while
  // '&' and the u-umlaut are encoded.
  EXPECT_EQ(VnlHtmlEncodeW(u"<a&b> \u00FC", u"<>"), u"<a&amp;b> &uuml;");
}

TEST(VnlCodePageTest, Transliteration) {
  // Results are cut to ten characters. The hyphen is dropped and the second u-umlaut's UE ends the
  // text at MUEllerLUE. Likewise the last AE below keeps only its A.
  EXPECT_EQ(VnlTransliterate("M\xFCller-L\xFC" "denscheid"), "MUEllerLUE");
  EXPECT_EQ(VnlTransliterate("\xC4\xD6\xDC\xDF"), "AEOEUESS");
  EXPECT_EQ(VnlTransliterate("aaaaaaaaa\xE4"), "aaaaaaaaaA");
  EXPECT_EQ(VnlTransliterateChar('-'), "");
  EXPECT_EQ(VnlTransliterateChar('\xF6'), "OE");
  EXPECT_EQ(VnlTransliterateChar('x'), "x");
}

}  // namespace
