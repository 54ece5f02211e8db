#include "engine/storage/VnlCollation.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Windows-1252 text from a readable form: "\xFC" etc. are written directly.
int Collate(const std::string& a, const std::string& b, int flags) {
  return VnlCollate(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()),
                    flags);
}

std::u16string Wide(const std::string& s) {
  std::u16string w;
  for (unsigned char c : s) w += static_cast<char16_t>(c);
  return w;
}

int CollateW(const std::string& a, const std::string& b, int flags) {
  const std::u16string wa = Wide(a), wb = Wide(b);
  return VnlCollateW(wa.data(), static_cast<int>(wa.size()), wb.data(), static_cast<int>(wb.size()),
                     flags);
}

struct CollateCase {
  const char* a;
  const char* b;
  int flags;
  int expected;
};

// The key order of stored indexes depends on every line of this table; the
// ANSI and the wide collation must agree on all of them.
const CollateCase kCollateCases[] = {
    {"", "", 0, 0},
    {"abc", "abc", 0, 0},
    {"abc", "ABC", 0, 0},
    {"abc", "ABC", kVnlCollateCaseSensitive, 1},
    {"ABC", "abd", 0, -1},
    {"ab", "abc", 0, -1},
    {"abc", "ab", 0, 1},
    // u-umlaut folds to U: only the accent tie-break remains, accented after.
    {"M\xFCller", "Muller", 0, 1},
    {"Muller", "M\xFCller", 0, -1},
    // Decided at the third character: L against E.
    {"M\xFCller", "MUELLER", 0, 1},
    {"MUELLER", "M\xFCller", 0, -1},
    // Sharp s is "ss" unless bit 2 is set.
    {"Stra\xDF" "e", "STRASSE", 0, 0},
    {"Stra\xDF" "e", "strasse", 0, 0},
    {"Stra\xDF" "e", "STRASSE", kVnlCollateSharpSNotSS, -1},
    {"\xDF", "ss", 0, 0},
    {"\xDF", "s", 0, 1},
    {"\xDF", "st", 0, -1},
    {"\xDF", "s\xDF", 0, -1},  // "ss" against "sss"
    {"\xDF\xDF", "ssss", 0, 0},
    // Accents at the same positions cancel; the earlier accent sorts after.
    {"r\xE9sum\xE9", "resume", 0, 1},
    {"resume", "r\xE9sum\xE9", 0, -1},
    {"r\xE9sum\xE9", "r\xE8sum\xE8", 0, 0},
    {"r\xE9sume", "resum\xE9", 0, 1},
    {"R\xC9SUM\xC9", "resume", 0, 1},
    // A difference in the letters wins over any accent.
    {"\xE9" "b", "ea", 0, 1},
    // Caret counts as a blank; 127 sorts after every other character.
    {"a^b", "a b", 0, 0},
    {"a\x7F", "a\xFF", 0, 1},
    {"a\x7F", "az", 0, 1},
    // Caron letters keep their codes and sort after Z.
    {"\x8E", "Z", 0, 1},
    // Prefix patterns.
    {"MUELLER", "Mu*", kVnlCollatePrefix, 0},
    {"muster", "Mu*", kVnlCollatePrefix, 0},
    {"MA", "Mu*", kVnlCollatePrefix, -1},
    {"M", "Mu*", kVnlCollatePrefix, -1},
    {"anything", "*", kVnlCollatePrefix, 0},
    {"Mu*", "Mu*", 0, 0},
    {"MUELLER", "Mu*", 0, 1},
};

TEST(VnlCollationTest, TableOfCasesNarrowAndWide) {
  for (const CollateCase& c : kCollateCases) {
    SCOPED_TRACE(std::string(c.a) + " <> " + c.b + " flags " + std::to_string(c.flags));
    EXPECT_EQ(Collate(c.a, c.b, c.flags), c.expected);
    EXPECT_EQ(CollateW(c.a, c.b, c.flags), c.expected);
  }
}

TEST(VnlCollationTest, IsAntisymmetricOverSampleWords) {
  const std::string words[] = {"",       "a",      "A",          "\xE4",  "ae",     "\xC4" "a",
                               "Stra\xDF" "e", "Strasse", "strasze", "M\xFCller", "Muller", "MUELLER",
                               "r\xE9sum\xE9", "resume", "\xDF", "ss", "s\xDF", "z\x7F", "a^"};
  for (const std::string& a : words)
    for (const std::string& b : words) {
      SCOPED_TRACE(a + " <> " + b);
      EXPECT_EQ(Collate(a, b, 0), -Collate(b, a, 0));
    }
}

TEST(VnlCollationTest, WideFoldsOnlyLatin1Range) {
  // Code units above 255 compare by value, not through the folding table.
  const std::u16string a = u"\u0100", b = u"A";
  EXPECT_EQ(VnlCollateW(a.data(), 1, b.data(), 1, 0), 1);
  const std::u16string c = u"a\u007F", d = u"a\uFFFE";
  EXPECT_EQ(VnlCollateW(c.data(), 2, d.data(), 2, 0), 1);
}

TEST(VnlCollationTest, CompareWrappersUseDefaultFlags) {
  EXPECT_EQ(VnlCompareText("abc", "ABC"), 0);
  EXPECT_EQ(VnlCompareTextShort("Muller", "M\xFCller"), -1);
  EXPECT_EQ(VnlCompareTextW(u"Stra\u00DFe", u"STRASSE"), 0);
  // Code page 850: 0x81 is u-umlaut; the callers' texts stay unchanged.
  const std::string a = "M\x81ller", b = "Muller";
  EXPECT_EQ(VnlCompareOemTextShort(a, b), 1);
  EXPECT_EQ(a, "M\x81ller");
}

TEST(VnlCollationTest, CaseMappingAndClasses) {
  struct {
    unsigned char in, up;
  } cases[] = {{'a', 'A'}, {'z', 'Z'}, {'A', 'A'}, {224, 192}, {246, 214}, {247, 247},
               {248, 216}, {254, 222}, {255, 159}, {223, 223}, {154, 154}, {'1', '1'}};
  for (auto c : cases) {
    EXPECT_EQ(static_cast<unsigned char>(VnlUpCaseLatin1(static_cast<char>(c.in))), c.up) << +c.in;
    EXPECT_EQ(VnlUpCaseLatin1W(c.in), c.up) << +c.in;
  }
  EXPECT_EQ(VnlLowerCaseLatin1W(u'A'), u'a');
  EXPECT_EQ(VnlLowerCaseLatin1W(192), 224);
  EXPECT_EQ(VnlLowerCaseLatin1W(215), 215);
  EXPECT_EQ(VnlLowerCaseLatin1W(159), 255);
  EXPECT_EQ(VnlUpCaseLatin1W(u'\u0101'), u'\u0101');
  std::u16string w = u"ab\u00E4\u00FF";
  VnlUpperCaseLatin1StrW(w);
  EXPECT_EQ(w, u"AB\u00C4\u009F");
  VnlLowerCaseLatin1StrW(w);
  EXPECT_EQ(w, u"ab\u00E4\u00FF");
  std::string s = "x\xE4";
  VnlUpperCaseLatin1Str(s);
  EXPECT_EQ(s, "X\xC4");

  EXPECT_TRUE(VnlIsLetter('q'));
  EXPECT_TRUE(VnlIsLetter('\xE4'));
  EXPECT_TRUE(VnlIsLetter('\xDF'));
  EXPECT_FALSE(VnlIsLetter('\xE9'));
  EXPECT_FALSE(VnlIsLetter('1'));
  for (char c : std::string("-09@AZaz_\xE4\xF6\xFC\xDF\xC4")) EXPECT_TRUE(VnlIsIdentChar(c)) << c;
  for (char c : std::string(" .+[`\xE9")) EXPECT_FALSE(VnlIsIdentChar(c)) << c;
  EXPECT_TRUE(VnlIsIdentCharW(u'\u00FC'));
  EXPECT_FALSE(VnlIsIdentCharW(u'\u0100'));
  EXPECT_TRUE(VnlIsDigit('7'));
  EXPECT_FALSE(VnlIsDigit('a'));
  EXPECT_TRUE(VnlIsPrintable(' '));
  EXPECT_TRUE(VnlIsPrintable('\xE4'));
  EXPECT_FALSE(VnlIsPrintable('\x1F'));
}

struct MaskCase {
  const char16_t* text;
  const char16_t* mask;
  bool caseSensitive;
  char16_t escape;
  char16_t anyString, anyChar;
  bool expected;
};

const MaskCase kMaskCases[] = {
    {u"Hello world", u"h*o?w*", false, 0, u'*', u'?', true},
    {u"Hello world", u"h*x", false, 0, u'*', u'?', false},
    {u"Hello world", u"h*o?w*", true, 0, u'*', u'?', false},
    {u"", u"", false, 0, u'*', u'?', true},
    {u"anything", u"", false, 0, u'*', u'?', true},
    {u"", u"*", false, 0, u'*', u'?', true},
    {u"", u"**", false, 0, u'*', u'?', true},
    {u"ab", u"ab%%", false, 0, u'%', u'_', true},
    {u"", u"?", false, 0, u'*', u'?', false},
    {u"abc", u"abc", false, 0, u'*', u'?', true},
    {u"abc", u"ab", false, 0, u'*', u'?', false},
    {u"ab", u"abc", false, 0, u'*', u'?', false},
    {u"abcbd", u"a*b?", false, 0, u'*', u'?', true},
    {u"abcbdx", u"a*b?", false, 0, u'*', u'?', false},
    {u"mississippi", u"m*iss*ppi", false, 0, u'*', u'?', true},
    {u"\u00E4rger", u"\u00C4*", false, 0, u'*', u'?', true},
    {u"\u00E4rger", u"\u00C4*", true, 0, u'*', u'?', false},
    // SQL LIKE with an escape character.
    {u"100%", u"100\\%", false, u'\\', u'%', u'_', true},
    {u"1000", u"100\\%", false, u'\\', u'%', u'_', false},
    {u"a_b", u"a\\_b", false, u'\\', u'%', u'_', true},
    {u"axb", u"a\\_b", false, u'\\', u'%', u'_', false},
    {u"X", u"\\x", false, u'\\', u'%', u'_', true},
    {u"X", u"\\x", true, u'\\', u'%', u'_', false},
    // A mask ending in the escape character matches nothing at that point.
    {u"ab", u"a\\", false, u'\\', u'%', u'_', false},
    {u"a\\", u"a\\", false, u'\\', u'%', u'_', false},
    {u"a", u"a\\", false, u'\\', u'%', u'_', false},
    {u"a\\", u"a\\\\", false, u'\\', u'%', u'_', true},
};

TEST(VnlMatchMaskTest, TableOfCases) {
  for (const MaskCase& c : kMaskCases) {
    SCOPED_TRACE(std::string(c.mask, c.mask + std::char_traits<char16_t>::length(c.mask)));
    EXPECT_EQ(VnlMatchMaskW(c.text, c.mask, c.caseSensitive, c.escape, c.anyString, c.anyChar),
              c.expected);
  }
}

TEST(VnlMatchMaskTest, ManyStarsAgainstLongTextFinishQuickly) {
  // Backtracking over every star would need about 40^20 steps here.
  const std::u16string text(40000, u'a');
  std::u16string mask;
  for (int i = 0; i < 20; ++i) mask += u"%a";
  EXPECT_FALSE(VnlMatchMaskW(text, mask + u"b", false, 0, u'%', u'_'));
  EXPECT_TRUE(VnlMatchMaskW(text, mask, false, 0, u'%', u'_'));
}

TEST(VnlMatchMaskTest, FileMasks) {
  EXPECT_TRUE(VnlMatchesMask("Hello world", "h*o?w*"));
  EXPECT_FALSE(VnlMatchesMask("Hello world", "h*x"));
  EXPECT_TRUE(VnlMatchesMask("PARTS.DAT", "*.dat"));
  EXPECT_TRUE(VnlMatchesMask("\xE4.txt", "\xC4*"));
  EXPECT_TRUE(VnlMatchesMask("a\\b", "a\\b"));  // no escape character
}

}  // namespace
