// The process-wide page cache through which every paged engine file is read
// and written.
//
// It keeps the registry of file systems (one per open database), the table
// of open storages (one per physical file, shared by all its users in the
// process), the cached tiles of each storage and free lists of tile buffers.
// Users reach the cache through TVnlClientStorage and TVnlStoragePageSite.
// One re-entrant lock guards all of it.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/base/Exception.h"

class TqxFileSystem;
class TVnlPageManager;

class EVnlPageManager : public Exception {
public:
  explicit EVnlPageManager(const std::string& message) : Exception(message) {}
  EVnlPageManager(const std::string& context, const std::string& text) : Exception(context + ": " + text) {}
};
class EVnlPMStorageNotFound : public EVnlPageManager {
public:
  using EVnlPageManager::EVnlPageManager;
};
class EVnlPMStorageAccessDenied : public EVnlPageManager {
public:
  using EVnlPageManager::EVnlPageManager;
};

struct TVnlFileSystemEntry {
  std::u16string Name;
  std::unique_ptr<TqxFileSystem> FileSystem;
  int32_t UseCount = 0;
};

// A cached tile: K consecutive file pages of one storage.
struct TVnlStoragePage {
  TVnlPageManager* Manager = nullptr;
  uint8_t* Buffer = nullptr;
  int32_t State = 0;  // 0 clean, > 0 modified (owner of the first change), < 0 stale
  int32_t StorageNumber = 0;  // 0: not part of any storage
  int32_t FirstPage = 0;
  int32_t BufferSize = 0;
  TVnlStoragePage* NextInBucket = nullptr;
  int32_t PinCount = 0;
  TVnlStoragePage* NextDirty = nullptr;
  std::atomic<uint64_t>* Changes = nullptr;  // the storage's change count while the tile belongs to it
  ~TVnlStoragePage();
};

// One open physical file.
struct TVnlStorage {
  std::u16string Name;
  TqxFileSystem* FileSystem = nullptr;
  uint8_t ReadOnly = 0;
  uint8_t Exclusive = 0;
  int32_t Handle = -1;
  int32_t PageCount = 0;  // in file pages
  int32_t TileSize = 0;
  int32_t OpenCount = 0;
  std::vector<TVnlStoragePage*> Buckets;
  int32_t TileCount = 0;
  TVnlStoragePage* DirtyHead = nullptr;
  // Counts every change of the cached content (writes, and tiles dropped or
  // re-read), so that a user can tell whether what it read is still current.
  std::atomic<uint64_t> Changes{0};
};

class TVnlPageManager {
public:
  TVnlPageManager() = default;
  ~TVnlPageManager();
  TVnlPageManager(const TVnlPageManager&) = delete;
  TVnlPageManager& operator=(const TVnlPageManager&) = delete;

  void Lock() { FLock.lock(); }
  void Unlock() { FLock.unlock(); }
  std::recursive_mutex& Mutex() { return FLock; }

  void RegisterFileSystem(const std::u16string& name, std::unique_ptr<TqxFileSystem> fileSystem);
  TqxFileSystem* AcquireFileSystem(const std::u16string& name);
  void ReleaseFileSystem(TqxFileSystem* fileSystem);

  int32_t CreateStorage(TqxFileSystem* fileSystem, const std::u16string& name);
  int32_t OpenStorage(TqxFileSystem* fileSystem, const std::u16string& name, bool readOnly, bool exclusive);
  void CloseStorage(int32_t storageNumber);
  void ReopenStorage(int32_t storageNumber);

  void AddCacheSize(int32_t owner, int32_t kilobytes);
  void RemoveCacheSize(int32_t owner, int32_t kilobytes);

  TVnlStorage* Storage(int32_t storageNumber) const;
  int32_t FileSystemPageSize(int32_t storageNumber) const;
  // Tile geometry of a storage: file pages per tile.
  int32_t TilePages(int32_t storageNumber) const;

  // The cache's parts, used by client storages and page sites (under Lock).
  TVnlStoragePage* GetTile(int32_t storageNumber, int32_t firstPage, int32_t tilePages);
  TVnlStoragePage* NewTile(int32_t storageNumber, int32_t firstPage, int32_t tilePages);
  void Pin(TVnlStoragePage* tile) { ++tile->PinCount; }
  // Unpins a tile; a stale or orphaned tile that nobody pins any more goes
  // to the free lists.
  void Unpin(TVnlStoragePage* tile);
  void MarkModified(TVnlStoragePage* tile, int32_t owner);
  void FlushStorage(int32_t storageNumber);
  // Walks the tiles of a storage; Leave decides whether a tile leaves its
  // bucket (the walker then releases it unless it is pinned, in which case
  // it is orphaned and released by its last unpin).
  void WalkTiles(int32_t storageNumber, const std::function<bool(TVnlStoragePage*)>& leave);
  void DropTiles(int32_t storageNumber, bool modifiedToo);

  std::vector<std::unique_ptr<TVnlFileSystemEntry>> FileSystems;
  std::vector<std::unique_ptr<TVnlStorage>> Storages;
  std::vector<std::vector<TVnlStoragePage*>> FreeLists;
  int64_t CacheLimit = 0;
  int64_t CacheSize = 0;

private:
  TVnlStoragePage* GetBuffer(int32_t size);
  void ReleaseTile(TVnlStoragePage* tile);
  void RemoveFromBucket(TVnlStorage& storage, TVnlStoragePage* tile);
  void AddToBucket(TVnlStorage& storage, TVnlStoragePage* tile);
  void Rehash(TVnlStorage& storage, size_t buckets);
  void CheckLimit();
  void TrimFreeLists();
  int32_t PutStorage(std::unique_ptr<TVnlStorage> storage, bool highestFreeSlot);

  std::recursive_mutex FLock;
};

// The process's page manager.
TVnlPageManager* VnlPageManager();
