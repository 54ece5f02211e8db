/*
 * Tests TDoubleLinkedList's cursor and sort and TDynArray's indexing and growth, storing TItem
 * records as raw bytes copied in and out with memcpy. The list's cursor runs over indexes 0 to the
 * count, where the count is a past-the-end position with no data; an insert goes before the
 * cursor, and a delete moves the cursor to the following node.
 */
#include "engine/storage/DoubleLinkedList.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/storage/DynArray.h"
#include "platform/base/Exception.h"

namespace {

struct TItem {
  int32_t key;
  int32_t seq;
};

// Reads keys, or sequence numbers when seq is set, walking Next from the first node.
std::vector<int32_t> Keys(TDoubleLinkedList& l, bool seq = false) {
  std::vector<int32_t> r;
  for (auto* n = l.FirstNode(); n != nullptr; n = n->Next) {
    TItem it;
    std::memcpy(&it, n->Data(), sizeof it);
    r.push_back(seq ? it.seq : it.key);
  }
  return r;
}

int32_t CurrentKey(TDoubleLinkedList& l) {
  TItem it;
  std::memcpy(&it, l.CurrentData(), sizeof it);
  return it.key;
}

void Add(TDoubleLinkedList& l, int32_t key, int32_t seq = 0) {
  TItem it{key, seq};
  l.Insert(&it);
}

TEST(DoubleLinkedListTest, InsertDeleteAndPosition) {
  TDoubleLinkedList list(sizeof(TItem));
  EXPECT_TRUE(list.IsEmpty());
  // With the cursor past the end each insert appends, and the cursor stays past the end, here at
  // index 3.
  for (int k : {1, 2, 3}) Add(list, k);  // past the end: appends
  EXPECT_EQ(list.CurrentIndex(), 3);
  EXPECT_EQ(list.CurrentData(), nullptr);
  EXPECT_EQ(Keys(list), (std::vector<int32_t>{1, 2, 3}));

  list.MoveTo(1);
  Add(list, 9);  // before the current node, which stays current
  EXPECT_EQ(Keys(list), (std::vector<int32_t>{1, 9, 2, 3}));
  EXPECT_EQ(list.CurrentIndex(), 2);
  EXPECT_EQ(CurrentKey(list), 2);

  // Deleting key 2 makes key 3 current at the same index 2.
  list.DeleteCurrent();
  EXPECT_EQ(list.CurrentIndex(), 2);
  EXPECT_EQ(CurrentKey(list), 3);
  list.DeleteCurrent();  // the last node: past the end
  EXPECT_EQ(list.CurrentData(), nullptr);
  EXPECT_EQ(list.CurrentIndex(), 2);
  EXPECT_EQ(Keys(list), (std::vector<int32_t>{1, 9}));
  Add(list, 4);
  EXPECT_EQ(list.LastNode()->Prev->Next, list.LastNode());
  // NodeAfter steps forward from a node: two steps from key 1 reach the last node, and five run
  // off the end.
  EXPECT_EQ(TDoubleLinkedList::NodeAfter(list.FirstNode(), 2), list.LastNode());
  EXPECT_EQ(TDoubleLinkedList::NodeAfter(list.FirstNode(), 5), nullptr);
}

TEST(DoubleLinkedListTest, NextAndPriorWrapThroughPastTheEnd) {
  TDoubleLinkedList list(sizeof(TItem));
  for (int k : {1, 2, 3}) Add(list, k);
  // Next from the last node goes past the end, and Next again wraps to the first node; Prior
  // mirrors this.
  list.Last();
  list.Next();
  EXPECT_EQ(list.CurrentData(), nullptr);
  EXPECT_EQ(list.CurrentIndex(), 3);
  list.Next();
  EXPECT_EQ(CurrentKey(list), 1);
  EXPECT_EQ(list.CurrentIndex(), 0);
  list.Prior();
  EXPECT_EQ(list.CurrentData(), nullptr);
  EXPECT_EQ(list.CurrentIndex(), 3);
  list.Prior();
  EXPECT_EQ(CurrentKey(list), 3);
  EXPECT_EQ(list.CurrentIndex(), 2);

  // MoveTo accepts 0 to the count; index i holds key i + 1, and 3 is past the end.
  for (int target : {1, 3, 0, 2, 1}) {
    list.MoveTo(target);
    EXPECT_EQ(list.CurrentIndex(), target);
    if (target < 3) {
      EXPECT_EQ(CurrentKey(list), target + 1);
    }
  }
  // Index 4 lies beyond the count of 3.
  EXPECT_THROW(list.MoveTo(4), ERangeError);
  list.Clear();
  list.Last();
  EXPECT_EQ(list.CurrentIndex(), 0);
  EXPECT_EQ(list.CurrentData(), nullptr);
}

// True when a sorts after b; equal keys compare false both ways.
bool KeyAfter(void*, const uint8_t* a, const uint8_t* b) {
  TItem x, y;
  std::memcpy(&x, a, sizeof x);
  std::memcpy(&y, b, sizeof y);
  return x.key > y.key;
}

struct TCountingList : TDoubleLinkedList {
  using TDoubleLinkedList::TDoubleLinkedList;
  int changed = 0;
  void Changed() override { ++changed; }
};

TEST(DoubleLinkedListTest, SortIsStable) {
  TCountingList list(sizeof(TItem));
  const int keys[] = {3, 1, 2, 1, 3, 2, 1};
  for (int i = 0; i < 7; ++i) Add(list, keys[i], i);
  list.Sort(KeyAfter, nullptr);
  EXPECT_EQ(Keys(list), (std::vector<int32_t>{1, 1, 1, 2, 2, 3, 3}));
  // Equal keys keep their insertion order: the 1s had sequence numbers 1, 3, 6, the 2s had 2, 5
  // and the 3s had 0, 4.
  EXPECT_EQ(Keys(list, true), (std::vector<int32_t>{1, 3, 6, 2, 5, 0, 4}));
  EXPECT_EQ(list.CurrentIndex(), 0);
  EXPECT_EQ(CurrentKey(list), 1);
  // Sort puts the cursor on the first node and calls Changed once.
  EXPECT_EQ(list.changed, 1);
  // Prev links are consistent after the sort.
  std::vector<int32_t> backwards;
  // Counts the nodes reached through Prev from the last one; seven means no link is missing.
  for (auto* n = list.LastNode(); n != nullptr; n = n->Prev) backwards.push_back(0);
  EXPECT_EQ(backwards.size(), 7u);
}

TEST(DynArrayTest, AddInsertDeleteAndGrowth) {
  TDynArray arr(0, sizeof(int32_t));
  // Capacity starts at 1 even for an initial capacity of 0; three adds bring it to 4, and five
  // items bring it to 8.
  EXPECT_EQ(arr.Capacity(), 1);
  for (int32_t v : {10, 20, 30}) arr.Add(&v);
  EXPECT_EQ(arr.Capacity(), 4);
  const int32_t five = 5;
  arr.Insert(0, &five);
  // Index 4 equals the count, so this insert appends.
  arr.Insert(4, &five);
  EXPECT_EQ(arr.Capacity(), 8);
  // Before the delete the items are 5, 10, 20, 30, 5; index 1 removes the 10.
  arr.Delete(1);
  std::vector<int32_t> got;
  for (int i = 0; i < arr.Count(); ++i) {
    int32_t v;
    arr.GetItem(i, &v);
    got.push_back(v);
  }
  EXPECT_EQ(got, (std::vector<int32_t>{5, 20, 30, 5}));
  const int32_t thirty = 30, missing = 7;
  EXPECT_EQ(arr.IndexOf(&thirty), 2);
  EXPECT_EQ(arr.IndexOf(&missing), -1);
  // AddSlot appends an entry with no data and returns its index, which is filled here through
  // ItemPtr.
  const int32_t slot = arr.AddSlot();
  EXPECT_EQ(slot, 4);
  std::memcpy(arr.ItemPtr(slot), &missing, 4);
  EXPECT_EQ(arr.IndexOf(&missing), 4);
  EXPECT_THROW(arr.ItemPtr(5), ERangeError);
  EXPECT_THROW(arr.Delete(-1), ERangeError);
  EXPECT_THROW(arr.Insert(6, &five), ERangeError);
  // Shrinking below the count drops the entries above it; Clear then keeps that capacity.
  arr.SetCapacity(2);
  EXPECT_EQ(arr.Count(), 2);
  arr.Clear();
  EXPECT_EQ(arr.Count(), 0);
  EXPECT_EQ(arr.Capacity(), 2);
}

}  // namespace
