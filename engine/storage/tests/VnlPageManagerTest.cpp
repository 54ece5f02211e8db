/*
 * Exercises the page manager through client storages over files in a temporary directory. Clients
 * that name the same file attach to one shared storage, so a page written through one client is
 * read through the other before any flush, and the storage goes away when its last client closes.
 * Pages live in tile buffers indexed by 8192-byte file pages. The tests trace that geometry, the
 * page-size checks, growth and shrinking of the page count, buffer recycling, cache limits,
 * discarding changes, failed writes and the named file-system registry.
 */
#include "engine/storage/VnlPageManager.h"

#include <gtest/gtest.h>

#include <fstream>
#include <vector>

#include "engine/storage/QxOSFileSystem.h"
#include "engine/storage/VnlClientStorage.h"
#include "engine/storage/VnlStoragePageSite.h"
#include "platform/files/tests/TempDir.h"

namespace {

// Each test gets a fresh directory, a file system rooted in it and its own page manager, so no
// storage or cache state carries over from one test to the next.
class PageManagerTest : public testing::Test {
protected:
  TempDir dir;
  TqxOSFileSystem fs{dir.Path()};
  TVnlPageManager pm;

  // The default page size 0 is passed to SetPageSize unchanged; in the sharing test such a client
  // ends up with the page size of the storage it opens.
  std::unique_ptr<TVnlClientStorage> Client(const std::u16string& name, int32_t pageSize = 0) {
    auto c = std::make_unique<TVnlClientStorage>(&pm, 1, &fs);
    c->FileName = name;
    c->SetPageSize(pageSize);
    return c;
  }
  std::string FileBytes(const std::string& name) {
    std::ifstream f(dir / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
  }
  // The temporary stream is flushed and closed at the end of the statement, so the bytes are on
  // disk before the next line opens the file.
  void WriteFile(const std::string& name, const std::string& bytes) {
    std::ofstream(dir / name, std::ios::binary) << bytes;
  }
};

// A file system whose writes fall one byte short, as on a full disk.
class ShortWriteFileSystem : public TqxOSFileSystem {
public:
  using TqxOSFileSystem::TqxOSFileSystem;
  // Each write hands one byte fewer to the real file system, so the count it returns is one short
  // of what the caller asked for.
  int32_t FileWrite(int32_t handle, const void* buffer, int32_t count, int64_t position) override {
    return TqxOSFileSystem::FileWrite(handle, buffer, count - 1, position);
  }
};

}  // namespace

TEST_F(PageManagerTest, TwoClientsShareOneStorageBeforeFlush) {
  auto a = Client(u"t.dat", 4096);
  a->CreateFile();
  a->Site->SetPageForWrite(0);
  a->Site->WriteInteger(0, 1234);
  a->Flush();
  // The letter case differs from "t.dat", yet the same storage number is expected, so names are
  // matched here without regard to case.
  auto b = Client(u"T.DAT");
  TVnlStoragePageSite* bs = b->OpenFile(false, false);
  EXPECT_EQ(b->StorageNumber, a->StorageNumber);
  EXPECT_EQ(b->PageSize(), 4096);  // taken from the storage
  // There is one storage, and both clients have it open.
  EXPECT_EQ(pm.Storage(a->StorageNumber)->OpenCount, 2);
  a->Site->SetPageForWrite(1);
  a->Site->WriteInteger(8, 77);
  // Page 1 was made through a and never flushed, yet b sees 77, because both sites point into the
  // same cached tile.
  bs->GoToPage(1);
  EXPECT_EQ(bs->ReadInteger(8), 77);
  bs->WriteInteger(12, 88);
  EXPECT_EQ(a->Site->ReadInteger(12), 88);
  // Closing b drops only one open count; the storage and a's site stay usable.
  b->Close();
  EXPECT_TRUE(a->IsOpen());
  a->Flush();
  a->Close();
  // a held the last open, so the storage is removed from the manager.
  EXPECT_EQ(pm.Storage(1), nullptr);
  std::string bytes = FileBytes("t.dat");
  ASSERT_EQ(bytes.size(), 8192u);
  int32_t v;
  // With 4096-byte pages, page 1 starts at byte 4096, so the 88 that b wrote at offset 12 lands at
  // byte 4108 and is read back in host byte order.
  memcpy(&v, bytes.data() + 4096 + 12, 4);
  EXPECT_EQ(v, 88);
}

TEST_F(PageManagerTest, OpenErrors) {
  auto c = Client(u"missing.dat");
  try {
    // The file was never created, so opening without creating fails with the not-found error,
    // which names the file.
    c->OpenFile(false, false);
    FAIL();
  } catch (const EVnlPMStorageNotFound& e) {
    EXPECT_EQ(e.Message(), "Storage \"missing.dat\" not found");
  }
  WriteFile("x.dat", "x");
  auto a = Client(u"x.dat");
  a->OpenFile(false, true);
  // Another page manager (another process's view) cannot open it beside.
  TVnlPageManager other;
  TVnlClientStorage b(&other, 1, &fs);
  b.FileName = u"x.dat";
  // The file is already held open through pm, so a second manager is refused with the
  // access-denied error.
  EXPECT_THROW(b.OpenFile(true, false), EVnlPMStorageAccessDenied);
  TVnlClientStorage bad(&pm, 1, &fs);
  bad.FileName = u"..\\escape.dat";
  // A name that climbs out of the file system's root is refused with the base page-manager error.
  EXPECT_THROW(bad.CreateFile(), EVnlPageManager);
}

TEST_F(PageManagerTest, TileGeometry) {
  auto small = Client(u"s.dat", 256);
  small->CreateFile();
  auto site = small->NewSite();
  // With 256-byte pages, 32 pages fill one 8192-byte file page, so page 31 is the last page of
  // tile 0, at offset 31 * 256 = 7936.
  site->SetPageForWrite(31);
  EXPECT_EQ(site->Page->FirstPage, 0);
  EXPECT_EQ(site->Offset, 31 * 256);
  TVnlStoragePage* tile0 = site->Page;
  site->SetPageForWrite(0);
  EXPECT_EQ(site->Page, tile0);
  // Page 32 is the first page of the next file page, so its tile has FirstPage 1 and the site's
  // offset is 0.
  site->SetPageForWrite(32);
  EXPECT_EQ(site->Page->FirstPage, 1);
  EXPECT_EQ(site->Offset, 0);
  // Making page 32 extends the count by a whole tile, to 2 * 32 = 64 pages, and not just to 33.
  EXPECT_EQ(small->PageCount(), 64);

  auto big = Client(u"b.dat", 16384);
  big->CreateFile();
  auto bsite = big->NewSite();
  bsite->SetPageForWrite(3);
  // Page 3 of 16384 bytes starts at byte 49152 = 6 * 8192, so its tile begins at file page 6 and
  // holds exactly one page.
  EXPECT_EQ(bsite->Page->FirstPage, 6);
  EXPECT_EQ(bsite->Page->BufferSize, 16384);
  EXPECT_EQ(big->PageCount(), 4);
}

// A page that does not tile the 8192-byte file pages would reach past its
// tile buffer; such sizes (they may come from a damaged file header) are
// refused, open or not.
TEST_F(PageManagerTest, PageSizesThatDoNotTileAreRefused) {
  auto c = Client(u"p.dat", 4096);
  // Each accepted size either divides 8192 (256 gives 32 pages per file page) or is a whole
  // multiple of it (65536 spans 8 file pages); the refused sizes do neither, and a negative size
  // is refused as well.
  for (int32_t size : {256, 512, 1024, 8192, 16384, 65536}) EXPECT_NO_THROW(c->SetPageSize(size)) << size;
  for (int32_t size : {-4096, 100, 1000, 3000, 12288, 20000}) {
    EXPECT_THROW(c->SetPageSize(size), EVnlPageManager) << size;
    // After each refusal the last accepted size is kept, which is 65536 from the loop above.
    EXPECT_EQ(c->PageSize(), 65536) << size;  // unchanged
  }
  c->SetPageSize(4096);
  c->CreateFile();
  // The same check holds once the storage exists, and the storage keeps the tile size it was
  // created with.
  EXPECT_THROW(c->SetPageSize(12288), EVnlPageManager);
  EXPECT_EQ(c->PageSize(), 4096);
  EXPECT_EQ(pm.Storage(c->StorageNumber)->TileSize, 4096);
}

TEST_F(PageManagerTest, PagesBeyondTheEnd) {
  auto c = Client(u"p.dat", 8192);
  c->CreateFile();
  auto site = c->NewSite();
  // A new file has no pages, and GoToPage only reads, so even page 0 is out of range.
  EXPECT_EQ(c->PageCount(), 0);
  try {
    site->GoToPage(0);
    FAIL();
  } catch (const EVnlPageManager& e) {
    EXPECT_EQ(e.Message(), "Loading page: Invalid page no");
  }
  site->SetPageForWrite(0);
  EXPECT_EQ(c->PageCount(), 1);
  // Making page 2 directly also counts the skipped page 1, so the count becomes 3.
  site->SetPageForWrite(2);
  site->WriteWord(0, 0xABCD);
  EXPECT_EQ(c->PageCount(), 3);
  c->Flush();
  EXPECT_EQ(FileBytes("p.dat").size(), 3u * 8192);
  // Shorter page count: the file shrinks at the next flush.
  c->SetPageCount(1);
  c->Flush();
  EXPECT_EQ(FileBytes("p.dat").size(), 8192u);
  EXPECT_THROW(site->GoToPage(2), EVnlPageManager);
  // The site still points at page 2, whose tile was dropped by the shrink, so reading through the
  // site fails instead of returning stale bytes.
  EXPECT_THROW(site->ReadWord(0), EVnlPageManager);  // its tile was dropped
}

TEST_F(PageManagerTest, NewTilesAreZeroedEvenWhenTheBufferIsRecycled) {
  {
    // The client lives only inside this block; leaving the block destroys it and sends its tile
    // buffer, filled with 0x5A bytes, to the free list.
    auto secret = Client(u"secret.dat", 8192);
    secret->CreateFile();
    secret->Site->SetPageForWrite(0);
    std::vector<uint8_t> junk(8192, 0x5A);
    secret->Site->WriteBytes(junk.data(), 0, 8192, 0);
    secret->Flush();
  }  // its tile buffer goes to the free list
  // With a higher limit and exactly one buffer in free list 1, the next tile can be taken from
  // that buffer.
  pm.CacheLimit = 1 << 20;
  ASSERT_EQ(pm.FreeLists.at(1).size(), 1u);
  auto c = Client(u"fresh.dat", 4096);
  c->CreateFile();
  c->Site->SetPageForWrite(0);
  c->Site->WriteWord(0, 1);
  c->Flush();
  std::string bytes = FileBytes("fresh.dat");
  ASSERT_EQ(bytes.size(), 8192u);
  // No byte of the recycled fill reaches the new file, so a reused buffer is cleared before it
  // serves as a new tile.
  EXPECT_EQ(bytes.find('\x5A'), std::string::npos);
}

TEST_F(PageManagerTest, CacheLimitZeroStillServesEveryPage) {
  std::string content;
  // Twenty pages are each filled with their own letter, so a page served from the wrong tile shows
  // the wrong letter.
  for (int i = 0; i < 20; ++i) content += std::string(8192, static_cast<char>('a' + i));
  WriteFile("big.dat", content);
  auto c = Client(u"big.dat", 8192);
  c->OpenFile(false, false);
  auto held = c->NewSite();
  held->GoToPage(0);
  // The modified page stays pinned by held for the whole walk, so only the walker's pages can be
  // dropped.
  held->WriteBytes("Z", 0, 1, 0);  // modified and pinned
  auto walker = c->NewSite();
  // The second round finds nothing cached from the first round and must read every page again.
  for (int round = 0; round < 2; ++round) {
    for (int i = 1; i < 20; ++i) {
      walker->GoToPage(i);
      EXPECT_EQ(walker->PagePointer()[100], 'a' + i);
    }
  }
  // Nothing idle is kept: the pinned tiles only, and no free buffers.
  EXPECT_LE(pm.CacheSize, 3 * 8192);
  for (auto& list : pm.FreeLists) EXPECT_TRUE(list.empty());
  c->Flush();
  // The pinned change survives all the reloading and reaches the file at the flush.
  EXPECT_EQ(FileBytes("big.dat")[0], 'Z');
}

TEST_F(PageManagerTest, DiscardChangesRereadsAPinnedPage) {
  WriteFile("d.dat", std::string(8192, 'f'));
  auto c = Client(u"d.dat", 8192);
  c->OpenFile(false, false);
  auto site = c->NewSite();
  site->GoToPage(0);
  site->WriteBytes("mmmm", 0, 4, 0);
  EXPECT_EQ(site->PagePointer()[0], 'm');
  // The change is thrown away, and the page is read again from the file into the tile the site
  // still points at.
  c->DiscardChanges();
  EXPECT_EQ(site->PagePointer()[0], 'f');
  site->WriteBytes("n", 0, 1, 0);
  // DiscardCache also drops the unflushed 'n', so the site shows the file's bytes again.
  c->DiscardCache();
  EXPECT_EQ(site->PagePointer()[0], 'f');
  c->Flush();
  EXPECT_EQ(FileBytes("d.dat"), std::string(8192, 'f'));
}

// A page made for writing but left unchanged stays cached as a clean tile
// beyond the end of the file after DiscardChanges. Making that page again
// must reuse the tile, never cache a second one with the same key (readers
// would find the first and miss what was written to the second).
TEST_F(PageManagerTest, PageMadeAgainAfterDiscardIsOneTile) {
  // AddCacheSize counts in KiB, as the registry test shows, so this allows 1024 * 1024 bytes.
  pm.AddCacheSize(1, 1024);  // room to keep clean tiles cached
  auto c = Client(u"n.dat", 4096);
  c->CreateFile();
  auto writer = c->NewSite();
  writer->SetPageForWrite(0);  // nothing written
  // Release unpins the tile, so it can stay cached as a clean tile after the discard.
  writer->Release();
  c->DiscardChanges();
  EXPECT_EQ(c->PageCount(), 0);
  writer->SetPageForWrite(1);
  writer->WriteInteger(0, 42);
  auto reader = c->NewSite();
  reader->GoToPage(1);
  // The reader finds the same tile the writer made, so only one tile exists for page 1.
  EXPECT_EQ(reader->Page, writer->Page);
  EXPECT_EQ(reader->ReadInteger(0), 42);
  EXPECT_EQ(pm.Storage(c->StorageNumber)->TileCount, 1);
  c->Flush();
  // After the flush and a dropped cache, the value comes back from the file.
  c->DiscardCache();
  reader->GoToPage(1);
  EXPECT_EQ(reader->ReadInteger(0), 42);
}

TEST_F(PageManagerTest, ShortWriteFailsTheFlush) {
  // The short-write file system is rooted in the same temporary directory as the fixture's.
  ShortWriteFileSystem shortFs(dir.Path());
  TVnlClientStorage c(&pm, 1, &shortFs);
  c.FileName = u"full.dat";
  c.CreateFile();
  c.Site->SetPageForWrite(0);
  c.Site->WriteWord(0, 7);
  try {
    c.Flush();
    FAIL();
  } catch (const EVnlPageManager& e) {
    EXPECT_EQ(e.Message(), "Saving tile: Cannot write tile to storage");
  }
  // After the failed write the page is still marked modified and the storage still has a dirty
  // list, so the change is kept in memory.
  EXPECT_GT(c.Site->Page->State, 0);  // still modified
  EXPECT_NE(pm.Storage(c.StorageNumber)->DirtyHead, nullptr);
}

TEST_F(PageManagerTest, FileSystemRegistry) {
  pm.RegisterFileSystem(u"Data", std::make_unique<TqxOSFileSystem>(dir.Path()));
  EXPECT_EQ(pm.AcquireFileSystem(u"nothing"), nullptr);
  // The file system was registered as "Data" and is found as "DATA" and as "data", so lookups
  // ignore case and return the same object.
  TqxFileSystem* a = pm.AcquireFileSystem(u"DATA");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(pm.AcquireFileSystem(u"data"), a);
  // Two acquisitions need two releases; registering takes no count, so the second release removes
  // the entry.
  pm.ReleaseFileSystem(a);
  EXPECT_EQ(pm.FileSystems.size(), 1u);
  pm.ReleaseFileSystem(a);
  EXPECT_TRUE(pm.FileSystems.empty());
  TqxOSFileSystem loose("/db/");
  try {
    // A file system that was never registered cannot be released, and the error names its path.
    pm.ReleaseFileSystem(&loose);
    FAIL();
  } catch (const EVnlPageManager& e) {
    EXPECT_EQ(e.Message(), "Releasing file system: File system \"/db/\" not fond");
  }
  pm.AddCacheSize(1, 40960);
  // Sizes are given in KiB, so 40960 KiB becomes 41943040 bytes.
  EXPECT_EQ(pm.CacheLimit, 40960 * 1024);
  pm.RemoveCacheSize(1, 50000);
  // Removing more than was added stops at 0 instead of going negative.
  EXPECT_EQ(pm.CacheLimit, 0);
}
