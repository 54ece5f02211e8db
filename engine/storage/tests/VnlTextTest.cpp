/*
 * Tests the text helpers for narrow, wide and length-counted strings. Positions are 1-based, 0
 * means not found, and a start of 0 behaves like a start of 1. A counted string keeps its length
 * in its first element, with the characters after it.
 */
#include "engine/storage/VnlText.h"

#include <gtest/gtest.h>

namespace {

TEST(VnlTextTest, SearchRoutines) {
  // 'b' sits at positions 2 and 4 of "abcb": a search from 1 finds the first, a search from 3
  // finds the second, and a search from 5, past the end, finds nothing.
  EXPECT_EQ(VnlCharPosFrom('b', "abcb", 1), 2);
  EXPECT_EQ(VnlCharPosFrom('b', "abcb", 3), 4);
  EXPECT_EQ(VnlCharPosFrom('b', "abcb", 5), 0);
  EXPECT_EQ(VnlCharPosFromW(u'b', u"abcb", 0), 2);
  // A missing character gives the length plus one, which is 4 for "abc".
  EXPECT_EQ(VnlCharPosOrEnd('x', "abc", 1), 4);
  EXPECT_EQ(VnlDotPos("a.b.c", 3), 4);
  EXPECT_EQ(VnlPosEx("b", "abcb", 3), 4);
  // An empty pattern is never found.
  EXPECT_EQ(VnlPosEx("", "abc", 1), 0);
  EXPECT_EQ(VnlPosExW(u"cb", u"abcb", 1), 3);
  EXPECT_EQ(VnlPosExW(u"b", u"abcb", 5), 0);
  EXPECT_EQ(VnlCountChar('a', "banana"), 3);
  // The 't' at position 20 is found, while the 'u' at position 21 is not.
  EXPECT_TRUE(VnlCharInShort('t', "0123456789012345678t"));
  EXPECT_FALSE(VnlCharInShort('u', "01234567890123456789u"));
}

TEST(VnlTextTest, EditingRoutines) {
  std::string s = "a.b.c";
  VnlReplaceChar(s, '.', '/');
  EXPECT_EQ(s, "a/b/c");
  std::u16string w = u"a.b";
  VnlReplaceCharW(w, u'.', u'-');
  EXPECT_EQ(w, u"a-b");
  // Matches are taken left to right without overlap, so "aaaa" holds two "aa" and becomes "bb".
  EXPECT_EQ(VnlReplaceAllW(u"aaaa", u"aa", u"b"), u"bb");
  // The replaced text is not searched again, so a replacement that contains the pattern does not
  // loop.
  EXPECT_EQ(VnlReplaceAllW(u"abab", u"ab", u"abab"), u"abababab");
  // An empty pattern leaves the text as it is.
  EXPECT_EQ(VnlReplaceAllW(u"abc", u"", u"x"), u"abc");
  EXPECT_EQ(VnlTrimLeftCharShort("00120", '0'), "120");
  EXPECT_EQ(VnlTrimRightCharShort("00120", '0'), "0012");
  // Trimming a string made only of the trim character leaves it empty.
  EXPECT_EQ(VnlTrimLeftCharW(u"***", u'*'), u"");
  EXPECT_EQ(VnlTrimRightCharW(u"ab  ", u' '), u"ab");
  EXPECT_EQ(VnlPadRight("ab", 4, '.'), "ab..");
  EXPECT_EQ(VnlPadLeft("ab", 4, '0'), "00ab");
  // Padding never makes a string longer than the width; a longer string is cut down to it.
  EXPECT_EQ(VnlPadLeft("abcdef", 3, '0'), "abc");
  EXPECT_EQ(VnlPadRight("abcdef", 3, ' '), "abc");
  EXPECT_EQ(VnlSwapAtCaret("Smith^John"), "John^Smith");
  // The split is at the first caret, so "a" and "b^c" change places around it.
  EXPECT_EQ(VnlSwapAtCaretShort("a^b^c"), "b^c^a");
  EXPECT_EQ(VnlSwapAtCaretW(u"plain"), u"plain");
  // Start 2 is 'b', and a count that reaches past the end stops at the end.
  auto p = VnlNewSubShortString("abcdef", 2, 40);
  EXPECT_EQ(*p, "bcdef");
  EXPECT_EQ(*VnlNewSubShortString("abcdef", 0, 2), "ab");
  EXPECT_EQ(*VnlNewSubShortString("abcdef", 5, 2), "");
  EXPECT_EQ(*VnlNewShortString("x"), "x");
  // Disposing also sets the caller's pointer to null.
  VnlDisposeShortString(p);
  EXPECT_EQ(p, nullptr);
}

TEST(VnlTextTest, QuotedLiterals) {
  struct {
    const char16_t* in;
    const char16_t* out;
  } cases[] = {
      {u"", u"''"},
      {u"abc", u"'abc'"},
      {u"''", u"\"''\""},
      {u"say \"hi\"", u"'say \"hi\"'"},
      {u"it's \"x\"", u"\"it's \"+'\"x\"'"},
      {u"\"a'b", u"'\"a'+\"'b\""},
  };
  // An empty text becomes ''. Single quotes are used unless the text contains one, and double
  // quotes otherwise; a text that holds both kinds is split into pieces, each quoted with the kind
  // it lacks, and the pieces are joined with '+'.
  for (auto c : cases) EXPECT_EQ(VnlQuotedStrW(c.in), c.out);
}

TEST(VnlTextTest, CountedBuffers) {
  char16_t buf[8] = {};
  // Only the first 5 characters are kept, with the count 5 in buf[0] and "hello" in buf[1] to
  // buf[5].
  VnlWideStringToCounted(u"hello world", buf, 5);
  EXPECT_EQ(VnlCountedLength(buf), 5);
  EXPECT_EQ(VnlCountedToWideString(buf), u"hello");
  // 'l' first appears at position 3 of "hello".
  EXPECT_EQ(VnlCountedCharPos(u'l', buf), 3);
  EXPECT_EQ(VnlCountedCharPos(u'z', buf), 0);
  char16_t z[4];
  // At most 3 characters are copied into z and ended with a zero, which is why z has room for 4.
  VnlCountedToWStr(buf, z, 3);
  EXPECT_EQ(std::u16string(z), u"hel");
  char16_t copy[8] = {};
  VnlCopyCountedMax(buf, copy, 2);
  EXPECT_EQ(VnlCountedToWideString(copy), u"he");
  VnlCopyCounted(buf, copy);
  EXPECT_EQ(VnlCountedToWideString(copy), u"hello");
  VnlWStrToCounted(u"ab^cd", copy, 7);
  VnlSwapAtCaretCounted(copy);
  EXPECT_EQ(VnlCountedToWideString(copy), u"cd^ab");
  // A null source gives an empty counted string.
  VnlWStrToCounted(nullptr, copy, 7);
  EXPECT_EQ(VnlCountedLength(copy), 0);
  // The count never exceeds 65535 whatever the caller's capacity.
  std::u16string big(70000, u'x');
  // The buffer holds the count plus 70000 characters.
  std::vector<char16_t> large(70001);
  VnlWideStringToCounted(big, large.data(), 70000);
  EXPECT_EQ(VnlCountedLength(large.data()), 65535);
}

}  // namespace
