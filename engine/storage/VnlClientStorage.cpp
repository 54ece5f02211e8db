/*
 * Binds a client to one storage of the page manager by its storage number, keeping a direct
 * pointer to the manager's storage record and a page site built on this client. CreateFile or
 * OpenFile must come first, since the size, page-count and discard methods dereference that
 * record. The client's page size and the storage's TileSize are kept in step here, and most
 * changes to the record and its tiles happen under the manager's mutex.
 */
#include "engine/storage/VnlClientStorage.h"

#include "engine/storage/QxFileSystem.h"
#include "engine/storage/VnlPageManager.h"
#include "engine/storage/VnlStoragePageSite.h"

TVnlClientStorage::TVnlClientStorage(TVnlPageManager* manager, int32_t owner, TqxFileSystem* fileSystem)
    : Manager(manager), FileSystem(fileSystem), Owner(owner) {}

std::unique_ptr<TVnlClientStorage> TVnlClientStorage::CreateLike(const TVnlClientStorage& other) {
  return std::make_unique<TVnlClientStorage>(other.Manager, other.Owner, other.FileSystem);
}

TVnlClientStorage::~TVnlClientStorage() { Close(); }

void TVnlClientStorage::CreateFile() {
  StorageNumber = Manager->CreateStorage(FileSystem, FileName);
  std::lock_guard guard(Manager->Mutex());
  FStorage = Manager->Storage(StorageNumber);
  if (FPageSize == 0) FPageSize = FileSystem->GetPageSize();
  FStorage->TileSize = FPageSize;
  Site = std::make_unique<TVnlStoragePageSite>(this);
}

TVnlStoragePageSite* TVnlClientStorage::OpenFile(bool readOnly, bool exclusive) {
  StorageNumber = Manager->OpenStorage(FileSystem, FileName, readOnly, exclusive);
  std::lock_guard guard(Manager->Mutex());
  FStorage = Manager->Storage(StorageNumber);
  TVnlStorage* s = FStorage;
  // A size already set on the storage wins, then this client's own size, then the file-system page
  // size; e.g. a stored TileSize of 8192 overrides a client size of 4096.
  if (s->TileSize > 0) {
    FPageSize = s->TileSize;
  } else if (FPageSize > 0) {
    s->TileSize = FPageSize;
  } else {
    FPageSize = FileSystem->GetPageSize();
    s->TileSize = FPageSize;
  }
  Site = std::make_unique<TVnlStoragePageSite>(this);
  return Site.get();
}

void TVnlClientStorage::Close() {
  // The site is destroyed before the storage it reads from is closed.
  Site.reset();
  if (IsOpen()) {
    std::lock_guard guard(Manager->Mutex());
    Manager->CloseStorage(StorageNumber);
  }
  StorageNumber = 0;
  FStorage = nullptr;
}

bool TVnlClientStorage::IsReadOnly() const { return FStorage->ReadOnly != 0; }

int64_t TVnlClientStorage::SizeInBytes() const {
  return static_cast<int64_t>(FStorage->PageCount) * FileSystem->GetPageSize();
}

int32_t TVnlClientStorage::PageCount() const {
  int64_t c = FPageSize;
  // SizeInBytes counts file-system pages; e.g. 3 pages of 8192 bytes with a page size of 16384
  // give (24576 + 16383) / 16384 = 2, rounding up. Needs a nonzero page size.
  return static_cast<int32_t>((SizeInBytes() + c - 1) / c);
}

void TVnlClientStorage::SetPageSize(int32_t size) {
  // A page must lie inside one tile: a size up to the file-system page size
  // divides it, a larger one is a multiple of it. Sizes also come from file
  // headers, so anything else is refused before a page could reach past
  // its tile buffer.
  if (size != 0) {
    int32_t p = FileSystem->GetPageSize();
    if (size < 0 || (size <= p ? p % size != 0 : size % p != 0))
      throw EVnlPageManager("Setting page size", "Invalid page size " + std::to_string(size));
  }
  if (IsOpen()) {
    std::lock_guard guard(Manager->Mutex());
    TVnlStorage* s = FStorage;
    int32_t p = FileSystem->GetPageSize();
    // A tile spans k file-system pages; e.g. with 4096-byte pages, sizes 1024 and 2048 both give k
    // = 1 and keep the cache, while 8192 gives k = 2 and the cached tiles are dropped.
    int32_t oldK = s->TileSize > p ? s->TileSize / p : 1;
    int32_t newK = size > p ? size / p : 1;
    if (oldK != newK) Manager->DropTiles(StorageNumber, true);
    s->TileSize = size;
  }
  FPageSize = size;
}

void TVnlClientStorage::SetPageCount(int32_t count) {
  std::lock_guard guard(Manager->Mutex());
  TVnlStorage* s = FStorage;
  int64_t p = FileSystem->GetPageSize();
  // Converts client pages to file-system pages, rounding up: 3 pages of 1024 bytes with 4096-byte
  // file pages make (3072 - 1) / 4096 + 1 = 1.
  int32_t pages = static_cast<int32_t>((static_cast<int64_t>(count) * FPageSize - 1) / p + 1);
  if (pages == s->PageCount) return;
  s->PageCount = pages;
  if (Site) Site->Release();
  // The predicate is true for tiles that start at or past the new end.
  Manager->WalkTiles(StorageNumber, [&](TVnlStoragePage* t) { return t->FirstPage >= pages; });
}

void TVnlClientStorage::Flush() { Manager->FlushStorage(StorageNumber); }

void TVnlClientStorage::RefreshPageCount() {
  TVnlStorage* s = FStorage;
  int64_t p = FileSystem->GetPageSize();
  // Callers hold the manager's mutex; the count is recomputed from the file length, rounded up to
  // whole file-system pages.
  s->PageCount = static_cast<int32_t>((FileSystem->FileSize(s->Handle) + p - 1) / p);
}

void TVnlClientStorage::DiscardCache() {
  std::lock_guard guard(Manager->Mutex());
  Manager->DropTiles(StorageNumber, true);
  RefreshPageCount();
}

void TVnlClientStorage::DiscardChanges() {
  std::lock_guard guard(Manager->Mutex());
  // Modified tiles leave (pinned ones are re-read by their site); clean
  // tiles stay cached.
  Manager->WalkTiles(StorageNumber, [](TVnlStoragePage* t) { return t->State > 0; });
  FStorage->DirtyHead = nullptr;
  RefreshPageCount();
}

void TVnlClientStorage::Reopen() {
  std::lock_guard guard(Manager->Mutex());
  Manager->ReopenStorage(StorageNumber);
}

std::unique_ptr<TVnlStoragePageSite> TVnlClientStorage::NewSite() { return std::make_unique<TVnlStoragePageSite>(this); }
