/*
 * Keeps one process-wide cache of file tiles behind a single recursive lock, so public methods may
 * call each other, for example CloseStorage calling WalkTiles. A storage number is its index in
 * Storages plus one. Each storage hashes its tiles into buckets by first page and chains its
 * modified tiles through NextDirty. Tile buffers are recycled through free lists indexed by size /
 * 8192, and CacheSize is weighed against CacheLimit before each new tile is loaded. Callers get a
 * tile from GetTile or NewTile, pin it while using it, mark it modified, and later call
 * FlushStorage.
 */
#include "engine/storage/VnlPageManager.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "engine/storage/QxFileSystem.h"
#include "engine/storage/VnlCollation.h"
#include "platform/base/AnsiText.h"

namespace {

// A buffer's free-list class is its size / 8192: a 16384-byte buffer goes to class 2, and 8192 and
// 12288 share class 1.
constexpr int32_t kSizeClass = 8192;

// Multiplicative hash, mapped onto the bucket range without a division.
size_t BucketOf(const TVnlStorage& s, int32_t firstPage) {
  // The product is kept to 32 bits, so multiplying by the bucket count and shifting by 32 gives an
  // index in 0..buckets-1; for h = 2^31 and 64 buckets the index is 32.
  uint64_t h = static_cast<uint32_t>(static_cast<uint32_t>(firstPage) * 0x9E3779B1u);
  return static_cast<size_t>((h * s.Buckets.size()) >> 32);
}

std::string Ansi(const std::u16string& s) { return WideToAnsi(s); }

}  // namespace

TVnlStoragePage::~TVnlStoragePage() { std::free(Buffer); }

TVnlPageManager* VnlPageManager() {
  static TVnlPageManager manager;
  return &manager;
}

// Frees every tile still in a bucket, closes each open handle, then frees the buffers waiting on
// the free lists.
TVnlPageManager::~TVnlPageManager() {
  for (auto& s : Storages) {
    if (!s) continue;
    for (TVnlStoragePage* head : s->Buckets) {
      while (head) {
        TVnlStoragePage* next = head->NextInBucket;
        delete head;
        head = next;
      }
    }
    if (s->Handle > 0) s->FileSystem->FileClose(s->Handle);
  }
  for (auto& list : FreeLists)
    for (TVnlStoragePage* p : list) delete p;
}

void TVnlPageManager::RegisterFileSystem(const std::u16string& name, std::unique_ptr<TqxFileSystem> fileSystem) {
  std::lock_guard guard(FLock);
  auto e = std::make_unique<TVnlFileSystemEntry>();
  e->Name = name;
  e->FileSystem = std::move(fileSystem);
  FileSystems.push_back(std::move(e));
}

// Returns the first entry whose name compares equal, counting one more use; nullptr when none
// does.
TqxFileSystem* TVnlPageManager::AcquireFileSystem(const std::u16string& name) {
  std::lock_guard guard(FLock);
  for (auto& e : FileSystems) {
    if (VnlCompareTextW(e->Name, name) == 0) {
      ++e->UseCount;
      return e->FileSystem.get();
    }
  }
  return nullptr;
}

void TVnlPageManager::ReleaseFileSystem(TqxFileSystem* fileSystem) {
  std::lock_guard guard(FLock);
  for (size_t i = 0; i < FileSystems.size(); ++i) {
    if (FileSystems[i]->FileSystem.get() != fileSystem) continue;
    // When the last use is released, the entry is erased and its unique_ptr destroys the file
    // system, so the pointer is dead afterwards. A pointer that is not registered throws.
    if (--FileSystems[i]->UseCount < 1) {
      fileSystem->Deactivate();
      FileSystems.erase(FileSystems.begin() + static_cast<std::ptrdiff_t>(i));
    }
    return;
  }
  throw EVnlPageManager("Releasing file system",
                        "File system \"" + (fileSystem ? fileSystem->GetRootDir() : std::string()) + "\" not fond");
}

// Runs under the caller's lock. A free slot is reused only when the search is asked for, starting
// from the highest index; otherwise the storage is appended.
int32_t TVnlPageManager::PutStorage(std::unique_ptr<TVnlStorage> storage, bool highestFreeSlot) {
  if (highestFreeSlot) {
    for (size_t i = Storages.size(); i-- > 0;) {
      if (!Storages[i]) {
        Storages[i] = std::move(storage);
        return static_cast<int32_t>(i + 1);
      }
    }
  }
  Storages.push_back(std::move(storage));
  return static_cast<int32_t>(Storages.size());
}

int32_t TVnlPageManager::CreateStorage(TqxFileSystem* fileSystem, const std::u16string& name) {
  std::lock_guard guard(FLock);
  int32_t h = fileSystem->FileCreate(Ansi(name));
  if (h <= 0)
    throw EVnlPageManager("Cannot create storage " + Ansi(name), "Error " + std::to_string(fileSystem->GetLastError()));
  auto s = std::make_unique<TVnlStorage>();
  s->Name = name;
  s->FileSystem = fileSystem;
  s->Handle = h;
  s->OpenCount = 1;
  // A new file starts with 64 buckets, no pages and a writable state.
  s->Buckets.assign(64, nullptr);
  return PutStorage(std::move(s), true);
}

int32_t TVnlPageManager::OpenStorage(TqxFileSystem* fileSystem, const std::u16string& name, bool readOnly,
                                     bool exclusive) {
  std::lock_guard guard(FLock);
  std::string ansi = Ansi(name);
  std::string shortName = ansi.substr(0, 255);
  for (size_t i = 0; i < Storages.size(); ++i) {
    TVnlStorage* s = Storages[i].get();
    // An already open file, on the same file system and with an equal name in its first 255 ANSI
    // characters, is shared. Its open count grows, and the new readOnly and exclusive flags are
    // ignored.
    if (s && s->FileSystem == fileSystem && VnlCompareTextShort(Ansi(s->Name).substr(0, 255), shortName) == 0) {
      ++s->OpenCount;
      return static_cast<int32_t>(i + 1);
    }
  }
  if (!QxFileExists(fileSystem, ansi)) throw EVnlPMStorageNotFound("Storage \"" + ansi + "\" not found");
  uint32_t mode = (readOnly ? 0u : 2u) + (exclusive ? 16u : 64u);
  int32_t h = fileSystem->FileOpen(ansi, mode);
  if (h < 1)
    throw EVnlPMStorageAccessDenied("Cannot open storage \"" + ansi + "\": " +
                                    OsErrorMessage(static_cast<uint32_t>(fileSystem->GetLastError())));
  auto s = std::make_unique<TVnlStorage>();
  s->Name = name;
  s->FileSystem = fileSystem;
  s->ReadOnly = readOnly;
  s->Exclusive = exclusive;
  s->Handle = h;
  s->OpenCount = 1;
  int64_t p = fileSystem->GetPageSize();
  try {
    // Pages are rounded up: 10000 bytes with 4096-byte pages give 3. If FileSize throws, the
    // handle is closed before rethrowing, so it does not leak.
    s->PageCount = static_cast<int32_t>((fileSystem->FileSize(h) + p - 1) / p);
  } catch (...) {
    fileSystem->FileClose(h);
    throw;
  }
  // About one bucket per ten pages, but never fewer than 64: 5000 pages give 500.
  s->Buckets.assign(std::max<size_t>(64, static_cast<size_t>(s->PageCount / 10)), nullptr);
  return PutStorage(std::move(s), false);
}

void TVnlPageManager::CloseStorage(int32_t storageNumber) {
  std::lock_guard guard(FLock);
  TVnlStorage* s = Storage(storageNumber);
  if (!s || --s->OpenCount > 0) return;
  // Only the last close gets here; it drops every tile, including modified ones, without writing
  // them, so changes must be flushed beforehand to be kept.
  WalkTiles(storageNumber, [](TVnlStoragePage*) { return true; });
  s->FileSystem->FileClose(s->Handle);
  Storages[static_cast<size_t>(storageNumber - 1)].reset();
}

void TVnlPageManager::ReopenStorage(int32_t storageNumber) {
  std::lock_guard guard(FLock);
  TVnlStorage* s = Storage(storageNumber);
  if (!s) return;
  s->FileSystem->FileClose(s->Handle);
  s->Handle = s->FileSystem->FileOpen(Ansi(s->Name), 66);
  if (s->Handle < 1)
    throw EVnlPMStorageAccessDenied("Cannot open storage \"" + Ansi(s->Name) + "\": " +
                                    OsErrorMessage(static_cast<uint32_t>(s->FileSystem->GetLastError())));
}

void TVnlPageManager::AddCacheSize(int32_t, int32_t kilobytes) {
  std::lock_guard guard(FLock);
  // owner is unused; the limit is kept in bytes. Adding space never trims, while removing it trims
  // at once.
  CacheLimit += static_cast<int64_t>(kilobytes) * 1024;
}

void TVnlPageManager::RemoveCacheSize(int32_t, int32_t kilobytes) {
  std::lock_guard guard(FLock);
  CacheLimit = std::max<int64_t>(0, CacheLimit - static_cast<int64_t>(kilobytes) * 1024);
  CheckLimit();
}

TVnlStorage* TVnlPageManager::Storage(int32_t storageNumber) const {
  // Storage numbers start at 1; out of range or closed slots give nullptr, which
  // FileSystemPageSize, TilePages, GetTile and NewTile dereference without a check.
  if (storageNumber < 1 || static_cast<size_t>(storageNumber) > Storages.size()) return nullptr;
  return Storages[static_cast<size_t>(storageNumber - 1)].get();
}

int32_t TVnlPageManager::FileSystemPageSize(int32_t storageNumber) const {
  return Storage(storageNumber)->FileSystem->GetPageSize();
}

int32_t TVnlPageManager::TilePages(int32_t storageNumber) const {
  TVnlStorage* s = Storage(storageNumber);
  int32_t p = s->FileSystem->GetPageSize();
  // A TileSize of 16384 with 4096-byte pages gives 4; a TileSize not above the page size gives 1.
  return s->TileSize > p ? s->TileSize / p : 1;
}

void TVnlPageManager::AddToBucket(TVnlStorage& s, TVnlStoragePage* tile) {
  // The bucket count doubles whenever the tiles would outnumber it, so chains stay short on
  // average. Tiles are added at the tail of their chain.
  if (static_cast<size_t>(s.TileCount) >= s.Buckets.size()) Rehash(s, 2 * s.Buckets.size());
  TVnlStoragePage** link = &s.Buckets[BucketOf(s, tile->FirstPage)];
  while (*link) link = &(*link)->NextInBucket;
  tile->NextInBucket = nullptr;
  *link = tile;
  ++s.TileCount;
}

// The buckets are reassigned before any index is computed, because BucketOf depends on the bucket
// count. The per-bucket tail pointers keep each chain in its old relative order.
void TVnlPageManager::Rehash(TVnlStorage& s, size_t buckets) {
  std::vector<TVnlStoragePage*> all;
  for (TVnlStoragePage* head : s.Buckets)
    for (; head; head = head->NextInBucket) all.push_back(head);
  s.Buckets.assign(buckets, nullptr);
  std::vector<TVnlStoragePage**> tails(buckets);
  for (size_t i = 0; i < buckets; ++i) tails[i] = &s.Buckets[i];
  for (TVnlStoragePage* t : all) {
    size_t b = BucketOf(s, t->FirstPage);
    t->NextInBucket = nullptr;
    *tails[b] = t;
    tails[b] = &t->NextInBucket;
  }
}

void TVnlPageManager::RemoveFromBucket(TVnlStorage& s, TVnlStoragePage* tile) {
  // FirstPage must still hold the key here, so a caller removes a tile before ReleaseTile zeroes
  // it. A tile not found is ignored.
  for (TVnlStoragePage** link = &s.Buckets[BucketOf(s, tile->FirstPage)]; *link; link = &(*link)->NextInBucket) {
    if (*link == tile) {
      *link = tile->NextInBucket;
      tile->NextInBucket = nullptr;
      --s.TileCount;
      return;
    }
  }
}

TVnlStoragePage* TVnlPageManager::GetBuffer(int32_t size) {
  size_t cls = static_cast<size_t>(size / kSizeClass);
  // A recycled buffer is already counted in CacheSize; only a fresh allocation adds to it.
  if (cls < FreeLists.size() && !FreeLists[cls].empty()) {
    TVnlStoragePage* p = FreeLists[cls].back();
    FreeLists[cls].pop_back();
    return p;
  }
  auto* p = new TVnlStoragePage;
  p->Manager = this;
  p->Buffer = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(size)));
  if (!p->Buffer) {
    delete p;
    throw std::bad_alloc();
  }
  p->BufferSize = size;
  CacheSize += size;
  return p;
}

// The buffer stays allocated and counted in CacheSize; only TrimFreeLists frees it.
void TVnlPageManager::ReleaseTile(TVnlStoragePage* tile) {
  tile->State = 0;
  tile->FirstPage = 0;
  tile->NextInBucket = nullptr;
  tile->NextDirty = nullptr;
  tile->PinCount = 0;
  tile->StorageNumber = 0;
  tile->Changes = nullptr;
  size_t cls = static_cast<size_t>(tile->BufferSize / kSizeClass);
  if (FreeLists.size() <= cls) FreeLists.resize(cls + 1);
  FreeLists[cls].push_back(tile);
}

void TVnlPageManager::TrimFreeLists() {
  // Works until the cache is under 70% of its limit; a limit of 1,000,000 means below 700,000.
  // Each round halves the longest free list, so one of 5 keeps 2, and the loop stops when every
  // list is empty.
  while (CacheSize >= CacheLimit * 7 / 10) {
    size_t best = 0;
    for (size_t i = 1; i < FreeLists.size(); ++i)
      if (FreeLists[i].size() > FreeLists[best].size()) best = i;
    if (FreeLists.empty() || FreeLists[best].empty()) return;
    auto& list = FreeLists[best];
    size_t keep = list.size() / 2;
    while (list.size() > keep) {
      TVnlStoragePage* p = list.back();
      list.pop_back();
      CacheSize -= p->BufferSize;
      delete p;
    }
  }
}

void TVnlPageManager::CheckLimit() {
  if (CacheSize < CacheLimit) return;
  TrimFreeLists();
  if (CacheSize < CacheLimit) return;
  int64_t size = 0;
  for (size_t i = 0; i < Storages.size(); ++i) {
    if (!Storages[i]) continue;
    // Clean, unpinned tiles of every storage are evicted to the free lists. Modified or pinned
    // tiles remain and are counted, so CacheSize is rebuilt from what truly remains.
    WalkTiles(static_cast<int32_t>(i + 1), [&](TVnlStoragePage* t) {
      if (t->State == 0 && t->PinCount == 0) return true;
      size += t->BufferSize;
      return false;
    });
  }
  // Free buffers are counted as class times 8192 bytes each.
  for (size_t c = 0; c < FreeLists.size(); ++c) size += static_cast<int64_t>(c) * kSizeClass * static_cast<int64_t>(FreeLists[c].size());
  CacheSize = size;
  TrimFreeLists();
}

TVnlStoragePage* TVnlPageManager::GetTile(int32_t storageNumber, int32_t firstPage, int32_t tilePages) {
  std::lock_guard guard(FLock);
  TVnlStorage& s = *Storage(storageNumber);
  for (TVnlStoragePage* t = s.Buckets[BucketOf(s, firstPage)]; t; t = t->NextInBucket)
    if (t->FirstPage == firstPage && t->State >= 0) return t;
  CheckLimit();
  int32_t p = s.FileSystem->GetPageSize();
  int32_t size = tilePages * p;
  TVnlStoragePage* t = GetBuffer(size);
  // The offset is computed in 64 bits, so page numbers past 2 GiB of file still work. A failed
  // read sends the buffer back to the free list.
  int32_t n = s.FileSystem->FileRead(s.Handle, t->Buffer, size, static_cast<int64_t>(firstPage) * p);
  if (n < 0) {
    ReleaseTile(t);
    throw EVnlPageManager("Loading tile", "Cannot read tile from storage");
  }
  // Bytes past the end of the file read as zeros, never as what the buffer
  // held for another file.
  if (n < size) std::memset(t->Buffer + n, 0, static_cast<size_t>(size - n));
  t->StorageNumber = storageNumber;
  t->FirstPage = firstPage;
  t->State = 0;
  t->Changes = &s.Changes;
  AddToBucket(s, t);
  return t;
}

TVnlStoragePage* TVnlPageManager::NewTile(int32_t storageNumber, int32_t firstPage, int32_t tilePages) {
  std::lock_guard guard(FLock);
  TVnlStorage& s = *Storage(storageNumber);
  // A tile with this key may still be cached beyond the end of the file (a
  // page made but left clean before DiscardChanges lowered the page count):
  // it is the page, and a second tile with the same key must never exist.
  for (TVnlStoragePage* t = s.Buckets[BucketOf(s, firstPage)]; t; t = t->NextInBucket) {
    if (t->FirstPage == firstPage && t->State >= 0) {
      // The page count is extended to cover the tile: firstPage 8 with 4 tile pages lifts a count
      // of 8 to 12.
      if (firstPage >= s.PageCount) s.PageCount = firstPage + tilePages;
      return t;
    }
  }
  CheckLimit();
  int32_t size = tilePages * s.FileSystem->GetPageSize();
  TVnlStoragePage* t = GetBuffer(size);
  // A recycled buffer holds another file's bytes (possibly deciphered
  // data); the whole tile is written at the next flush, so clear it.
  std::memset(t->Buffer, 0, static_cast<size_t>(size));
  t->StorageNumber = storageNumber;
  t->FirstPage = firstPage;
  t->State = 0;
  t->Changes = &s.Changes;
  AddToBucket(s, t);
  if (firstPage >= s.PageCount) s.PageCount = firstPage + tilePages;
  return t;
}

void TVnlPageManager::Unpin(TVnlStoragePage* tile) {
  std::lock_guard guard(FLock);
  // At zero pins, an orphaned tile goes to the free list, and a stale tile still in its bucket is
  // unlinked first. Any other tile stays cached.
  if (--tile->PinCount > 0) return;
  if (tile->StorageNumber == 0) {
    ReleaseTile(tile);  // orphaned while pinned
  } else if (tile->State < 0) {
    RemoveFromBucket(*Storage(tile->StorageNumber), tile);
    ReleaseTile(tile);
  }
}

void TVnlPageManager::MarkModified(TVnlStoragePage* tile, int32_t owner) {
  std::lock_guard guard(FLock);
  // Only a clean tile is linked into the dirty list, so the first owner is kept and stale tiles
  // are ignored. A tile marked with owner 0 stays clean and is never written.
  if (tile->State != 0) return;
  TVnlStorage& s = *Storage(tile->StorageNumber);
  tile->NextDirty = s.DirtyHead;
  s.DirtyHead = tile;
  tile->State = owner;
}

void TVnlPageManager::WalkTiles(int32_t storageNumber, const std::function<bool(TVnlStoragePage*)>& leave) {
  std::lock_guard guard(FLock);
  TVnlStorage* sp = Storage(storageNumber);
  if (!sp) return;
  TVnlStorage& s = *sp;
  // Bumping the change count tells readers that what they cached may no longer be current.
  s.Changes.fetch_add(1, std::memory_order_relaxed);
  std::vector<TVnlStoragePage*> dirty;
  // The dirty chain is copied first, because released or orphaned tiles lose their NextDirty links
  // during the walk.
  for (TVnlStoragePage* t = s.DirtyHead; t; t = t->NextDirty) dirty.push_back(t);
  for (TVnlStoragePage*& head : s.Buckets) {
    for (TVnlStoragePage** link = &head; *link;) {
      TVnlStoragePage* t = *link;
      if (!leave(t)) {
        link = &t->NextInBucket;
        continue;
      }
      *link = t->NextInBucket;
      --s.TileCount;
      if (t->PinCount > 0) {
        // The site pinning it re-attaches and releases it on its next use.
        t->StorageNumber = 0;
        t->Changes = nullptr;
        // State -1 keeps lookups from finding the tile, and StorageNumber 0 makes its last Unpin
        // release it.
        t->State = -1;
        t->NextInBucket = nullptr;
        t->NextDirty = nullptr;
      } else {
        ReleaseTile(t);
      }
    }
  }
  s.DirtyHead = nullptr;
  TVnlStoragePage** tail = &s.DirtyHead;
  // The dirty list is rebuilt in its old order from the tiles that still belong here and are still
  // modified.
  for (TVnlStoragePage* t : dirty) {
    if (t->StorageNumber == storageNumber && t->State > 0) {
      *tail = t;
      tail = &t->NextDirty;
    }
  }
  *tail = nullptr;
}

void TVnlPageManager::DropTiles(int32_t storageNumber, bool modifiedToo) {
  // Without modifiedToo only clean tiles are dropped, so unsaved changes survive.
  WalkTiles(storageNumber, [&](TVnlStoragePage* t) { return modifiedToo || t->State <= 0; });
}

void TVnlPageManager::FlushStorage(int32_t storageNumber) {
  std::lock_guard guard(FLock);
  TVnlStorage& s = *Storage(storageNumber);
  int64_t p = s.FileSystem->GetPageSize();
  // The file is first cut or extended to the page count, which may have been lowered or raised.
  if (!s.ReadOnly) s.FileSystem->Truncate(s.Handle, s.PageCount * p);
  while (TVnlStoragePage* t = s.DirtyHead) {
    // Tiles are written most recently marked first. If a write throws, the tile stays at the head
    // and is still modified, so a later flush retries it.
    if (t->State > 0) {
      int32_t n = s.FileSystem->FileWrite(s.Handle, t->Buffer, t->BufferSize, t->FirstPage * p);
      // A short write (a full disk) is a failure, not a partial success.
      if (n != t->BufferSize) throw EVnlPageManager("Saving tile", "Cannot write tile to storage");
      t->State = 0;
    }
    s.DirtyHead = t->NextDirty;
    t->NextDirty = nullptr;
  }
}
