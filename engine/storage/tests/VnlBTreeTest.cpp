#include "engine/storage/VnlBTree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <thread>
#include <vector>

#include "engine/storage/QxOSFileSystem.h"
#include "engine/storage/VnlClientStorage.h"
#include "engine/storage/VnlPageManager.h"
#include "platform/files/tests/TempDir.h"

namespace {

using Key = std::array<uint8_t, 64>;  // room for the longest key of the tests

Key MakeKey(uint32_t n) {
  Key k{};
  for (int i = 0; i < 4; ++i) k[static_cast<size_t>(i)] = static_cast<uint8_t>(n >> (24 - 8 * i));
  k[15] = 0x5A;
  return k;
}

uint32_t KeyNumber(const Key& k) {
  return (uint32_t{k[0]} << 24) | (uint32_t{k[1]} << 16) | (uint32_t{k[2]} << 8) | k[3];
}

class BTreeTest : public testing::Test {
protected:
  TempDir dir;
  TqxOSFileSystem fs{dir.Path()};
  TVnlPageManager pm;

  std::unique_ptr<TVnlBTree> NewTree(int16_t level) {
    auto t = std::make_unique<TVnlBTree>(std::make_unique<TVnlClientStorage>(&pm, 1, &fs));
    t->FormatLevel = level;
    return t;
  }
  std::vector<uint32_t> AllKeys(TVnlBTree& t) {
    std::vector<uint32_t> out;
    Key k{};
    for (int16_t r = t.First(k.data()); r == vnlTreeFound; r = t.Next(k.data())) out.push_back(KeyNumber(k));
    return out;
  }
  void PatchFile(const std::string& name, long offset, const std::vector<uint8_t>& bytes) {
    std::fstream f(dir / name, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(offset);
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
};

}  // namespace

TEST_F(BTreeTest, PageSizeFor) {
  auto t = NewTree(5);
  EXPECT_EQ(t->PageSizeFor(60), 4096);
  EXPECT_EQ(t->PageSizeFor(200), 8192);
  EXPECT_EQ(t->PageSizeFor(5000), 262144);
  t->FormatLevel = 3;
  EXPECT_EQ(t->PageSizeFor(60), 4096);
  EXPECT_EQ(t->PageSizeFor(2000), 16384);  // capped by the level's largest page
}

TEST_F(BTreeTest, BadGeometryIsRefused) {
  auto t = NewTree(5);
  EXPECT_EQ(t->CreateFile(u"g.idx", 128, 16), -98);
  EXPECT_EQ(t->CreateFile(u"g.idx", 256, 200), -98);  // not even one entry pair fits
  t->FormatLevel = 3;
  EXPECT_EQ(t->CreateFile(u"g.idx", 32768, 16), -98);
  t->FormatLevel = 6;
  EXPECT_EQ(t->CreateFile(u"g.idx", 4096, 16), -98);
  EXPECT_FALSE(t->IsOpen());
  t->Clear();  // nothing to clear on a tree that is not open
  EXPECT_EQ(t->GetDepth(), 0);
}

TEST_F(BTreeTest, AscendingInsertSplitsIntoTwoLeaves) {
  for (int16_t level : {3, 5}) {
    SCOPED_TRACE(level);
    auto t = NewTree(level);
    ASSERT_EQ(t->CreateFile(u"asc" + std::u16string(1, char16_t('0' + level)) + u".idx", 256, 16), 0);
    const int m = t->MinFill;
    EXPECT_EQ(m, level == 5 ? 6 : 7);
    EXPECT_EQ(t->MaxEntries, 2 * m);
    Key k{};
    EXPECT_EQ(t->First(k.data()), vnlTreeError);  // depth 0
    for (int i = 1; i <= 2 * m + 1; ++i) ASSERT_EQ(t->Insert(MakeKey(static_cast<uint32_t>(i)).data()), vnlTreeFound);
    EXPECT_EQ(t->GetDepth(), 2);
    EXPECT_EQ(t->GetPageCount(), 3);
    // The root holds key m + 1 alone: its predecessor and successor are the
    // last of the left leaf and the first of the right one.
    EXPECT_EQ(t->KeyPosition(MakeKey(static_cast<uint32_t>(m + 1)).data()), m + 1);
    k = MakeKey(static_cast<uint32_t>(m + 1));
    ASSERT_EQ(t->Prior(k.data()), vnlTreeFound);
    EXPECT_EQ(KeyNumber(k), static_cast<uint32_t>(m));
    int32_t total, equal;
    ASSERT_EQ(t->CountKeys(total, equal), vnlTreeFound);
    EXPECT_EQ(total, 2 * m + 1);
    EXPECT_EQ(equal, 0);
    // An equal key changes nothing.
    EXPECT_EQ(t->Insert(MakeKey(3).data()), vnlTreeNotFound);
    EXPECT_EQ(t->GetPageCount(), 3);
  }
}

TEST_F(BTreeTest, NavigationAtTheEnds) {
  auto t = NewTree(5);
  ASSERT_EQ(t->CreateFile(u"nav.idx", 256, 16), 0);
  for (uint32_t i = 10; i <= 4000; i += 10) ASSERT_EQ(t->Insert(MakeKey(i).data()), vnlTreeFound);
  ASSERT_GE(t->GetDepth(), 3);
  Key k = MakeKey(4000);
  EXPECT_EQ(t->Next(k.data()), vnlTreeNotFound);
  k = MakeKey(10);
  EXPECT_EQ(t->Prior(k.data()), vnlTreeNotFound);
  k = MakeKey(4001);
  EXPECT_EQ(t->FindNearest(k.data()), vnlTreeNotFound);
  k = MakeKey(155);
  ASSERT_EQ(t->FindNearest(k.data()), vnlTreeFound);
  EXPECT_EQ(KeyNumber(k), 160u);
  k = MakeKey(15);
  EXPECT_EQ(t->Next(k.data()), vnlTreeNotFound);  // not present
  ASSERT_EQ(t->Last(k.data()), vnlTreeFound);
  EXPECT_EQ(KeyNumber(k), 4000u);
  EXPECT_EQ(t->KeyPosition(MakeKey(10).data()), 1);
  EXPECT_EQ(t->KeyPosition(MakeKey(5).data()), 1);
  EXPECT_EQ(t->KeyPosition(MakeKey(155).data()), 15);  // counts from the last smaller entry
  EXPECT_EQ(t->KeyPosition(MakeKey(4000).data()), 400);
  // Every key reached by walking backwards.
  std::vector<uint32_t> back;
  for (int16_t r = t->Last(k.data()); r == vnlTreeFound; r = t->Prior(k.data())) back.push_back(KeyNumber(k));
  ASSERT_EQ(back.size(), 400u);
  EXPECT_EQ(back.front(), 4000u);
  EXPECT_EQ(back.back(), 10u);
}

TEST_F(BTreeTest, DeletingEverythingFreesPagesForReuse) {
  for (int16_t level : {1, 3, 5}) {
    SCOPED_TRACE(level);
    auto t = NewTree(level);
    std::u16string name = u"del" + std::u16string(1, char16_t('0' + level)) + u".idx";
    ASSERT_EQ(t->CreateFile(name, 256, 16), 0);
    const uint32_t n = static_cast<uint32_t>(3 * t->MinFill);
    for (uint32_t i = 1; i <= n; ++i) ASSERT_EQ(t->Insert(MakeKey(i).data()), vnlTreeFound);
    ASSERT_EQ(t->GetDepth(), 2);
    int32_t pages = t->GetPageCount();
    for (uint32_t i = 1; i <= n; ++i) ASSERT_EQ(t->Delete(MakeKey(i).data()), vnlTreeFound) << i;
    EXPECT_EQ(t->Delete(MakeKey(1).data()), vnlTreeNotFound);
    EXPECT_EQ(t->GetDepth(), 1);
    Key k{};
    EXPECT_EQ(t->First(k.data()), vnlTreeNotFound);
    for (uint32_t i = 1; i <= n; ++i) ASSERT_EQ(t->Insert(MakeKey(i).data()), vnlTreeFound);
    if (level >= 3) EXPECT_EQ(t->GetPageCount(), pages);  // freed pages came back from the chain
    else EXPECT_GT(t->GetPageCount(), pages);            // no free chain at levels 1 and 2
    EXPECT_EQ(AllKeys(*t).size(), n);
  }
}

TEST_F(BTreeTest, KeyPositionIsEstimatedInLargeTrees) {
  auto t = NewTree(5);
  ASSERT_EQ(t->CreateFile(u"big.idx", 256, 16), 0);
  uint32_t n = 0;
  while (t->GetPageCount() <= 1000) ASSERT_EQ(t->Insert(MakeKey(++n).data()), vnlTreeFound);
  int32_t pages = t->GetPageCount();
  // Key 1 lies left of every root entry, the last key right of all of them.
  EXPECT_EQ(t->KeyPosition(MakeKey(1).data()), 1);
  EXPECT_EQ(t->KeyPosition(MakeKey(n).data()), static_cast<int32_t>(std::nearbyint(pages * 1.5 * t->MinFill)) + 1);
}

TEST_F(BTreeTest, HeaderAndUserAreaSurviveReopen) {
  {
    auto t = NewTree(5);
    ASSERT_EQ(t->CreateFile(u"h.idx", 4096, 16), 0);
    const char note[] = "index header";
    EXPECT_TRUE(t->WriteUserArea(2, note, sizeof note));
    EXPECT_FALSE(t->WriteUserArea(4090, note, sizeof note));
    EXPECT_FALSE(t->WriteUserArea(INT32_MAX - 20, note, sizeof note));  // no wrap-around to a small offset
    for (uint32_t i = 0; i < 1000; ++i) ASSERT_EQ(t->Insert(MakeKey(i * 7919 % 1000).data()), vnlTreeFound);
    ASSERT_EQ(t->Flush(), 0);
  }
  std::ifstream raw(dir / "h.idx", std::ios::binary);
  std::vector<uint8_t> head(8);
  raw.read(reinterpret_cast<char*>(head.data()), 8);
  EXPECT_EQ(head, (std::vector<uint8_t>{0xAF, 0x37, 0xE5, 0x00, 5, 0, 0, 0x10}));
  auto t = NewTree(5);
  ASSERT_EQ(t->OpenFile(u"H.IDX", false, false), 0);
  EXPECT_EQ(t->PageSize, 4096);
  EXPECT_EQ(t->Client()->PageSize(), 4096);
  char back[13] = {};
  EXPECT_TRUE(t->ReadUserArea(2, back, 13));
  EXPECT_STREQ(back, "index header");
  EXPECT_FALSE(t->ReadUserArea(INT32_MAX - 20, back, 13));
  EXPECT_EQ(AllKeys(*t).size(), 1000u);
  t->Close();
  auto wrongLevel = NewTree(4);
  EXPECT_EQ(wrongLevel->OpenFile(u"h.idx", false, false), -2);
  EXPECT_EQ(NewTree(5)->OpenFile(u"none.idx", false, false), -2);
}

TEST_F(BTreeTest, DamagedFilesAreRefused) {
  {
    auto t = NewTree(5);
    ASSERT_EQ(t->CreateFile(u"d.idx", 256, 16), 0);
    for (uint32_t i = 0; i < 100; ++i) ASSERT_EQ(t->Insert(MakeKey(i).data()), vnlTreeFound);
    ASSERT_EQ(t->Flush(), 0);
  }
  PatchFile("d.idx", 0, {0xAF, 0x37, 0xE5, 0x01});
  auto t = NewTree(5);
  EXPECT_EQ(t->OpenFile(u"d.idx", false, false), -2);
  EXPECT_FALSE(t->IsOpen());
  PatchFile("d.idx", 0, {0xAF, 0x37, 0xE5, 0x00});
  ASSERT_EQ(t->OpenFile(u"d.idx", false, false), 0);
  t->Close();
  // A node page claiming more entries than fit.
  PatchFile("d.idx", 256 + 4, {0xFF, 0x00});
  ASSERT_EQ(t->OpenFile(u"d.idx", false, false), 0);
  Key k = MakeKey(50);
  EXPECT_EQ(t->FindNearest(k.data()), vnlTreeError);
  EXPECT_EQ(t->ErrorState, vnlTreeBadNode);
  int32_t total, equal;
  EXPECT_EQ(t->CountKeys(total, equal), vnlTreeError);
  t->Close();
  // A page count beyond the file's length.
  PatchFile("d.idx", 16, {0x00, 0x10, 0x00, 0x00});
  EXPECT_EQ(t->OpenFile(u"d.idx", false, false), -2);
}

// A header whose page size is within bounds but does not tile the file's
// pages (12288 bytes on 8192-byte file pages) would make every page reach
// past its cached tile: the tree must refuse the file.
TEST_F(BTreeTest, HeaderPageSizeThatDoesNotTileIsRefused) {
  {
    auto t = NewTree(5);
    ASSERT_EQ(t->CreateFile(u"h.idx", 256, 16), 0);
    for (uint32_t i = 0; i < 2000; ++i) ASSERT_EQ(t->Insert(MakeKey(i).data()), vnlTreeFound);
    ASSERT_EQ(t->Flush(), 0);
  }
  // Page size 12288, minimum fill 1 and 2 entries, 2 node pages, depth 1: a
  // geometry the file's length allows.
  PatchFile("h.idx", 6, {0x00, 0x30, 0x00, 0x00});
  PatchFile("h.idx", 14, {0x01, 0x00, 0x02, 0x00, 0x00, 0x00, 0x01, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00});
  auto t = NewTree(5);
  EXPECT_EQ(t->OpenFile(u"h.idx", false, false), -2);
  EXPECT_FALSE(t->IsOpen());
  // Creating a tree with such a page size fails as well.
  EXPECT_LT(t->CreateFile(u"h2.idx", 3000, 16), 0);
  EXPECT_FALSE(t->IsOpen());
}

// A free chain damaged so that it leads into a page in use: the tree must
// not hand that page out again (that would overwrite live entries).
TEST_F(BTreeTest, FreeChainIntoAPageInUseIsAnError) {
  {
    auto t = NewTree(5);
    ASSERT_EQ(t->CreateFile(u"f.idx", 256, 16), 0);
    for (uint32_t i = 0; i < 100; ++i) ASSERT_EQ(t->Insert(MakeKey(i).data()), vnlTreeFound);
    ASSERT_EQ(t->Flush(), 0);
  }
  PatchFile("f.idx", 24, {0x02, 0x00, 0x00, 0x00});  // free head := page 2, a leaf in use
  auto t = NewTree(5);
  ASSERT_EQ(t->OpenFile(u"f.idx", false, false), 0);
  std::vector<uint32_t> inserted;
  int16_t r = vnlTreeFound;
  for (uint32_t i = 100; i < 200 && r == vnlTreeFound; ++i)
    if ((r = t->Insert(MakeKey(i).data())) == vnlTreeFound) inserted.push_back(i);
  EXPECT_EQ(r, vnlTreeError);
  EXPECT_EQ(t->ErrorState, vnlTreeBadNode);
  // Every key stored before the damaged chain was reached is still there.
  std::vector<uint32_t> keys = AllKeys(*t);
  for (uint32_t i = 0; i < 100; ++i) EXPECT_TRUE(std::binary_search(keys.begin(), keys.end(), i)) << i;
  for (uint32_t i : inserted) EXPECT_TRUE(std::binary_search(keys.begin(), keys.end(), i)) << i;
}

TEST_F(BTreeTest, FullTreeStopsWithCapacityError) {
  {
    auto t = NewTree(3);
    ASSERT_EQ(t->CreateFile(u"f.idx", 256, 16), 0);
    ASSERT_EQ(t->Insert(MakeKey(0).data()), vnlTreeFound);
    ASSERT_EQ(t->Flush(), 0);
  }
  // Pretend the tree already has the largest page count of its level.
  PatchFile("f.idx", 8, {0xFE, 0x7F});
  std::filesystem::resize_file(dir / "f.idx", 32767 * 256);
  auto t = NewTree(3);
  ASSERT_EQ(t->OpenFile(u"f.idx", false, false), 0);
  int16_t r = vnlTreeFound;
  uint32_t i = 1;
  for (; i < 100 && r == vnlTreeFound; ++i) r = t->Insert(MakeKey(i).data());
  EXPECT_EQ(r, vnlTreeError);
  EXPECT_EQ(t->ErrorState, vnlTreeFull);
  EXPECT_EQ(i - 1, static_cast<uint32_t>(t->MaxEntries) + 0);  // the first split needed a page
}

// A split that cannot get every page it needs changes nothing: with one
// page left, a full root (which needs two) must not lose half its entries.
TEST_F(BTreeTest, FullTreeKeepsEveryKey) {
  for (const uint8_t pagesLeft : {0, 1}) {
    SCOPED_TRACE(int{pagesLeft});
    std::string name = "k" + std::to_string(pagesLeft) + ".idx";
    std::u16string wname(name.begin(), name.end());
    int32_t fill;
    {
      auto t = NewTree(3);
      ASSERT_EQ(t->CreateFile(wname, 256, 16), 0);
      fill = t->MaxEntries;
      for (uint32_t i = 0; i < static_cast<uint32_t>(fill); ++i) ASSERT_EQ(t->Insert(MakeKey(i).data()), vnlTreeFound);
      ASSERT_EQ(t->Flush(), 0);
    }
    // Node page count 32766 - pagesLeft; the root (page 1) is full.
    PatchFile(name, 8, {static_cast<uint8_t>(0xFE - pagesLeft), 0x7F});
    std::filesystem::resize_file(dir / name, 32767 * 256);
    auto t = NewTree(3);
    ASSERT_EQ(t->OpenFile(wname, false, false), 0);
    EXPECT_EQ(t->Insert(MakeKey(1000).data()), vnlTreeError);
    EXPECT_EQ(t->ErrorState, vnlTreeFull);
    EXPECT_EQ(t->GetDepth(), 1);
    std::vector<uint32_t> expected(static_cast<size_t>(fill));
    for (size_t i = 0; i < expected.size(); ++i) expected[i] = static_cast<uint32_t>(i);
    EXPECT_EQ(AllKeys(*t), expected);
    EXPECT_EQ(t->Delete(MakeKey(0).data()), vnlTreeFound);  // still usable
  }
}

TEST_F(BTreeTest, CustomOrderAndEqualCount) {
  auto t = NewTree(5);
  ASSERT_EQ(t->CreateFile(u"c.idx", 256, 16), 0);
  // Descending on the first byte only: keys that differ later count as equal
  // neighbours in CountKeys, but stay distinct entries for the tree.
  struct Ctx {
    int calls = 0;
  } ctx;
  t->SetCompare(
      &ctx,
      [](void*, const uint8_t* a, const uint8_t* b, uint8_t& scratch, void* context) {
        ++static_cast<Ctx*>(context)->calls;
        scratch = 1;
        if (a[0] != b[0]) return a[0] > b[0];
        return std::memcmp(a + 1, b + 1, 15) < 0;
      },
      nullptr);
  for (uint32_t i = 0; i < 50; ++i) {
    Key k{};
    k[0] = static_cast<uint8_t>(i % 10);
    k[1] = static_cast<uint8_t>(i);
    ASSERT_EQ(t->Insert(k.data()), vnlTreeFound);
  }
  EXPECT_GT(ctx.calls, 0);
  Key k{};
  ASSERT_EQ(t->First(k.data()), vnlTreeFound);
  EXPECT_EQ(k[0], 9);
  int32_t total, equal;
  ASSERT_EQ(t->CountKeys(total, equal), vnlTreeFound);
  EXPECT_EQ(total, 50);
  EXPECT_EQ(equal, 0);
}

// Random inserts and deletes checked against std::set, with flushes and
// reopening, on trees that grow to depth 3 and depth 5.
TEST_F(BTreeTest, RandomRunMatchesASet) {
  struct Run {
    int16_t level;
    int32_t keyLength;  // with 256-byte pages: 16 gives 12 or 14 entries a page, 40 gives 4
    int32_t keys;
    int32_t depth;
  };
  for (const Run run : {Run{3, 16, 600, 3}, Run{5, 40, 400, 5}, Run{5, 16, 3000, 4}}) {
    SCOPED_TRACE(testing::Message() << run.level << "/" << run.keyLength);
    std::u16string name = u"r" + std::u16string(1, char16_t('0' + run.level)) + u".idx";
    auto t = NewTree(run.level);
    ASSERT_EQ(t->CreateFile(name, 256, run.keyLength), 0);
    std::mt19937 rng(run.level * 1000 + 7);
    std::set<uint32_t> model;
    int maxDepth = 0;
    auto check = [&] {
      std::vector<uint32_t> expected(model.begin(), model.end());
      ASSERT_EQ(AllKeys(*t), expected);
      int32_t total, equal;
      ASSERT_EQ(t->CountKeys(total, equal), vnlTreeFound);
      EXPECT_EQ(total, static_cast<int32_t>(model.size()));
      EXPECT_EQ(equal, 0);
      if (!expected.empty()) {
        uint32_t probe = expected[expected.size() / 3];
        EXPECT_EQ(t->KeyPosition(MakeKey(probe).data()), static_cast<int32_t>(expected.size() / 3 + 1));
      }
    };
    for (int round = 0; round < 4; ++round) {
      // Grow to the target, then shrink by about a half with mixed steps.
      for (int op = 0; op < run.keys * 3; ++op) {
        bool grow = round % 2 == 0 ? (rng() % 10 < 7) : (rng() % 10 < 3);
        uint32_t n = rng() % static_cast<uint32_t>(run.keys * 2);
        Key k = MakeKey(n);
        if (grow) {
          ASSERT_EQ(t->Insert(k.data()), model.insert(n).second ? vnlTreeFound : vnlTreeNotFound) << n;
        } else {
          ASSERT_EQ(t->Delete(k.data()), model.erase(n) ? vnlTreeFound : vnlTreeNotFound) << n;
        }
        maxDepth = std::max(maxDepth, t->GetDepth());
      }
      check();
      ASSERT_EQ(t->Flush(), 0);
      t->Close();
      ASSERT_EQ(t->OpenFile(name, false, false), 0);
      check();
    }
    EXPECT_GE(maxDepth, run.depth);
    for (uint32_t n : std::vector<uint32_t>(model.begin(), model.end()))
      ASSERT_EQ(t->Delete(MakeKey(n).data()), vnlTreeFound);
    model.clear();
    check();
    EXPECT_EQ(t->GetDepth(), 1);
  }
}

// Two tree objects on one file share its pages: a walk through one follows
// what the other changes between its steps.
TEST_F(BTreeTest, WalkFollowsChangesMadeThroughAnotherTree) {
  auto a = NewTree(5);
  ASSERT_EQ(a->CreateFile(u"w.idx", 256, 16), 0);
  std::set<uint32_t> model;
  for (uint32_t i = 0; i < 300; i += 3) {
    ASSERT_EQ(a->Insert(MakeKey(i).data()), vnlTreeFound);
    model.insert(i);
  }
  auto b = NewTree(5);
  ASSERT_EQ(b->OpenFile(u"w.idx", false, false), 0);
  std::vector<uint32_t> seen;
  Key k{};
  std::mt19937 rng(5);
  for (int16_t r = a->First(k.data()); r == vnlTreeFound; r = a->Next(k.data())) {
    uint32_t at = KeyNumber(k);
    seen.push_back(at);
    // Insert after the cursor and delete behind it, splitting and merging
    // the pages the walk stands on.
    for (int j = 0; j < 3 && at < 600; ++j) {
      uint32_t n = at + 1 + rng() % 40;
      if (model.insert(n).second) {
        ASSERT_EQ(b->Insert(MakeKey(n).data()), vnlTreeFound);
      }
    }
    if (at >= 5 && model.erase(at - 5)) {
      ASSERT_EQ(b->Delete(MakeKey(at - 5).data()), vnlTreeFound);
    }
    ASSERT_LT(seen.size(), 5000u);
  }
  // The walk saw the keys in order, including those inserted ahead of it.
  EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
  EXPECT_EQ(std::adjacent_find(seen.begin(), seen.end()), seen.end());
  std::vector<uint32_t> ahead;
  for (uint32_t n : model)
    if (n > seen.front()) ahead.push_back(n);
  EXPECT_TRUE(std::includes(seen.begin(), seen.end(), ahead.begin(), ahead.end()));
  std::vector<uint32_t> expected(model.begin(), model.end());
  EXPECT_EQ(AllKeys(*a), expected);
}

// Sessions of several threads share the page cache: each works on its own
// tree while a small cache limit makes every load evict the others' idle
// tiles.
TEST_F(BTreeTest, ThreadsShareTheCache) {
  pm.AddCacheSize(1, 64);
  constexpr int kThreads = 4;
  std::vector<std::unique_ptr<TVnlBTree>> trees;
  for (int i = 0; i < kThreads; ++i) {
    trees.push_back(NewTree(5));
    ASSERT_EQ(trees.back()->CreateFile(u"t" + std::u16string(1, char16_t('0' + i)) + u".idx", 256, 16), 0);
  }
  std::vector<std::set<uint32_t>> models(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      std::mt19937 rng(static_cast<unsigned>(i));
      for (int op = 0; op < 4000; ++op) {
        uint32_t n = rng() % 3000;
        if (rng() % 3) {
          if (trees[i]->Insert(MakeKey(n).data()) == vnlTreeFound) models[i].insert(n);
        } else if (trees[i]->Delete(MakeKey(n).data()) == vnlTreeFound) {
          models[i].erase(n);
        }
        if (op % 1000 == 999) trees[i]->Flush();
      }
    });
  }
  for (auto& t : threads) t.join();
  for (int i = 0; i < kThreads; ++i) {
    std::vector<uint32_t> expected(models[i].begin(), models[i].end());
    EXPECT_EQ(AllKeys(*trees[i]), expected);
  }
}
