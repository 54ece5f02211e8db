/*
 * Tests a byte stack and a sorter. The stack checks each pop against the size of the entry that
 * was pushed. The sorter collects fixed-size records, sorts them with a comparison the caller
 * supplies and hands them back through Eof and Next. PushState saves the sorter's list, read
 * cursor and context on its stack and starts an empty list; PopState puts them back, so a nested
 * sort can run while an outer one is only partly read.
 */
#include "engine/storage/VnlSorter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <algorithm>
#include <random>
#include <vector>

#include "engine/storage/VnlStack.h"
#include "platform/base/Exception.h"

namespace {

// Only key takes part in the order; seq carries the order in which records were added.
struct TRec {
  int32_t key;
  int32_t seq;
};

// Records arrive as raw bytes, so each is copied into a TRec before the comparison, which is a
// strict less-than on key.
bool KeyLess(TVnlRelation*, const uint8_t* a, const uint8_t* b, uint8_t& scratch, void*) {
  scratch = 1;
  TRec x, y;
  std::memcpy(&x, a, sizeof x);
  std::memcpy(&y, b, sizeof y);
  return x.key < y.key;
}

// Counts its calls in the context it is given.
bool CountingKeyLess(TVnlRelation* rel, const uint8_t* a, const uint8_t* b, uint8_t& scratch,
                     void* ctx) {
  // Sort passes along the context set by SetContext, which here points at the caller's counter.
  ++*static_cast<int*>(ctx);
  return KeyLess(rel, a, b, scratch, ctx);
}

// Reads from the current cursor until Eof, so a partly read sorter yields only the records that
// are left.
std::vector<int32_t> ReadKeys(TVnlSorter& s) {
  std::vector<int32_t> keys;
  while (!s.Eof()) {
    TRec r;
    s.Next(&r);
    keys.push_back(r.key);
  }
  return keys;
}

TEST(VnlStackTest, PopsInReverseOrderAndRefusesMismatches) {
  TVnlStack stack;
  const int32_t a = 1;
  const double b = 2.5;
  stack.Push(&a, sizeof a);
  stack.Push(&b, sizeof b);
  double b2 = 0;
  stack.Pop(&b2, sizeof b2);
  EXPECT_EQ(b2, 2.5);
  int16_t wrong = 0;
  // The top entry is 4 bytes, so a 2-byte pop is refused; the entry stays, and the next pop of the
  // right size still gets it.
  EXPECT_THROW(stack.Pop(&wrong, sizeof wrong), ERangeError);
  int32_t a2 = 0;
  stack.Pop(&a2, sizeof a2);
  EXPECT_EQ(a2, 1);
  EXPECT_TRUE(stack.IsEmpty());
  EXPECT_THROW(stack.Pop(&a2, sizeof a2), ERangeError);
}

TEST(VnlSorterTest, SortsAndReadsInOrder) {
  TVnlStack stack;
  TVnlSorter sorter(stack);
  EXPECT_TRUE(sorter.Eof());
  std::mt19937 rng(7);
  std::vector<int32_t> expected;
  for (int i = 0; i < 1000; ++i) {
    TRec r{static_cast<int32_t>(rng() % 100), i};
    sorter.Add(&r, sizeof r);
    expected.push_back(r.key);
  }
  int calls = 0;
  // The context set here reaches the comparison even though Sort's last argument is null.
  sorter.SetContext(&calls);
  sorter.Sort(CountingKeyLess, nullptr);
  EXPECT_GT(calls, 0);
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(ReadKeys(sorter), expected);
  // Eof becomes true once the last record has been read, but AtEnd only becomes true after a Next
  // past the end.
  EXPECT_FALSE(sorter.AtEnd());
  TRec r;
  sorter.Next(&r);  // nothing left
  EXPECT_TRUE(sorter.AtEnd());
  sorter.Clear();
  EXPECT_TRUE(sorter.Eof());
  EXPECT_FALSE(sorter.AtEnd());
  // A record of 70000 bytes is refused.
  EXPECT_THROW(sorter.Add(&r, 70000), ERangeError);
}

TEST(VnlSorterTest, UnsortedListReadsInAddOrderAndAddAfterSortAppends) {
  TVnlStack stack;
  TVnlSorter sorter(stack);
  for (int k : {3, 1, 2}) {
    TRec r{k, 0};
    sorter.Add(&r, sizeof r);
  }
  EXPECT_EQ(ReadKeys(sorter), (std::vector<int32_t>{3, 1, 2}));
  sorter.Sort(KeyLess, nullptr);
  TRec r{0, 0};
  sorter.Add(&r, sizeof r);
  // A record added after sorting is appended at the end and not merged into place, giving 1, 2, 3
  // and then 0.
  EXPECT_EQ(ReadKeys(sorter), (std::vector<int32_t>{1, 2, 3, 0}));
}

TEST(VnlSorterTest, PopStateRestoresListCursorAndContext) {
  TVnlStack stack;
  TVnlSorter sorter(stack);
  for (int k : {5, 4, 6}) {
    TRec r{k, 0};
    sorter.Add(&r, sizeof r);
  }
  sorter.Sort(KeyLess, nullptr);
  TRec r;
  // The sorted order is 4, 5, 6; one Next takes 4 and leaves the cursor on 5.
  sorter.Next(&r);  // cursor now on the second record
  int outerContext = 0;
  sorter.SetContext(&outerContext);

  sorter.PushState();
  // The pushed state starts with no records and with a context other than the outer one.
  EXPECT_TRUE(sorter.Eof());
  EXPECT_NE(sorter.Context(), &outerContext);
  for (int k : {9, 8}) {
    TRec n{k, 0};
    sorter.Add(&n, sizeof n);
  }
  sorter.Sort(KeyLess, nullptr);
  EXPECT_EQ(ReadKeys(sorter), (std::vector<int32_t>{8, 9}));
  sorter.PopState();

  EXPECT_EQ(sorter.Context(), &outerContext);
  // The outer list resumes at 5 and not from its start.
  EXPECT_EQ(ReadKeys(sorter), (std::vector<int32_t>{5, 6}));
  // PopState takes back everything that PushState put on the stack.
  EXPECT_TRUE(stack.IsEmpty());
}

}  // namespace
