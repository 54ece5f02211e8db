/*
 * Tests a bit array that can grow or stay fixed, and a list of 32-bit bookmark slots that can be
 * filled from one. The bit array tests cover growth on out-of-range writes, whole-array and
 * bitwise operations, arrays laid over a caller's buffer, and numbered save slots shared by every
 * array and thread. The bookmark list tests treat a zero slot as deleted: Top marks the end of the
 * used slots, while Count counts only the nonzero ones. Navigation, packing, sorting and copying
 * are all checked against that rule.
 */
#include "engine/storage/VnlBitArray.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

#include "engine/storage/VnlBookmarkList.h"
#include "platform/base/Exception.h"

namespace {

// Copies the raw slots up to Top, zero holes included, so the assertions can see where deletions
// left gaps.
std::vector<int32_t> Slots(const TVnlBookmarkList& l) {
  return std::vector<int32_t>(l.Items(), l.Items() + l.Top());
}

TEST(VnlBitArrayTest, GrowsOnSetBeyondTheEnd) {
  TVnlBitArray bits(8, true);
  bits.SetBit(24, true);
  EXPECT_EQ(bits.ByteCount(), 4);
  EXPECT_EQ(bits.BitCount(), 32);
  for (int i = 8; i < 24; ++i) EXPECT_FALSE(bits.GetBit(i)) << i;
  EXPECT_TRUE(bits.IsSet(24));
  // Bit 33 needs a fifth byte; growth doubles the 4 bytes to 8 rather than adding one.
  bits.Include(33);  // doubling: 8 bytes
  EXPECT_EQ(bits.ByteCount(), 8);
  bits.Include(1000);  // more than doubling: up to the index
  // Bit 1000 lies in byte 1000 / 8 = 125, so 126 bytes are needed, which is more than doubling 8
  // gives.
  EXPECT_EQ(bits.ByteCount(), 126);
  EXPECT_EQ(bits.CountSet(), 3);
  bits.Exclude(24);
  EXPECT_FALSE(bits.GetBit(24));
  // Reads past the end or below zero return false instead of throwing; only writes are
  // range-checked.
  EXPECT_FALSE(bits.GetBit(1 << 30));
  EXPECT_FALSE(bits.GetBit(-1));

  TVnlBitArray fixed(10, false);
  EXPECT_THROW(fixed.SetBit(10, true), ERangeError);
  EXPECT_THROW(fixed.SetBit(-1, true), ERangeError);
  // A negative index throws even on a growable array, because growth only extends upward.
  EXPECT_THROW(bits.SetBit(-5, true), ERangeError);
}

TEST(VnlBitArrayTest, SetAllClearAllAndCombinations) {
  TVnlBitArray bits(10, false);
  bits.SetAll();
  EXPECT_EQ(bits.Data()[0], 255);
  // SetAll fills only the 10 valid bits: the second byte gets its low two bits (3), not 255.
  EXPECT_EQ(bits.Data()[1], 3);
  EXPECT_EQ(bits.CountSet(), 10);
  bits.ClearAll();
  EXPECT_EQ(bits.CountSet(), 0);

  TVnlBitArray a(16, false), b(8, false);
  a.Data()[0] = 0b1100;
  a.Data()[1] = 0xFF;
  b.Data()[0] = 0b1010;
  TVnlBitArray::AndBits(a, b);
  // 0b1100 AND 0b1010 gives 0b1000; the later steps give OR 0b1010, then AND-NOT 0, then COPY
  // 0b1010.
  EXPECT_EQ(a.Data()[0], 0b1000);
  EXPECT_EQ(a.Data()[1], 0xFF);  // beyond the smaller array: unchanged
  TVnlBitArray::OrBits(a, b);
  EXPECT_EQ(a.Data()[0], 0b1010);
  TVnlBitArray::AndNotBits(a, b);
  EXPECT_EQ(a.Data()[0], 0);
  TVnlBitArray::CopyBits(a, b);
  EXPECT_EQ(a.Data()[0], 0b1010);
}

TEST(VnlBitArrayTest, CreateOnBufferUsesTheCallersBytes) {
  uint8_t buffer[3] = {0, 0, 0xAA};
  {
    // With 9, the array covers indices 0 through 9: 10 bits in 2 bytes of the buffer, leaving the
    // third byte alone.
    TVnlBitArray bits = TVnlBitArray::CreateOnBuffer(9, buffer);
    EXPECT_TRUE(bits.Foreign());
    EXPECT_EQ(bits.ByteCount(), 2);
    EXPECT_EQ(bits.BitCount(), 10);
    bits.Include(9);
    // A buffer-backed array cannot grow, so index 10 throws where a growable array would extend.
    EXPECT_THROW(bits.Include(10), ERangeError);
    bits.SetAll();
  }
  // The writes stay in the caller's bytes after the array goes out of scope.
  EXPECT_EQ(buffer[0], 255);
  EXPECT_EQ(buffer[1], 3);
  EXPECT_EQ(buffer[2], 0xAA);
}

TEST(VnlBitArrayTest, SaveSlotsKeepCopiesAndAreSharedSafely) {
  // The save slots are shared by every array, so they are emptied first to make the test
  // independent of earlier ones.
  TVnlBitArray::FreeSaveSlots();
  TVnlBitArray bits(20, true);
  bits.Include(3);
  bits.SaveToSlot(17);  // slot 1
  bits.Include(4);
  TVnlBitArray other(20, false);
  other.LoadFromSlot(1);
  EXPECT_TRUE(other.GetBit(3));
  EXPECT_FALSE(other.GetBit(4));  // a copy, not the live array
  other.Include(7);
  other.LoadFromSlot(2);  // empty slot: unchanged
  EXPECT_TRUE(other.GetBit(7));

  // Session threads save and load the same slots at once.
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([t] {
      TVnlBitArray mine(64, false);
      mine.Include(t);
      for (int i = 0; i < 500; ++i) {
        mine.SaveToSlot(5);
        TVnlBitArray back(64, false);
        back.LoadFromSlot(5);
        // Each thread's array has exactly one bit set, so any complete copy read back counts 1,
        // whichever thread saved it.
        EXPECT_EQ(back.CountSet(), 1);
      }
    });
  for (auto& t : threads) t.join();
  TVnlBitArray::FreeSaveSlots();
  TVnlBitArray after(8, false);
  after.LoadFromSlot(1);
  EXPECT_EQ(after.CountSet(), 0);
}

TEST(VnlBookmarkListTest, CapacityAndGrowth) {
  TVnlBookmarkList list(5000);
  // A request of 5000 starts at 1024 slots; the list then doubles when the 1025th value arrives.
  EXPECT_EQ(list.Capacity(), 1024);
  for (int i = 1; i <= 1024; ++i) list.Add(i);
  EXPECT_EQ(list.Capacity(), 1024);
  list.Add(1025);
  EXPECT_EQ(list.Capacity(), 2048);
  list.SetCapacity(5000);
  EXPECT_EQ(list.Capacity(), 5000);
  list.SetCapacity(10);
  // SetCapacity only grows; a smaller request leaves the capacity as it is.
  EXPECT_EQ(list.Capacity(), 5000);
}

TEST(VnlBookmarkListTest, DeleteInsertAndNavigation) {
  TVnlBookmarkList list(0);
  for (int v : {5, 6, 7, 8}) list.Add(v);
  list.Delete(2);
  list.Delete(1);
  // Deleting middle slots zeroes them but leaves Top in place.
  EXPECT_EQ(list.Top(), 4);
  list.Delete(3);  // the last valid slot: Top drops below the deleted tail
  EXPECT_EQ(list.Top(), 1);
  EXPECT_EQ(list.Count(), 1);
  list.Delete(0);
  list.Delete(0);  // already deleted: ignored
  list.Delete(9);
  EXPECT_EQ(list.Top(), 0);
  EXPECT_EQ(list.Count(), 0);

  for (int v : {5, 6, 7}) list.Add(v);
  list.Delete(1);
  EXPECT_EQ(Slots(list), (std::vector<int32_t>{5, 0, 7}));
  EXPECT_EQ(list.OrdinalOf(7), 1);
  // OrdinalOf counts only live slots, so 7 is ordinal 1 behind 5; the deleted 6 is not found.
  EXPECT_EQ(list.OrdinalOf(6), -1);
  EXPECT_EQ(list.IndexOf(7), 2);
  // Zero marks a hole, so searching for it as a value fails.
  EXPECT_EQ(list.IndexOf(0), -1);
  EXPECT_EQ(list.FirstIndex(), 0);
  EXPECT_EQ(list.NextIndex(0), 2);
  EXPECT_EQ(list.PriorIndex(2), 0);
  EXPECT_EQ(list.NextIndex(2), -1);
  EXPECT_EQ(list.NextIndex(3), -1);
  EXPECT_EQ(list.LastIndex(), 2);
  list.Insert(0, 9);
  EXPECT_EQ(Slots(list), (std::vector<int32_t>{9, 5, 0, 7}));
  // Inserting is allowed up to Top (here 4); index 5 lies beyond it.
  EXPECT_THROW(list.Insert(5, 1), ERangeError);
  list.Pack();
  EXPECT_EQ(Slots(list), (std::vector<int32_t>{9, 5, 7}));
  // Toggle removes a present value by zeroing its slot and appends a missing one.
  list.Toggle(5);
  list.Toggle(4);
  EXPECT_EQ(Slots(list), (std::vector<int32_t>{9, 0, 7, 4}));
  list.Sort();
  // The hole sorts first as value 0.
  EXPECT_EQ(Slots(list), (std::vector<int32_t>{0, 4, 7, 9}));
  list.Remove(9);
  EXPECT_EQ(Slots(list), (std::vector<int32_t>{0, 4, 7}));

  TVnlBookmarkList copy(10);
  copy.Add(99);
  copy.Assign(list);
  // Assign copies only the live entries, dropping the hole and replacing the 99.
  EXPECT_EQ(Slots(copy), (std::vector<int32_t>{4, 7}));
  EXPECT_EQ(copy.Count(), 2);
  EXPECT_THROW(copy.GetItem(2), ERangeError);
}

TEST(VnlBookmarkListTest, AssignBitsAndSortOfLargeLists) {
  TVnlBitArray bits(100, false);
  bits.Include(0);
  bits.Include(5);
  bits.Include(99);
  TVnlBookmarkList list(0);
  list.Add(42);
  list.AssignBits(bits);
  // AssignBits replaces the earlier content with each set bit's index plus one: bits 0, 5 and 99
  // become 1, 6 and 100.
  EXPECT_EQ(Slots(list), (std::vector<int32_t>{1, 6, 100}));

  // Sorted, reversed and all-equal inputs of some size sort without trouble.
  for (int kind = 0; kind < 3; ++kind) {
    TVnlBookmarkList big(0);
    for (int i = 0; i < 200000; ++i) big.Add(kind == 0 ? i + 1 : kind == 1 ? 200000 - i : 7);
    big.Sort();
    const auto s = Slots(big);
    EXPECT_TRUE(std::is_sorted(s.begin(), s.end()));
  }
}

}  // namespace
