// One user's paged view of a storage in the page cache, with its own page
// size. Changes stay in the cache until the client flushes them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

class TqxFileSystem;
class TVnlPageManager;
class TVnlStoragePageSite;
struct TVnlStorage;

class TVnlClientStorage {
public:
  TVnlClientStorage(TVnlPageManager* manager, int32_t owner, TqxFileSystem* fileSystem);
  // Same manager, file system and owner as Other; not open, page size 0.
  static std::unique_ptr<TVnlClientStorage> CreateLike(const TVnlClientStorage& other);
  ~TVnlClientStorage();
  TVnlClientStorage(const TVnlClientStorage&) = delete;
  TVnlClientStorage& operator=(const TVnlClientStorage&) = delete;

  void CreateFile();
  TVnlStoragePageSite* OpenFile(bool readOnly, bool exclusive);
  void Close();
  bool IsOpen() const { return StorageNumber != 0; }
  int32_t PageSize() const { return FPageSize; }
  bool IsReadOnly() const;
  int64_t SizeInBytes() const;
  int32_t PageCount() const;
  void SetPageSize(int32_t size);
  void SetPageCount(int32_t count);
  void Flush();
  void DiscardCache();
  void DiscardChanges();
  void Reopen();
  std::unique_ptr<TVnlStoragePageSite> NewSite();
  // The open storage (stays in place while this client has it open, so it
  // can be read without looking through the manager's table).
  TVnlStorage* Storage() const { return FStorage; }

  TVnlPageManager* Manager;
  TqxFileSystem* FileSystem;
  int32_t Owner;  // the owning session's number, above 0
  int32_t StorageNumber = 0;
  std::u16string FileName;
  std::unique_ptr<TVnlStoragePageSite> Site;

private:
  void RefreshPageCount();
  int32_t FPageSize = 0;
  TVnlStorage* FStorage = nullptr;
};
