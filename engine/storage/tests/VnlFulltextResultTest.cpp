/*
 * Tests TVnlFulltextResult, a set of hit records numbered 1 to Count for a table and search word.
 * It covers combining results with other results and with zero-based bit arrays, and writing hits
 * into a bookmark list in each mode.
 */
#include <gtest/gtest.h>

#include <vector>

#include "engine/storage/VnlBookmarkList.h"
#include "engine/storage/VnlFulltextResult.h"

namespace {

std::vector<int32_t> Entries(const TVnlBookmarkList& list) {
  std::vector<int32_t> r;
  // Entries that are not positive are skipped, so only positive record numbers are compared.
  for (int32_t i = 0; i < list.Top(); ++i)
    if (list.GetItem(i) > 0) r.push_back(list.GetItem(i));
  return r;
}

TVnlFulltextResult Hits(int32_t count, std::initializer_list<int32_t> records) {
  TVnlFulltextResult r("Parts", u"Word", count);
  for (int32_t n : records) r.Include(n);
  return r;
}

TEST(VnlFulltextResult, IncludesOnlyRecordsItCovers) {
  TVnlFulltextResult r("Parts", u"Word", 20);
  EXPECT_EQ(r.Count(), 20);
  r.Include(1);
  r.Include(20);
  // Record numbers outside 1..Count, here 21 and 0, are ignored.
  r.Include(21);  // beyond Count: ignored
  r.Include(0);
  EXPECT_TRUE(r.Contains(1));
  EXPECT_TRUE(r.Contains(20));
  EXPECT_FALSE(r.Contains(21));
  EXPECT_EQ(r.Hits().CountSet(), 2);
  r.Exclude(1);
  EXPECT_FALSE(r.Contains(1));
  r.SetAll();
  EXPECT_EQ(r.Hits().CountSet(), 20);
  EXPECT_FALSE(r.Contains(21));
  r.ClearAll();
  EXPECT_EQ(r.Hits().CountSet(), 0);
  EXPECT_EQ(r.Rank(3), 0);
}

TEST(VnlFulltextResult, CombinesWithResultsAndBitArrays) {
  TVnlFulltextResult a = Hits(16, {1, 2, 3, 9});
  a.AndWith(Hits(16, {2, 9, 10}));
  EXPECT_EQ(a.Hits().CountSet(), 2);
  EXPECT_TRUE(a.Contains(2) && a.Contains(9));
  a.OrWith(Hits(16, {16}));
  EXPECT_TRUE(a.Contains(16));

  TVnlBitArray bits(16, false);
  // Bit arrays are zero-based: bit 8 stands for record 9.
  bits.Include(8);  // record 9
  a.AndBits(bits);
  EXPECT_EQ(a.Hits().CountSet(), 1);
  EXPECT_TRUE(a.Contains(9));
  bits.Include(0);
  // With bits 0 and 8 set, AssignBits leaves records 1 and 9 as the hits.
  a.AssignBits(bits);
  EXPECT_TRUE(a.Contains(1) && a.Contains(9));
  EXPECT_EQ(a.Hits().CountSet(), 2);
}

TEST(VnlFulltextResult, ToBookmarksModes) {
  const TVnlFulltextResult hits = Hits(10, {2, 5, 7});
  TVnlBookmarkList list(16);
  for (int32_t n : {9, 5, 1}) list.Add(n);

  hits.ToBookmarks(list, 4);  // unknown mode: nothing changes
  EXPECT_EQ(Entries(list), (std::vector<int32_t>{9, 5, 1}));

  // Toggling removes listed hits and appends the missing ones after the remaining entries, in
  // record order.
  hits.ToBookmarks(list, 2);  // toggle: 5 goes, 2 and 7 come
  EXPECT_EQ(Entries(list), (std::vector<int32_t>{9, 1, 2, 7}));
  hits.ToBookmarks(list, 2);  // twice: the same numbers again, re-appended at the end
  EXPECT_EQ(Entries(list), (std::vector<int32_t>{9, 1, 5}));

  // Mode 6 drops each listed record in 1..Count that is not a hit: 9 and 1 go, 5 stays.
  hits.ToBookmarks(list, 6);  // keep only hits (among records 1..Count)
  EXPECT_EQ(Entries(list), (std::vector<int32_t>{5}));

  list.Add(3);
  hits.ToBookmarks(list, 3);  // remove hits
  EXPECT_EQ(Entries(list), (std::vector<int32_t>{3}));

  // Replace mode discards the old entries and lists the hits in record order.
  hits.ToBookmarks(list, 1);  // replace
  EXPECT_EQ(Entries(list), (std::vector<int32_t>{2, 5, 7}));
}

}  // namespace
