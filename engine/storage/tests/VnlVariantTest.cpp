/*
 * Tests TVnlVariant, a tagged value whose Kind says which of Payload, Word, Text, List or a shared
 * OLE pointer holds the value. Each setter changes the kind and drops what the old kind held, and
 * a true Null argument leaves NULL instead. Further tests cover deep copying, zero values per
 * kind, negation, display text, and conversion to time stamps and to raw bytes. They also cover
 * the variant stack, whose entries stay in place as it grows, GUID ordering, and small allocation
 * and list helpers.
 */
#include "engine/storage/VnlVariant.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <vector>

#include "platform/base/Exception.h"

namespace {

// Walks the singly linked list from First through each Next.
std::vector<int32_t> Values(const TVnlIntList& l) {
  std::vector<int32_t> v;
  for (auto* n = l.First; n; n = n->Next) v.push_back(n->Value);
  return v;
}

// An empty interface type, used only to watch the variant's share of ownership through use_count.
class Ole : public IInterface {};

TEST(VnlVariantTest, SettersAndKinds) {
  TVnlVariant v;
  EXPECT_TRUE(v.IsEmpty());
  v.SetInteger(-5);
  EXPECT_EQ(v.Kind, kVnlKindInteger);
  EXPECT_EQ(v.Payload, -5);
  // An integer reads back as a float, while a string reads as 0.
  EXPECT_EQ(v.AsFloat(), -5.0);
  v.SetString(u"abc");
  EXPECT_EQ(v.Kind, kVnlKindString);
  EXPECT_EQ(v.AsFloat(), 0.0);
  v.SetFloat(false, kVnlKindReal, 2.5);
  EXPECT_TRUE(v.Text.empty());  // the string went with the kind
  EXPECT_EQ(v.AsFloat(), 2.5);
  v.SetTime(123);
  v.SetDate(739252);
  EXPECT_EQ(v.Kind, kVnlKindDate);
  // The packed date goes into Word, and the time goes into the low 32 bits of Payload.
  v.SetDateTime({VnlPackDate(2010, 12, 24), 1000});
  EXPECT_EQ(v.Word, VnlPackDate(2010, 12, 24));
  EXPECT_EQ(static_cast<int32_t>(v.Payload), 1000);
  // The given number becomes Kind itself, and 77 goes into Word.
  v.SetObject(1234, 77);
  EXPECT_EQ(v.Kind, 1234);
  EXPECT_EQ(v.Word, 77);
  auto ole = std::make_shared<Ole>();
  v.SetOleObject(ole);
  // The variant holds its own reference, which makes two, and Clear gives it up.
  EXPECT_EQ(ole.use_count(), 2);
  v.Clear();
  EXPECT_EQ(ole.use_count(), 1);
  EXPECT_EQ(v.Word, 0);
  const char16_t counted[] = {3, u'x', u'y', u'z', u'!'};
  // The first element, 3, is the length, so the '!' after the third character is left out.
  v.SetCountedString(counted);
  EXPECT_EQ(v.Text, u"xyz");
  // With Null every setter leaves NULL.
  v.SetInteger(1, true);
  EXPECT_TRUE(v.IsNull());
  v.SetString(u"a", true);
  EXPECT_TRUE(v.IsNull());
  v.SetObject(7, 1, true);
  EXPECT_TRUE(v.IsNull());
  v.SetOleObject(ole, true);
  EXPECT_TRUE(v.IsNull());
  // A NULL set keeps no reference to the object.
  EXPECT_EQ(ole.use_count(), 1);
  v.SetBinary("ab", 2, true);
  EXPECT_TRUE(v.IsNull());
  v.SetString(u"self");
  // Setting a string from its own Text keeps the value intact.
  v.SetString(v.Text);
  EXPECT_EQ(v.Text, u"self");
}

TEST(VnlVariantTest, BinaryValues) {
  TVnlVariant v;
  const uint8_t bytes[] = {0x01, 0x02, 0x03};
  // Bytes are packed two to a char16_t, low byte first: 01 02 gives 0x0201, the lone 03 gives
  // 0x0003, and Payload keeps the byte count 3.
  v.SetBinary(bytes, 3);
  EXPECT_EQ(v.Kind, kVnlKindBinary);
  EXPECT_EQ(v.Text.size(), 2u);
  EXPECT_EQ(v.Payload, 3);
  EXPECT_EQ(v.Text[0], 0x0201);
  EXPECT_EQ(v.Text[1], 0x0003);
  // The format 6 is stored in front as its own char, and Payload counts 4 bytes: 2 of data plus 2
  // for the format.
  v.SetBinaryWithFormat(u"\x0201", 6, false, 2);
  EXPECT_EQ(v.Text, std::u16string(u"\x0006\x0201"));
  EXPECT_EQ(v.Payload, 4);
  v.SetEmpty(kVnlKindBinary);
  EXPECT_EQ(v.Kind, kVnlKindBinary);
  EXPECT_EQ(v.Payload, 0);
  EXPECT_TRUE(v.Text.empty());
}

TEST(VnlVariantTest, AssignCopiesDeeply) {
  TVnlVariant source;
  source.Kind = kVnlKindIntList;
  // Each add returns 0 here.
  for (int i = 1; i <= 3; ++i) ASSERT_EQ(VnlIntListAdd(source.List, i * 10), 0);
  {
    TVnlVariant copy;
    // Assign builds new list nodes, so clearing the copy leaves the source's list untouched.
    copy.Assign(source);
    EXPECT_EQ(copy.Kind, kVnlKindIntList);
    EXPECT_EQ(Values(copy.List), std::vector<int32_t>({10, 20, 30}));
    EXPECT_NE(copy.List.First, source.List.First);
    copy.Clear();
    TVnlVariant viaCopy = source;
    EXPECT_EQ(viaCopy.List.Count, 3);
  }
  EXPECT_EQ(Values(source.List), std::vector<int32_t>({10, 20, 30}));

  struct {
    uint16_t kind;
    uint16_t expected;
  } kinds[] = {{kVnlKindUntyped, kVnlKindUntyped}, {10, kVnlKindEmpty}, {kVnlKindNull, kVnlKindNull},
               {1500, 1500},                      {kVnlKindObject, kVnlKindObject}};
  // Untyped, NULL and object kinds and the kind 1500 survive assignment, while the unknown 10
  // becomes empty; in every case the old string is dropped.
  for (auto k : kinds) {
    TVnlVariant s, t;
    s.Kind = k.kind;
    s.Word = 9;
    t.SetString(u"old");
    t.Assign(s);
    EXPECT_EQ(t.Kind, k.expected) << k.kind;
    EXPECT_TRUE(t.Text.empty());
  }
  TVnlVariant bin, binCopy;
  bin.SetBinary("xyz", 3);
  // Copy assignment carries the binary bytes and their count.
  binCopy = bin;
  EXPECT_EQ(binCopy.Text, bin.Text);
  EXPECT_EQ(binCopy.Payload, 3);

  // Moving takes the list away and leaves the source with no nodes.
  TVnlVariant moved = std::move(source);
  EXPECT_EQ(moved.List.Count, 3);
  EXPECT_EQ(source.List.First, nullptr);
}

TEST(VnlVariantTest, SetEmptyGivesZeroValues) {
  struct {
    uint16_t kind;
    uint16_t resultKind;
  } cases[] = {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}, {6, 6}, {7, 7}, {8, 8},
               {11, 11}, {254, 1}, {255, 255}, {1001, 1001}};
  // Every listed kind ends with zero Payload and Word; 254 turns into kind 1, and the other kinds
  // keep their number.
  for (auto c : cases) {
    TVnlVariant v;
    v.SetString(u"x");
    v.SetEmpty(c.kind);
    EXPECT_EQ(v.Kind, c.resultKind) << c.kind;
    EXPECT_EQ(v.Payload, 0) << c.kind;
    EXPECT_EQ(v.Word, 0) << c.kind;
  }
  TVnlVariant v;
  v.SetInteger(5);
  // For the unlisted kind 10, SetEmpty does nothing, not even clearing the value.
  v.SetEmpty(10);  // unknown: unchanged
  EXPECT_EQ(v.Payload, 5);
}

TEST(VnlVariantTest, Negate) {
  TVnlVariant v;
  v.SetInteger(INT64_MIN);
  // The most negative integer has no positive counterpart and is left as it is, yet Negate still
  // reports success.
  EXPECT_TRUE(v.Negate());
  EXPECT_EQ(v.Payload, INT64_MIN);
  v.SetInteger(7);
  EXPECT_TRUE(v.Negate());
  EXPECT_EQ(v.Payload, -7);
  v.SetFloat(false, kVnlKindReal, 0.0);
  // Negating 0.0 gives -0.0, which shows only through the sign bit.
  EXPECT_TRUE(v.Negate());
  EXPECT_TRUE(std::signbit(v.AsFloat()));
  v.SetNull();
  // NULL stays NULL and counts as success, while a string cannot be negated and is left unchanged.
  EXPECT_TRUE(v.Negate());
  EXPECT_TRUE(v.IsNull());
  v.SetString(u"a");
  EXPECT_FALSE(v.Negate());
  EXPECT_EQ(v.Text, u"a");
}

TEST(VnlVariantTest, DisplayText) {
  // ToString writes into s only for kinds it can show, so "unchanged" marks the kinds it skips.
  auto text = [](const TVnlVariant& v) {
    std::string s = "unchanged";
    v.ToString(s);
    return s;
  };
  TVnlVariant v;
  EXPECT_EQ(text(v), "");
  v.SetInteger(-42);
  EXPECT_EQ(text(v), "-42");
  v.SetFloat(false, kVnlKindReal, 0.1 + 0.2);
  // The sum 0.30000000000000004 is shown as 0.3.
  EXPECT_EQ(text(v), "0.3");
  v.SetString(u"\u00E4\u20AC");
  // Each character becomes a single byte, so two characters give two bytes and no UTF-8 sequence.
  EXPECT_EQ(text(v), "\xE4\x80");
  // 45296789 ms is 12:34:56.789; SetTime takes time in 100 ns steps, hence the factor 10000.
  v.SetTime(int64_t{45296789} * 10000);
  EXPECT_EQ(text(v), "12:34:56.789");
  v.SetDate(VnlDateToDayNumber(VnlPackDate(2010, 12, 24)));
  EXPECT_EQ(text(v), "24.12.2010");
  v.SetDateTime({VnlPackDate(2010, 12, 24), VnlEncodeTime(13, 45, 0, 5)});
  // Date and time are joined with an underscore, and the milliseconds are written as three digits.
  EXPECT_EQ(text(v), "24.12.2010_13:45:00.005");
  v.SetObject(1000, 12);
  // An object is shown as its Word.
  EXPECT_EQ(text(v), "12");
  v.SetOleObject(nullptr);
  EXPECT_EQ(text(v), "<Null>");
  v.SetOleObject(std::make_shared<Ole>());
  EXPECT_EQ(text(v), "<OleObject>");
  v.SetNull();
  EXPECT_EQ(text(v), "<null>");
  v.SetBinary("ab", 2);
  // Binary values and untyped ones leave the string as it was.
  EXPECT_EQ(text(v), "unchanged");
  v.SetEmpty(kVnlKindUntyped);
  v.Kind = kVnlKindUntyped;
  EXPECT_EQ(text(v), "unchanged");
}

TEST(VnlVariantTest, TimeStamps) {
  TVnlVariant v;
  TVnlTimeStamp ts{};
  v.SetDateTime({VnlPackDate(2010, 1, 2), 5});
  v.ToTimeStamp(ts);
  EXPECT_EQ(ts.Date, VnlPackDate(2010, 1, 2));
  EXPECT_EQ(ts.Time, 5);
  v.SetDate(367);
  v.ToTimeStamp(ts);
  // Day number 367 is 1 January of year 1.
  EXPECT_EQ(ts.Date, VnlPackDate(1, 1, 1));
  EXPECT_EQ(ts.Time, 0);
  v.SetTime(123456789);
  v.ToTimeStamp(ts);
  EXPECT_EQ(ts.Date, 0);
  // 123456789 in 100 ns steps truncates to 12345 ms, and a time alone has date 0.
  EXPECT_EQ(ts.Time, 12345);
  v.SetString(u"2010");
  try {
    v.ToTimeStamp(ts);
    ADD_FAILURE();
  } catch (const Exception& e) {
    // A string is refused, and the failed call leaves the variant as it was.
    EXPECT_EQ(e.Message(), "Variant is not a date/time value");
  }
  EXPECT_EQ(v.Text, u"2010");
  v.SetEmpty(kVnlKindDateTime);
  // An empty date/time gives a zero date and a zero time.
  v.ToTimeStamp(ts);
  EXPECT_EQ(ts.Date, 0);
  EXPECT_EQ(ts.Time, 0);
}

TEST(VnlVariantTest, RawValues) {
  uint8_t buf[512];
  uint16_t kind = 99;
  uint8_t isNull = 9;
  TVnlVariant v;
  std::memset(buf, 0xAA, sizeof buf);
  // An empty variant writes kind 0 and not-null, and clears the buffer: the last of the 512 bytes,
  // filled with 0xAA before, becomes 0.
  v.ToRawValue(kind, buf, isNull);
  EXPECT_EQ(kind, 0);
  EXPECT_EQ(isNull, 0);
  EXPECT_EQ(buf[511], 0);

  v.SetInteger(0x0102030405060708);
  v.ToRawValue(kind, buf, isNull);
  EXPECT_EQ(kind, 1);
  // An integer is written as 8 bytes, low byte first.
  EXPECT_EQ(buf[0], 0x08);
  EXPECT_EQ(buf[7], 0x01);

  v.SetString(std::u16string(300, u'\u0141'));
  v.ToRawValue(kind, buf, isNull);
  EXPECT_EQ(kind, 3);
  // The 300 characters are cut to 255. The count goes in the first two bytes, low byte first, and
  // each character follows as two bytes, low byte first, so 0x0141 gives 41 01.
  EXPECT_EQ(buf[0] | buf[1] << 8, 255);
  EXPECT_EQ(buf[2], 0x41);
  EXPECT_EQ(buf[3], 0x01);

  v.SetDateTime({VnlPackDate(1, 1, 1), 43200000});
  v.ToRawValue(kind, buf, isNull);
  EXPECT_EQ(kind, 2);
  uint64_t bits = 0;
  for (int i = 7; i >= 0; --i) bits = bits << 8 | buf[i];
  // A date/time becomes a double day count: day 367 plus 43,200,000 of the 86,400,000 ms in a day
  // gives 367.5.
  EXPECT_EQ(std::bit_cast<double>(bits), 367.5);

  v.SetNull();
  v.ToRawValue(kind, buf, isNull);
  // NULL writes kind 255 and sets isNull.
  EXPECT_EQ(kind, 255);
  EXPECT_EQ(isNull, 1);

  v.SetTime(5);
  kind = 77;
  v.ToRawValue(kind, buf, isNull);
  // A time value is not written at all, so kind keeps the caller's 77.
  EXPECT_EQ(kind, 77);  // nothing written
}

TEST(VnlVariantStackTest, PushKeepsEarlierEntriesInPlace) {
  TVnlVariantStack stack;
  std::vector<TVnlVariant*> handed;
  for (int i = 0; i < 1000; ++i) {
    // Each Push hands back an empty entry, and the saved addresses must stay valid through all the
    // growth that follows.
    TVnlVariant& v = stack.Push();
    EXPECT_TRUE(v.IsEmpty());
    v.SetInteger(i);
    handed.push_back(&v);
  }
  for (int i = 0; i < 1000; ++i) EXPECT_EQ(handed[static_cast<size_t>(i)]->Payload, i);
  EXPECT_EQ(&stack.Top(), handed.back());
  EXPECT_EQ(stack.Count(), 1000);
}

TEST(VnlVariantStackTest, PopClearsAndPushReuses) {
  TVnlVariantStack stack;
  stack.Push().SetString(u"a");
  stack.Push().SetString(u"b");
  const int32_t capacity = stack.Capacity();
  // The first growth makes room for 10 entries.
  EXPECT_EQ(capacity, 10);
  TVnlVariant* top = &stack.Top();
  // Popping 0 entries changes nothing.
  stack.Pop(0);
  EXPECT_EQ(stack.Count(), 2);
  stack.Pop(1);
  EXPECT_EQ(stack.Count(), 1);
  EXPECT_TRUE(top->IsEmpty());
  TVnlVariant& again = stack.Push();
  // The next Push reuses the cleared slot without growing the stack.
  EXPECT_EQ(&again, top);
  EXPECT_TRUE(again.IsEmpty());
  EXPECT_EQ(stack.Capacity(), capacity);
  stack.Pop(5);  // more than there are: all go
  EXPECT_EQ(stack.Count(), 0);
  EXPECT_THROW(stack.Top(), ERangeError);
}

TEST(VnlVariantStackTest, ReserveAndSetCapacityTerminate) {
  TVnlVariantStack stack;
  stack.Reserve(0);
  EXPECT_EQ(stack.Capacity(), 0);
  stack.Reserve(5);
  // A small request on an empty stack rounds up to 10 entries.
  EXPECT_EQ(stack.Capacity(), 10);
  stack.Reserve(25);  // further than count + 10
  EXPECT_EQ(stack.Capacity(), 25);
  // A negative request is ignored.
  stack.Reserve(-3);
  EXPECT_EQ(stack.Capacity(), 25);
  for (int i = 0; i < 3; ++i) stack.Push().SetInteger(i);
  stack.SetCapacity(1);  // never below the entries in use
  EXPECT_EQ(stack.Capacity(), 3);
  EXPECT_EQ(stack.Item(2).Payload, 2);
  // Growing keeps the entries already in use.
  stack.SetCapacity(40);
  EXPECT_EQ(stack.Capacity(), 40);
  EXPECT_TRUE(stack.Item(2).Kind == kVnlKindInteger);
}

TEST(VnlVariantTest, GuidOrder) {
  TGUID a, b;
  a.D1 = b.D1 = 1;
  a.D4[2] = 2;  // byte 10
  b.D4[7] = 1;  // byte 15 decides first
  // a differs at byte 10 and b at byte 15, yet b's byte decides, so later bytes of D4 are compared
  // before earlier ones.
  EXPECT_EQ(VnlCompareGuid(a, b), -1);
  EXPECT_EQ(VnlCompareGuid(b, a), 1);
  EXPECT_EQ(VnlCompareGuid(a, a), 0);
  TGUID c, d;
  c.D4[0] = 0xFF;  // byte 8 is the low byte of bytes 8-9
  d.D4[1] = 0x01;
  // Bytes 8 and 9 are compared as one 16-bit value with byte 9 high, so d's 0x0100 is greater than
  // c's 0x00FF.
  EXPECT_EQ(VnlCompareGuid(c, d), -1);
  TGUID e, f;
  e.D1 = 0x80000000u;
  f.D2 = 0xFFFF;
  EXPECT_EQ(VnlCompareGuid(e, f), 1);  // D1 unsigned and first
}

TEST(VnlVariantTest, SmallRoutines) {
  void* p = nullptr;
  // Returns the new block and also stores it in p.
  EXPECT_EQ(VnlAllocBlock(p, 16), p);
  ASSERT_NE(p, nullptr);
  VnlFreeBlock(p);
  EXPECT_EQ(p, nullptr);
  // A second free on the now-null pointer is accepted.
  VnlFreeBlock(p);
  EXPECT_EQ(VnlFreeHeapSpace(), 2147483646);
  EXPECT_EQ(VnlFreeStackSpace(), 30000);
  TVnlIntList a, b;
  VnlIntListAdd(a, 1);
  VnlIntListAdd(b, 9);
  // The first list is copied into the second, replacing its 9.
  VnlIntListAssign(a, b);
  EXPECT_EQ(Values(b), std::vector<int32_t>({1}));
  VnlIntListClear(a);
  VnlIntListClear(b);
  EXPECT_EQ(a.Count, 0);
  EXPECT_EQ(b.First, nullptr);
  TVnlVariant v;
  v.SetString(u"z");
  VnlVariantClear(&v);
  EXPECT_TRUE(v.IsEmpty());
}

}  // namespace
