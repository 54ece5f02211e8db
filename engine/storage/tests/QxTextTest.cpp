/*
 * Tests the text helpers. These split separated lists with a quote character, turn a line and
 * column into a string position, and format and parse floats. Also covered are the wide-string
 * copy and search routines, TqxOutString buffers and the location and blob helpers of VnlCommon.
 * Positions are 1-based, with 0 or -1 meaning not found.
 */
#include "engine/storage/QxText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "engine/storage/QxOutString.h"
#include "engine/storage/VnlCommon.h"
#include "platform/base/Exception.h"

namespace {

// Collects every item QxNextListItemW yields from position 1. Each call moves pos past the item
// and its separator.
std::vector<std::u16string> Items(std::u16string_view S, char16_t Sep, char16_t Quote) {
  std::vector<std::u16string> r;
  std::u16string item;
  int pos = 1;
  while (QxNextListItemW(S, Sep, Quote, item, pos)) r.push_back(item);
  return r;
}

using W = std::vector<std::u16string>;

TEST(QxTextTest, NextListItemSplitsQuotedAndEmptyItems) {
  struct Case {
    std::u16string text;
    char16_t sep, quote;
    W items;
  } cases[] = {
      {u"(d,e), f", u',', u'(', {u"d,e", u"f"}},
      {u"a,,b", u',', u'"', {u"a", u"", u"b"}},
      {u"a, b ,  ", u',', u'"', {u"a", u"b"}},  // trailing separator and blanks: no item
      {u"a,", u',', u'"', {u"a"}},
      {u"' x y ' ; z", u';', u'\'', {u" x y ", u"z"}},  // blanks inside quotes kept
      {u"[a;b];{c}", u';', u'[', {u"a;b", u"{c}"}},
      {u"\t\r\n", u',', u'"', {}},
      {u"", u',', u'"', {}},
      {u"(", u',', u'(', {}},  // a lone quote never reads past the end
      {u"(a,b", u',', u'(', {u"a,b"}},  // unclosed quote runs to the end
  };
  for (const auto& c : cases) EXPECT_EQ(Items(c.text, c.sep, c.quote), c.items);
}

TEST(QxTextTest, NextListItemEndLeavesItemAndAnsiForms) {
  std::u16string item = u"keep";
  int pos = 3;
  // When only blanks remain, the call returns false and leaves item as it was. A start beyond the
  // end clears item instead.
  EXPECT_FALSE(QxNextListItemW(u"a,  ", u',', u'"', item, pos));  // only blanks follow
  EXPECT_EQ(item, u"keep");
  pos = 9;
  EXPECT_FALSE(QxNextListItemW(u"a", u',', u'"', item, pos));  // beyond the end
  EXPECT_EQ(item, u"");

  std::string s;
  pos = 1;
  // The short form cuts the item to 3 chars but still moves pos past the whole item and its
  // separator, to 8.
  ASSERT_TRUE(QxNextListItemShort("abcdef,g", ',', '"', 3, s, pos));
  EXPECT_EQ(s, "abc");
  EXPECT_EQ(pos, 8);
  ASSERT_TRUE(QxNextListItem("abcdef,g", ',', '"', s, pos));
  EXPECT_EQ(s, "g");

  std::vector<std::string> list{"first"};
  // QxSplitList appends to the list without clearing it, turning each wide item into 8-bit text.
  QxSplitList(u"x, \u00E4\u20AC ,(y,z)", u',', u'(', list);
  EXPECT_EQ(list, (std::vector<std::string>{"first", "x", "\xE4\x80", "y,z"}));
}

TEST(QxTextTest, LineColumnToPos) {
  struct Case {
    std::u16string text;
    int line, column, pos;
  } cases[] = {
      {u"ab\r\ncd", 1, 1, 1},  {u"ab\r\ncd", 1, 3, 3},  {u"ab\r\ncd", 1, 4, -1},
      {u"ab\r\ncd", 2, 1, 5},  {u"ab\r\ncd", 2, 3, 7},  {u"ab\r\ncd", 2, 4, -1},
      {u"ab\r\ncd", 3, 1, -1}, {u"a\rb\nc", 3, 2, 6},   {u"a\n\nb", 3, 1, 4},
      {u"a\n", 2, 1, 3},       {u"", 1, 1, 1},          {u"abc", 0, 1, -1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(QxLineColumnToPos(c.text, c.line, c.column), c.pos)
        << c.line << ":" << c.column;
  }
  // The 8-bit overload gives the same positions.
  EXPECT_EQ(QxLineColumnToPos(std::string_view("ab\r\ncd"), 2, 3), 7);
}

TEST(QxTextTest, FloatToText) {
  struct Case {
    double x;
    const char* text;
  } cases[] = {
      {3.5, "3.5"},
      {2, "2"},
      {-0.25, "-0.25"},
      {1234567.125, "1234567.125"},
      {0.1, "0.1"},
      {100, "100"},
      {0, "0"},
      {-0.0, "0"},
      {1e-16, "0"},
      {0.3, "0.3"},
      {-9999999999999998.0, "-9999999999999998"},
      // From 10^16 on, every integer digit stays.
      {1e16, "10000000000000000"},
      {-1e16, "-10000000000000000"},
      {12345678901234567890.0, "12345678901234567000"},
      {1e20, "100000000000000000000"},
  };
  for (const auto& c : cases) EXPECT_EQ(QxFloatToText(c.x), c.text) << c.x;
  for (double x : {1e16, 1e20, 123456789012345678.0, 3.5e25})
    EXPECT_EQ(QxStrToFloat(QxFloatToText(x)), x);
}

TEST(QxTextTest, StrToFloat) {
  struct Case {
    const char* text;
    double value;
  } good[] = {{"1.5", 1.5}, {" -2.25 ", -2.25}, {"+3", 3}, {"1e3", 1000}, {".5", 0.5}, {"7.", 7}};
  // Surrounding blanks, a leading plus, an exponent, and a missing digit on either side of the
  // point are all accepted.
  for (const auto& c : good) EXPECT_EQ(QxStrToFloat(c.text), c.value) << c.text;
  // Any other text, such as a comma decimal, trailing text, inf, nan, hex or an overflowing
  // exponent, raises EConvertError with a message quoting the input.
  for (const char* bad : {"", "abc", "1,5", "1.5x", "inf", "nan", "0x10", "--1", "1e999", "1e"}) {
    try {
      QxStrToFloat(bad);
      ADD_FAILURE() << bad;
    } catch (const EConvertError& e) {
      EXPECT_EQ(e.Message(), std::string(bad) + " is not a valid floating point number");
    }
  }
}

TEST(QxTextTest, WideStringRoutines) {
  // Only ASCII a..z change case, so U+00E4 and '{' stay as they are.
  EXPECT_EQ(QxWideUpCase(u'a'), u'A');
  EXPECT_EQ(QxWideUpCase(u'z'), u'Z');
  EXPECT_EQ(QxWideUpCase(u'\u00E4'), u'\u00E4');
  EXPECT_EQ(QxWideUpCase(u'{'), u'{');

  char16_t buf[8];
  EXPECT_EQ(QxWStrLen(QxWStrCopy(buf, u"abc")), 3u);
  // QxWStrLCopy copies at most the given count and terminates the result, and QxWStrPLCopy cuts
  // the same way.
  EXPECT_EQ(std::u16string(QxWStrLCopy(buf, u"abcdef", 4)), u"abcd");
  EXPECT_EQ(std::u16string(QxWStrLCopy(buf, u"ab", 4)), u"ab");
  EXPECT_EQ(std::u16string(QxWStrPLCopy(buf, u"xyz", 2)), u"xy");

  std::string s = "old";
  QxWideToShortString(s, u"A\u0141b\0cd", 10);
  EXPECT_EQ(s, "AAb");  // low byte of U+0141 is 'A'; stops at the zero
  // Copying stops at the limit, and a null source gives an empty string.
  QxWideToShortString(s, u"abcdef", 2);
  EXPECT_EQ(s, "ab");
  QxWideToShortString(s, nullptr, 5);
  EXPECT_EQ(s, "");

  // The search starts at a 1-based position and returns the 1-based hit or 0, and an empty pattern
  // never matches. QxLastCharPos gives the last occurrence.
  EXPECT_EQ(QxWidePosEx(u"b", u"abcb", 1), 2);
  EXPECT_EQ(QxWidePosEx(u"b", u"abcb", 3), 4);
  EXPECT_EQ(QxWidePosEx(u"b", u"abcb", 5), 0);
  EXPECT_EQ(QxWidePosEx(u"", u"abcb", 1), 0);
  EXPECT_EQ(QxLastCharPos('.', "a.b.c"), 4);
  EXPECT_EQ(QxLastCharPos('x', "a.b.c"), 0);
}

TEST(QxOutStringTest, CalleeFillsFewerCharactersThanGiven) {
  TqxOutString out;
  EXPECT_EQ(out.GetString(), "");
  // The callee may fill fewer chars than were allocated. GetString stops at the first zero, so
  // "abc" comes back rather than ten chars.
  char* p = out.AllocString(10);
  std::memcpy(p, "abc", 4);
  EXPECT_EQ(out.GetString(), "abc");
  EXPECT_EQ(out.GetWideString(), u"abc");
  EXPECT_EQ(out.GetString(), "abc");

  // After AllocWideString, GetString converts from the wide buffer.
  char16_t* w = out.AllocWideString(5);
  w[0] = u'\u20AC';
  w[1] = u'x';
  EXPECT_EQ(out.GetWideString(), u"\u20ACx");
  EXPECT_EQ(out.GetString(), "\x80x");
}

TEST(VnlCommonTest, LocationsAndTypes) {
  // A name with '@' splits at the first '@' into database and server. Without one, the whole name
  // is the database and the server is empty.
  EXPECT_TRUE(VnlIsRemoteSessionName(u"data@srv"));
  EXPECT_EQ(VnlDatabaseNameOf(u"data@srv"), u"data");
  EXPECT_EQ(VnlServerNameOf(u"data@srv"), u"srv");
  EXPECT_FALSE(VnlIsRemoteSessionName(u"/var/db"));
  EXPECT_EQ(VnlDatabaseNameOf(u"/var/db"), u"/var/db");
  EXPECT_EQ(VnlServerNameOf(u"/var/db"), u"");
  EXPECT_EQ(VnlServerNameOf(u"a@b@c"), u"b@c");

  // 7 and 1000 count as object types, while 8 and 999 do not.
  EXPECT_TRUE(VnlIsObjectType(7));
  EXPECT_TRUE(VnlIsObjectType(1000));
  EXPECT_FALSE(VnlIsObjectType(8));
  EXPECT_FALSE(VnlIsObjectType(999));

  TVnlBlobDataList list(2, TVnlBlobData{3, "x", u"y"});
  // Clearing keeps the list's length and resets each entry's column and data.
  VnlClearBlobDataList(list);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[1].Column, 0);
  EXPECT_TRUE(list[1].Data.empty() && list[1].WideData.empty());
}

}  // namespace
