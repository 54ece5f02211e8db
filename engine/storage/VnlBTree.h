// Fixed-length keys in one paged file.
//
// The tree knows nothing of what a key means: its user gives the key length,
// a less-than function and keeps a header area of its own in page 0. Keys
// are unique within a tree. Two page formats exist: levels 1 to 3 with 16-bit
// page numbers and counters, levels 4 and 5 with 32-bit page numbers and a
// magic number.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TVnlClientStorage;
class TVnlStoragePageSite;

// True when KeyA sorts before KeyB. Scratch is a byte of the tree that the
// function may use; UserData and Context are the installer's.
using TVnlBTreeLess = bool (*)(void* userData, const uint8_t* keyA, const uint8_t* keyB, uint8_t& scratch,
                               void* context);

// Results of the navigation operations.
enum : int16_t { vnlTreeFound = 0, vnlTreeNotFound = 1, vnlTreeError = 2 };

// Values of ErrorState.
enum : int16_t {
  vnlTreeOk = 0,
  vnlTreeBadNode = 1,
  vnlTreeBadPage = 2,
  vnlTreeWriteFailed = 3,
  vnlTreeBadGeometry = 98,
  vnlTreeFull = 171,
};

class TVnlBTree {
public:
  // Takes ownership of the client storage (not open).
  explicit TVnlBTree(std::unique_ptr<TVnlClientStorage> client);
  ~TVnlBTree();
  TVnlBTree(const TVnlBTree&) = delete;
  TVnlBTree& operator=(const TVnlBTree&) = delete;

  int32_t PageSizeFor(int32_t keyLength) const;
  // 0, or the negated error state.
  int16_t CreateFile(const std::u16string& name, int32_t pageSize, int32_t keyLength);
  int16_t OpenFile(const std::u16string& name, bool readOnly, bool exclusive);
  void Close();
  void Clear();
  int16_t Flush();
  void DiscardChanges();
  void DiscardCache();
  void Reopen();
  void SetCompare(void* context, TVnlBTreeLess less, void* userData);

  int16_t Insert(const void* key);
  int16_t Delete(const void* key);
  int16_t FindNearest(void* key);
  int16_t First(void* key);
  int16_t Last(void* key);
  int16_t Next(void* key);
  int16_t Prior(void* key);
  int32_t KeyPosition(const void* key);
  int16_t CountKeys(int32_t& total, int32_t& equal);
  int32_t GetDepth();
  int32_t GetPageCount();
  bool ReadUserArea(int32_t offset, void* buffer, int32_t count);
  bool WriteUserArea(int32_t offset, const void* buffer, int32_t count);
  bool IsOpen() const;
  TVnlClientStorage* Client() const { return FClient.get(); }

  int16_t FormatLevel = 5;
  int32_t PageSize = 0;
  int16_t KeyLength = 0;
  int16_t EntrySize = 0;
  int16_t MinFill = 0;
  int16_t MaxEntries = 0;
  int32_t CountOffset = 0;
  int32_t FirstEntryOffset = 0;
  int32_t DepthOffset = 0;
  int32_t PageCountOffset = 0;
  int32_t FreeHeadOffset = 0;
  int16_t ErrorState = vnlTreeOk;

private:
  struct PathEntry {
    int32_t PageNo = 0;
    std::unique_ptr<TVnlStoragePageSite> Site;
  };
  struct TreeError {
    int16_t State;
  };
  static constexpr int kMaxDepth = 30;

  bool Wide() const { return FormatLevel >= 4; }
  int32_t LinkSize() const { return Wide() ? 4 : 2; }
  int32_t UserAreaStart() const { return Wide() ? 30 : 14; }
  int32_t MaxNodePages() const { return Wide() ? 1073741822 : 32766; }
  int32_t MaxPageSize() const { return Wide() ? 16777216 : 16384; }
  void SetGeometry(int32_t pageSize, int32_t keyLength);
  void MakeSites();

  // Header fields.
  uint8_t* Header();
  int32_t Depth();
  void SetDepth(int32_t depth);
  int32_t NodePages();
  void SetNodePages(int32_t count);
  int32_t FreeHead();
  void SetFreeHead(int32_t page);

  // Node pages.
  uint8_t* LoadNode(int level, int32_t page);
  uint8_t* Entry(uint8_t* page, int32_t slot) const { return page + FirstEntryOffset + (slot - 1) * EntrySize; }
  int32_t Count(const uint8_t* page) const;
  void SetCount(uint8_t* page, int32_t count) const;
  int32_t Leftmost(const uint8_t* page) const;
  void SetLeftmost(uint8_t* page, int32_t link) const;
  int32_t LinkOf(const uint8_t* entry) const;
  void SetLinkOf(uint8_t* entry, int32_t link) const;
  int32_t Child(uint8_t* page, int32_t index);  // 1-based child
  bool Less(const uint8_t* a, const uint8_t* b);
  int32_t SearchPage(uint8_t* page, const uint8_t* key, bool& equal);
  int16_t Locate(const uint8_t* key);
  int32_t AllocPage();
  // Raises unless Needed pages can be allocated (free chain, then growth).
  void EnsurePages(int32_t needed);
  void FreePage(uint8_t* page, int32_t pageNo);
  void Modified(int level);
  void CopyKeyOut(int level, int32_t slot, void* key);
  int16_t ClimbForward(int fromLevel, void* key);
  uint64_t StorageChanges() const;
  // Records that the path leads to the entry just returned, so that a Next
  // from that key can go on without a new descent while nothing changed.
  void RememberPath(int level, int32_t slot);
  bool CanReusePath(const void* key);
  template <typename F>
  int16_t Guard(F&& body);
  template <typename F>
  bool Walk(int level, int32_t page, int32_t& visits, F& visit);

  std::unique_ptr<TVnlClientStorage> FClient;
  std::unique_ptr<TVnlStoragePageSite> HeaderSite;
  std::array<PathEntry, kMaxDepth + 1> Path;
  std::array<int32_t, kMaxDepth + 1> PathSlot{};
  int FoundLevel = 0;
  int32_t FoundSlot = 0;
  std::vector<uint8_t> EntryBuffers[3];
  std::vector<uint8_t> Scratch;
  TVnlBTreeLess FLess = nullptr;
  void* FUserData = nullptr;
  void* FContext = nullptr;
  uint8_t FScratchByte = 0;
  bool FPathValid = false;
  bool FPathWasValid = false;
  uint64_t FPathStamp = 0;
};
