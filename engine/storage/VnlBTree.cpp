/*
 * Keeps a B-tree of fixed-length keys in a paged file reached through a client storage object.
 * Page 0 is a header holding the geometry, depth, node-page count and free-chain head; pages from
 * 1 up are nodes, and the root is always page 1. Each node holds a leftmost child link, a count
 * and entries made of a link followed by a key; child i is the leftmost link for i = 1, else the
 * link of entry i - 1. Public operations run inside Guard, which turns TreeError and page-manager
 * exceptions into ErrorState. Locate fills Path (one page site per level) and PathSlot for Insert,
 * Delete and navigation, while Path[0] serves siblings and new or free pages.
 */
#include "engine/storage/VnlBTree.h"

#include <cmath>
#include <cstring>

#include "engine/storage/QxFileSystem.h"
#include "engine/storage/QxMemory.h"
#include "engine/storage/VnlClientStorage.h"
#include "engine/storage/VnlPageManager.h"
#include "engine/storage/VnlStoragePageSite.h"
#include "platform/base/AnsiText.h"

namespace {

// Expected in the first four bytes of a wide header; OpenFile refuses a file whose header differs.
constexpr uint32_t kMagic = 0x00E537AF;
// A page whose count passed LoadNode needs far fewer bisection rounds, so exceeding this bound is
// reported as a damaged node.
constexpr int kMaxProbes = 100;

// The default comparator gets the key length as an integer carried in the context pointer and
// compares keys as unsigned bytes; the other parameters are unused.
bool BytesLess(void*, const uint8_t* a, const uint8_t* b, uint8_t&, void* context) {
  return std::memcmp(a, b, reinterpret_cast<uintptr_t>(context)) < 0;
}

}  // namespace

TVnlBTree::TVnlBTree(std::unique_ptr<TVnlClientStorage> client) : FClient(std::move(client)) {}

TVnlBTree::~TVnlBTree() { Close(); }

bool TVnlBTree::IsOpen() const { return FClient && FClient->IsOpen(); }

void TVnlBTree::SetCompare(void* context, TVnlBTreeLess less, void* userData) {
  FContext = context;
  FLess = less;
  FUserData = userData;
}

int32_t TVnlBTree::PageSizeFor(int32_t keyLength) const {
  // Example with an entry size of 204: 4096 / 204 + 1 = 21 < 40, so the size doubles to 8192,
  // where 40 + 1 = 41 stops the loop, provided MaxPageSize allows 8192.
  int32_t e = keyLength + LinkSize();
  int32_t size = 4096;
  while (size < e + 8) size *= 2;
  while (size / e + 1 < 40 && 2 * size <= MaxPageSize()) size *= 2;
  return size;
}

void TVnlBTree::SetGeometry(int32_t pageSize, int32_t keyLength) {
  PageSize = pageSize;
  KeyLength = static_cast<int16_t>(keyLength);
  EntrySize = static_cast<int16_t>(keyLength + LinkSize());
  // The wide layout uses 32-bit links and page counts. The narrow layout uses 16-bit fields and
  // keeps its free-chain head in the last two bytes of the header page.
  if (Wide()) {
    CountOffset = 4;
    FirstEntryOffset = 6;
    DepthOffset = 14;
    PageCountOffset = 16;
    FreeHeadOffset = 24;
  } else {
    CountOffset = 2;
    FirstEntryOffset = 4;
    DepthOffset = 6;
    PageCountOffset = 8;
    FreeHeadOffset = pageSize - 2;
  }
  // Example: a narrow 4096-byte page with 204-byte entries gives (4092 / 204) / 2 = 10, so MinFill
  // is 10 and MaxEntries is 20.
  int32_t fill = ((pageSize - FirstEntryOffset) / EntrySize) / 2;
  // The cap keeps 2 * MinFill within int16_t.
  MinFill = static_cast<int16_t>(std::min<int32_t>(fill, 16383));
  MaxEntries = static_cast<int16_t>(2 * MinFill);
}

void TVnlBTree::MakeSites() {
  for (auto& p : Path) {
    p.PageNo = 0;
    p.Site = FClient->NewSite();
  }
  // Each buffer holds one page-format entry, with room for a link of up to four bytes plus a key.
  for (auto& b : EntryBuffers) b.assign(static_cast<size_t>(KeyLength) + 4, 0);
  // During a split, the scratch buffer holds a full page's entries plus the carried entry, that is
  // 2m + 1 entries, with room to spare.
  Scratch.assign(static_cast<size_t>(2 * MaxEntries + 2) * static_cast<size_t>(EntrySize), 0);
  // BytesLess is installed only when no comparator was set, so a SetCompare made before opening
  // wins.
  if (!FLess) SetCompare(reinterpret_cast<void*>(static_cast<uintptr_t>(KeyLength)), BytesLess, nullptr);
}

int16_t TVnlBTree::CreateFile(const std::u16string& name, int32_t pageSize, int32_t keyLength) {
  ErrorState = vnlTreeOk;
  if (FormatLevel < 1 || FormatLevel > 5 || keyLength < 1 || keyLength > 32767 || pageSize < 256 ||
      pageSize > MaxPageSize()) {
    ErrorState = vnlTreeBadGeometry;
    return -ErrorState;
  }
  SetGeometry(pageSize, keyLength);
  // MinFill 0 means fewer than two entries fit on a page. For example, a narrow 256-byte page with
  // 204-byte entries gives (252 / 204) / 2 = 0.
  if (MinFill <= 0) {
    ErrorState = vnlTreeBadGeometry;
    return -ErrorState;
  }
  try {
    Close();
    FClient->FileName = name;
    FClient->SetPageSize(pageSize);
    FClient->CreateFile();
    HeaderSite = FClient->NewSite();
    HeaderSite->SetPageForWrite(0);
    uint8_t* h = HeaderSite->PagePointer();
    // The zeroed header leaves the depth, node-page count and free head at 0, which is an empty
    // tree.
    std::memset(h, 0, static_cast<size_t>(pageSize));
    if (Wide()) {
      TqxMemory::WriteInteger(h, 0, static_cast<int32_t>(kMagic));
      TqxMemory::WriteWord(h, 4, static_cast<uint32_t>(FormatLevel));
      TqxMemory::WriteInteger(h, 6, pageSize);
      TqxMemory::WriteWord(h, 10, static_cast<uint32_t>(KeyLength));
      TqxMemory::WriteWord(h, 12, static_cast<uint32_t>(EntrySize));
      TqxMemory::WriteWord(h, 20, static_cast<uint32_t>(MinFill));
      TqxMemory::WriteWord(h, 22, static_cast<uint32_t>(MaxEntries));
    } else {
      TqxMemory::WriteWord(h, 0, static_cast<uint32_t>(pageSize));
      TqxMemory::WriteWord(h, 2, static_cast<uint32_t>(KeyLength));
      TqxMemory::WriteWord(h, 4, static_cast<uint32_t>(EntrySize));
      TqxMemory::WriteWord(h, 10, static_cast<uint32_t>(MinFill));
      TqxMemory::WriteWord(h, 12, static_cast<uint32_t>(MaxEntries));
    }
    HeaderSite->MarkModified();
    MakeSites();
  } catch (const Exception&) {
    ErrorState = vnlTreeWriteFailed;
    Close();
    return -ErrorState;
  }
  return 0;
}

int16_t TVnlBTree::OpenFile(const std::u16string& name, bool readOnly, bool exclusive) {
  ErrorState = vnlTreeOk;
  Close();
  try {
    if (FormatLevel < 1 || FormatLevel > 5) throw TreeError{vnlTreeBadGeometry};
    // A missing file is reported as vnlTreeBadPage before the client is asked to open anything.
    if (!QxFileExists(FClient->FileSystem, WideToAnsi(name))) throw TreeError{vnlTreeBadPage};
    FClient->FileName = name;
    // The client's page size is set again once the header's geometry has passed the checks below.
    FClient->SetPageSize(0);
    FClient->OpenFile(readOnly, exclusive);
    HeaderSite = FClient->NewSite();
    HeaderSite->GoToPage(0);
    const uint8_t* h = HeaderSite->PagePointer();
    int32_t pageSize, keyLength, entrySize, minFill, maxEntries, depth, pages;
    if (Wide()) {
      if (static_cast<uint32_t>(TqxMemory::ReadInteger(h, 0)) != kMagic || TqxMemory::ReadWord(h, 4) != FormatLevel)
        throw TreeError{vnlTreeBadPage};
      pageSize = TqxMemory::ReadInteger(h, 6);
      keyLength = TqxMemory::ReadWord(h, 10);
      entrySize = TqxMemory::ReadWord(h, 12);
      depth = TqxMemory::ReadWord(h, 14);
      pages = TqxMemory::ReadInteger(h, 16);
      minFill = TqxMemory::ReadWord(h, 20);
      maxEntries = TqxMemory::ReadWord(h, 22);
    } else {
      pageSize = TqxMemory::ReadWord(h, 0);
      keyLength = TqxMemory::ReadWord(h, 2);
      entrySize = TqxMemory::ReadWord(h, 4);
      depth = TqxMemory::ReadWord(h, 6);
      pages = TqxMemory::ReadWord(h, 8);
      minFill = TqxMemory::ReadWord(h, 10);
      maxEntries = TqxMemory::ReadWord(h, 12);
    }
    // The header is outside input: its geometry must describe pages that
    // hold what the tree will read from them.
    if (pageSize < 256 || pageSize > MaxPageSize() || keyLength < 1 || entrySize != keyLength + LinkSize())
      throw TreeError{vnlTreeBadPage};
    // SetGeometry fixes the offsets for this layout. The stored MinFill and MaxEntries then
    // replace the computed ones, but only after a check that maxEntries entries fit after
    // FirstEntryOffset.
    SetGeometry(pageSize, keyLength);
    if (minFill < 1 || maxEntries < 2 * minFill ||
        FirstEntryOffset + static_cast<int64_t>(maxEntries) * entrySize > pageSize || depth > kMaxDepth ||
        pages < 0 || pages > MaxNodePages() || (pages == 0) != (depth == 0))
      throw TreeError{vnlTreeBadPage};
    MinFill = static_cast<int16_t>(minFill);
    MaxEntries = static_cast<int16_t>(maxEntries);
    FClient->SetPageSize(pageSize);
    // The file must hold the header page plus every node page the header counts.
    if (pages != 0 && FClient->PageCount() < pages + 1) throw TreeError{vnlTreeBadPage};
    int32_t free = FreeHead();
    if (free < 0 || free > pages) throw TreeError{vnlTreeBadPage};
    MakeSites();
  } catch (const TreeError& e) {
    ErrorState = e.State;
  } catch (const Exception&) {
    ErrorState = vnlTreeBadPage;
  }
  if (ErrorState != vnlTreeOk) {
    Close();
    return -ErrorState;
  }
  return 0;
}

void TVnlBTree::Close() {
  // Page sites are released before the client closes the file they point into.
  for (auto& p : Path) {
    p.Site.reset();
    p.PageNo = 0;
  }
  HeaderSite.reset();
  if (FClient) FClient->Close();
  for (auto& b : EntryBuffers) b.clear();
}

// Clear resets only the header counters and the free chain; the node pages stay in the file until
// Flush cuts it to NodePages() + 1 pages.
void TVnlBTree::Clear() {
  if (!IsOpen()) return;
  for (auto& p : Path)
    if (p.Site) p.Site->Release();
  SetNodePages(0);
  SetDepth(0);
  SetFreeHead(0);
}

// Flush writes cached pages, then makes the file exactly header plus node pages long, growing or
// cutting it; after Clear, only page 0 remains. A closed or read-only tree returns 0 without
// writing.
int16_t TVnlBTree::Flush() {
  if (!IsOpen() || FClient->IsReadOnly()) return 0;
  try {
    FClient->Flush();
    int32_t wanted = NodePages() + 1;
    if (FClient->PageCount() != wanted) {
      FClient->SetPageCount(wanted);
      FClient->Flush();
    }
  } catch (const Exception&) {
    ErrorState = vnlTreeWriteFailed;
    return vnlTreeError;
  }
  return 0;
}

void TVnlBTree::DiscardChanges() { FClient->DiscardChanges(); }
void TVnlBTree::DiscardCache() { FClient->DiscardCache(); }
void TVnlBTree::Reopen() { FClient->Reopen(); }

// Header fields ------------------------------------------------------------

uint8_t* TVnlBTree::Header() { return HeaderSite->PagePointer(); }

int32_t TVnlBTree::Depth() { return TqxMemory::ReadWord(Header(), DepthOffset); }

void TVnlBTree::SetDepth(int32_t depth) {
  TqxMemory::WriteWord(Header(), DepthOffset, static_cast<uint32_t>(depth));
  HeaderSite->MarkModified();
}

int32_t TVnlBTree::NodePages() {
  return Wide() ? TqxMemory::ReadInteger(Header(), PageCountOffset) : TqxMemory::ReadWord(Header(), PageCountOffset);
}

void TVnlBTree::SetNodePages(int32_t count) {
  if (Wide()) TqxMemory::WriteInteger(Header(), PageCountOffset, count);
  else TqxMemory::WriteWord(Header(), PageCountOffset, static_cast<uint32_t>(count));
  HeaderSite->MarkModified();
}

int32_t TVnlBTree::FreeHead() {
  if (Wide()) return TqxMemory::ReadInteger(Header(), FreeHeadOffset);
  // At level 3 the narrow head is read as signed 16 bits.
  if (FormatLevel == 3) return static_cast<int16_t>(TqxMemory::ReadWord(Header(), FreeHeadOffset));
  return 0;  // levels 1 and 2 keep no free chain
}

void TVnlBTree::SetFreeHead(int32_t page) {
  if (Wide()) TqxMemory::WriteInteger(Header(), FreeHeadOffset, page);
  else if (FormatLevel == 3) TqxMemory::WriteWord(Header(), FreeHeadOffset, static_cast<uint32_t>(page));
  else return;
  HeaderSite->MarkModified();
}

int32_t TVnlBTree::GetDepth() { return IsOpen() ? Depth() : 0; }
int32_t TVnlBTree::GetPageCount() { return IsOpen() ? NodePages() : 0; }

bool TVnlBTree::ReadUserArea(int32_t offset, void* buffer, int32_t count) {
  const int64_t start = int64_t{UserAreaStart()} + offset;
  // Unless the layout is wide or the level is below 3, the last two bytes are left out because
  // FreeHeadOffset points there.
  const int64_t end = Wide() || FormatLevel < 3 ? PageSize : PageSize - 2;
  if (!IsOpen() || offset < 0 || count < 0 || start + count > end) return false;
  HeaderSite->ReadBytes(static_cast<int32_t>(start), buffer, count, 0);
  return true;
}

bool TVnlBTree::WriteUserArea(int32_t offset, const void* buffer, int32_t count) {
  const int64_t start = int64_t{UserAreaStart()} + offset;
  const int64_t end = Wide() || FormatLevel < 3 ? PageSize : PageSize - 2;
  if (!IsOpen() || offset < 0 || count < 0 || start + count > end) return false;
  HeaderSite->WriteBytes(buffer, 0, count, static_cast<int32_t>(start));
  return true;
}

// Node pages ----------------------------------------------------------------

int32_t TVnlBTree::Count(const uint8_t* page) const { return TqxMemory::ReadWord(page, CountOffset); }

void TVnlBTree::SetCount(uint8_t* page, int32_t count) const {
  TqxMemory::WriteWord(page, CountOffset, static_cast<uint32_t>(count));
}

int32_t TVnlBTree::Leftmost(const uint8_t* page) const {
  // Narrow links are sign-extended so that the free chain's negated links read back negative.
  return Wide() ? TqxMemory::ReadInteger(page, 0) : static_cast<int16_t>(TqxMemory::ReadWord(page, 0));
}

void TVnlBTree::SetLeftmost(uint8_t* page, int32_t link) const {
  if (Wide()) TqxMemory::WriteInteger(page, 0, link);
  else TqxMemory::WriteWord(page, 0, static_cast<uint32_t>(link));
}

int32_t TVnlBTree::LinkOf(const uint8_t* entry) const {
  return Wide() ? TqxMemory::ReadInteger(entry, 0) : static_cast<int16_t>(TqxMemory::ReadWord(entry, 0));
}

void TVnlBTree::SetLinkOf(uint8_t* entry, int32_t link) const {
  if (Wide()) TqxMemory::WriteInteger(entry, 0, link);
  else TqxMemory::WriteWord(entry, 0, static_cast<uint32_t>(link));
}

// Binds Path[level] to the page. The page-number check keeps a damaged link inside the node pages,
// and the count check keeps later entry arithmetic within MaxEntries.
uint8_t* TVnlBTree::LoadNode(int level, int32_t page) {
  if (page < 1 || page > NodePages()) throw TreeError{vnlTreeBadNode};
  PathEntry& e = Path[static_cast<size_t>(level)];
  e.Site->GoToPage(page);
  e.PageNo = page;
  uint8_t* p = e.Site->PagePointer();
  if (Count(p) > MaxEntries) throw TreeError{vnlTreeBadNode};
  return p;
}

int32_t TVnlBTree::Child(uint8_t* page, int32_t index) {
  // Child 1 is the leftmost link, which holds keys below entry 1; child i + 1 is the link of entry
  // i, which holds keys between entries i and i + 1.
  return index == 1 ? Leftmost(page) : LinkOf(Entry(page, index - 1));
}

void TVnlBTree::Modified(int level) { Path[static_cast<size_t>(level)].Site->MarkModified(); }

// FScratchByte fills the comparator's byte out-parameter; its value is not read here.
bool TVnlBTree::Less(const uint8_t* a, const uint8_t* b) { return FLess(FUserData, a, b, FScratchByte, FContext); }

// The slot of the entry equal to Key, or of the last entry smaller than Key
// (0 when none). The binary search converges on the first entry not less
// than Key; that position decides.
int32_t TVnlBTree::SearchPage(uint8_t* page, const uint8_t* key, bool& equal) {
  equal = false;
  int32_t count = Count(page);
  if (count == 0) return 0;
  // Example with entries 10, 20, 30: key 25 gives 2, key 35 gives 3, key 5 gives 0, and key 20
  // gives 2 with equal set.
  int32_t lo = 1, hi = count, probes = 0;
  int32_t link = LinkSize();
  bool notLess = false;  // entry[hi] is known not to be less than Key
  while (lo < hi) {
    if (++probes > kMaxProbes) throw TreeError{vnlTreeBadNode};
    int32_t mid = (lo + hi) / 2;
    if (Less(Entry(page, mid) + link, key)) {
      lo = mid + 1;
    } else {
      hi = mid;
      notLess = true;
    }
  }
  const uint8_t* at = Entry(page, lo) + link;
  // notLess still false means hi never moved, so the last entry was never compared and may be
  // smaller than Key.
  if (!notLess && Less(at, key)) return lo;  // every entry is smaller
  if (Less(key, at)) return lo - 1;
  equal = true;
  return lo;
}

// On a match, FoundLevel and FoundSlot name the entry. Otherwise the descent ends at the leaf
// (FoundLevel == depth), where FoundSlot is the last smaller entry. Depth 0 leaves both at 0.
// PathSlot[level] keeps each level's slot for later climbs.
int16_t TVnlBTree::Locate(const uint8_t* key) {
  int32_t depth = Depth();
  if (depth > kMaxDepth) throw TreeError{vnlTreeBadPage};
  int32_t page = 1;
  FoundLevel = 0;
  FoundSlot = 0;
  for (int level = 1; level <= depth; ++level) {
    uint8_t* p = LoadNode(level, page);
    bool equal;
    int32_t s = SearchPage(p, key, equal);
    PathSlot[static_cast<size_t>(level)] = s;
    FoundLevel = level;
    FoundSlot = s;
    if (equal) return vnlTreeFound;
    if (level == depth) break;
    // Child s + 1 is the subtree between entry s and entry s + 1, where Key must lie.
    page = Child(p, s + 1);
  }
  return vnlTreeNotFound;
}

// A free page's leftmost link stores the negated number of the next free page, and 0 ends the
// chain. With no free page, the tree grows by one page up to MaxNodePages.
int32_t TVnlBTree::AllocPage() {
  int32_t free = FreeHead();
  if (free != 0) {
    uint8_t* p = LoadNode(0, free);
    int32_t next = -Leftmost(p);
    // A free page holds no entries: a damaged chain that leads into a page
    // in use must not hand that page out a second time.
    if (Count(p) != 0 || next < 0 || next > NodePages()) throw TreeError{vnlTreeBadNode};
    SetFreeHead(next);
    return free;
  }
  int32_t count = NodePages();
  if (count >= MaxNodePages()) throw TreeError{vnlTreeFull};
  SetNodePages(count + 1);
  return count + 1;
}

// EnsurePages walks the chain without popping it and only checks that the remaining demand fits
// under MaxNodePages.
void TVnlBTree::EnsurePages(int32_t needed) {
  // The free chain first, as AllocPage takes it; every page it would hand
  // out is checked now, so that a split never stops half way.
  int32_t free = FreeHead();
  for (; needed > 0 && free != 0; --needed) {
    uint8_t* p = LoadNode(0, free);
    int32_t next = -Leftmost(p);
    if (Count(p) != 0 || next < 0 || next > NodePages()) throw TreeError{vnlTreeBadNode};
    free = next;
  }
  if (needed > MaxNodePages() - NodePages()) throw TreeError{vnlTreeFull};
}

// Pushes the page onto the free chain. In narrow layouts other than level 3, the page is only
// emptied, and AllocPage never hands it out again.
void TVnlBTree::FreePage(uint8_t* page, int32_t pageNo) {
  SetCount(page, 0);
  if (Wide() || FormatLevel == 3) {
    SetLeftmost(page, -FreeHead());
    SetFreeHead(pageNo);
  } else {
    SetLeftmost(page, 0);
  }
}

void TVnlBTree::CopyKeyOut(int level, int32_t slot, void* key) {
  uint8_t* p = Path[static_cast<size_t>(level)].Site->PagePointer();
  std::memcpy(key, Entry(p, slot) + LinkSize(), static_cast<size_t>(KeyLength));
}

// FPathWasValid keeps the previous call's path flag for CanReusePath. Every call then clears
// FPathValid, so only a call that ends in RememberPath leaves a reusable path behind.
template <typename F>
int16_t TVnlBTree::Guard(F&& body) {
  ErrorState = vnlTreeOk;
  FPathWasValid = FPathValid;
  FPathValid = false;
  if (!IsOpen()) {
    ErrorState = vnlTreeBadPage;
    return vnlTreeError;
  }
  try {
    return body();
  } catch (const TreeError& e) {
    ErrorState = e.State;
  } catch (const EVnlPageManager&) {
    ErrorState = vnlTreeBadPage;
  }
  return vnlTreeError;
}

// Insert -------------------------------------------------------------------

int16_t TVnlBTree::Insert(const void* key) {
  // Returns vnlTreeFound when the key was added and vnlTreeNotFound when it was already present.
  return Guard([&]() -> int16_t {
    const auto* k = static_cast<const uint8_t*>(key);
    const int32_t link = LinkSize();
    if (Depth() == 0) {
      // Depth 0 comes with no node pages and an empty free chain, so this returns page 1, the
      // root.
      int32_t page = AllocPage();
      Path[1].Site->SetPageForWrite(page);
      Path[1].PageNo = page;
      uint8_t* p = Path[1].Site->PagePointer();
      SetLeftmost(p, 0);
      SetCount(p, 1);
      SetLinkOf(Entry(p, 1), 0);
      std::memcpy(Entry(p, 1) + link, k, static_cast<size_t>(KeyLength));
      Modified(1);
      SetDepth(1);
      return vnlTreeFound;
    }
    int16_t r = Locate(k);
    if (r == vnlTreeFound) return vnlTreeNotFound;
    int level = FoundLevel;
    int32_t s = FoundSlot;
    // Every page the splits will need is known before anything changes: a
    // full tree or a damaged free chain leaves the tree as it was.
    int32_t needed = 0;
    // Counts one page per full level from the leaf up, and two for a full root. With a full leaf
    // and parent but a root with room, 2 pages are needed; with all three levels full, 1 + 1 + 2 =
    // 4.
    for (int l = level; l >= 1 && Count(Path[static_cast<size_t>(l)].Site->PagePointer()) >= MaxEntries; --l)
      needed += l == 1 ? 2 : 1;
    if (needed > 0) EnsurePages(needed);
    // The entry carried upwards: a page-format entry in the scratch tail.
    std::vector<uint8_t>& carried = EntryBuffers[0];
    // The entry starts as the new key with link 0, since leaf entries have no child.
    SetLinkOf(carried.data(), 0);
    std::memcpy(carried.data() + link, k, static_cast<size_t>(KeyLength));
    const size_t es = static_cast<size_t>(EntrySize);
    for (;;) {
      uint8_t* p = Path[static_cast<size_t>(level)].Site->PagePointer();
      int32_t count = Count(p);
      if (count < MaxEntries) {
        // Entries s + 1 to count move one slot right, so the new entry lands just after the last
        // smaller key.
        std::memmove(Entry(p, s + 2), Entry(p, s + 1), static_cast<size_t>(count - s) * es);
        std::memcpy(Entry(p, s + 1), carried.data(), es);
        SetCount(p, count + 1);
        Modified(level);
        return vnlTreeFound;
      }
      // Split: of the 2m + 1 entries, 1..m stay, m + 1 moves up, the rest
      // go to a new right page.
      const int32_t m = MinFill;
      // Example with m = 10: a full page of 20 plus the carried entry makes 21; entries 1 to 10
      // stay, the 11th moves up, and the last 10 go right.
      uint8_t* all = Scratch.data();
      std::memcpy(all, Entry(p, 1), static_cast<size_t>(s) * es);
      std::memcpy(all + static_cast<size_t>(s) * es, carried.data(), es);
      std::memcpy(all + static_cast<size_t>(s + 1) * es, Entry(p, s + 1), static_cast<size_t>(count - s) * es);
      int32_t right = AllocPage();
      // The pointer is read again after AllocPage, which may load a free page through the page
      // layer.
      p = Path[static_cast<size_t>(level)].Site->PagePointer();
      std::memcpy(Entry(p, 1), all, static_cast<size_t>(m) * es);
      SetCount(p, m);
      Modified(level);
      uint8_t* middle = all + static_cast<size_t>(m) * es;
      Path[0].Site->SetPageForWrite(right);
      Path[0].PageNo = right;
      uint8_t* rp = Path[0].Site->PagePointer();
      // The middle entry's child becomes the right page's leftmost link, and the entry carried up
      // then links to the right page.
      SetLeftmost(rp, LinkOf(middle));
      std::memcpy(Entry(rp, 1), middle + es, static_cast<size_t>(count - m) * es);
      SetCount(rp, count - m);
      Path[0].Site->MarkModified();
      std::memcpy(carried.data(), middle, es);
      SetLinkOf(carried.data(), right);
      if (level == 1) {
        // The root stays page 1: its left half moves to a new page.
        int32_t left = AllocPage();
        Path[0].Site->SetPageForWrite(left);
        Path[0].PageNo = left;
        uint8_t* root = Path[1].Site->PagePointer();
        // The copy includes the leftmost link and the count m, so the new left page is complete
        // before the root is rewritten.
        std::memcpy(Path[0].Site->PagePointer(), root, static_cast<size_t>(PageSize));
        Path[0].Site->MarkModified();
        SetLeftmost(root, left);
        SetCount(root, 1);
        std::memcpy(Entry(root, 1), carried.data(), es);
        Modified(1);
        SetDepth(Depth() + 1);
        return vnlTreeFound;
      }
      --level;
      bool equal;
      // The carried key's slot in the parent is searched afresh; an equal key there means the tree
      // already holds it, which is treated as damage.
      s = SearchPage(Path[static_cast<size_t>(level)].Site->PagePointer(), carried.data() + link, equal);
      if (equal) throw TreeError{vnlTreeBadNode};
    }
  });
}

// Delete -------------------------------------------------------------------

int16_t TVnlBTree::Delete(const void* key) {
  // Returns vnlTreeFound when the key was removed; otherwise returns Locate's answer.
  return Guard([&]() -> int16_t {
    const int32_t link = LinkSize();
    const size_t es = static_cast<size_t>(EntrySize);
    int16_t r = Locate(static_cast<const uint8_t*>(key));
    if (r != vnlTreeFound) return r;
    int level = FoundLevel;
    int32_t s = FoundSlot;
    const int32_t depth = Depth();
    if (level < depth) {
      // Replace the entry by the first key of its right subtree and delete
      // that key from its leaf instead.
      uint8_t* p = Path[static_cast<size_t>(level)].Site->PagePointer();
      // The link of entry s leads to the subtree of keys just above it, whose leftmost leaf holds
      // the successor.
      int32_t page = LinkOf(Entry(p, s));
      for (int l = level + 1; l <= depth; ++l) {
        uint8_t* q = LoadNode(l, page);
        // Slot 0 records a descent through leftmost links, so the underflow loop below takes right
        // siblings on these levels.
        PathSlot[static_cast<size_t>(l)] = 0;
        if (l < depth) page = Leftmost(q);
        else if (Count(q) == 0) throw TreeError{vnlTreeBadNode};
      }
      uint8_t* leaf = Path[static_cast<size_t>(depth)].Site->PagePointer();
      p = Path[static_cast<size_t>(level)].Site->PagePointer();
      // Only the key is copied, so the entry keeps its link to the right subtree.
      std::memcpy(Entry(p, s) + link, Entry(leaf, 1) + link, static_cast<size_t>(KeyLength));
      Modified(level);
      level = depth;
      s = 1;
    }
    uint8_t* p = Path[static_cast<size_t>(level)].Site->PagePointer();
    int32_t count = Count(p);
    // Entries after s move one slot left over the deleted one; leaf links are 0, so no subtree is
    // lost.
    std::memmove(Entry(p, s), Entry(p, s + 1), static_cast<size_t>(count - s) * es);
    SetCount(p, --count);
    Modified(level);

    // Underflow: the child index of each page in its parent is the one the
    // descent took (for a replaced entry, the path of the key that moved up).
    while (level > 1 && Count(Path[static_cast<size_t>(level)].Site->PagePointer()) < MinFill) {
      const int parent = level - 1;
      uint8_t* pp = Path[static_cast<size_t>(parent)].Site->PagePointer();
      const int32_t pcount = Count(pp);
      const int32_t slot = PathSlot[static_cast<size_t>(parent)];
      // With slot 0, the page is child 1, its sibling is child 2 on the right, and the separator
      // is entry 1. With slot k > 0, the page is child k + 1, its sibling is child k on the left,
      // and the separator is entry k.
      const int32_t sep = slot > 0 ? slot : 1;
      const int32_t siblingNo = slot > 0 ? Child(pp, slot) : Child(pp, 2);
      if (slot > pcount || pcount == 0) throw TreeError{vnlTreeBadNode};
      LoadNode(0, siblingNo);
      uint8_t* page = Path[static_cast<size_t>(level)].Site->PagePointer();
      uint8_t* sib = Path[0].Site->PagePointer();
      uint8_t* left = slot > 0 ? sib : page;
      uint8_t* right = slot > 0 ? page : sib;
      const int32_t rightNo = slot > 0 ? Path[static_cast<size_t>(level)].PageNo : siblingNo;
      const int32_t lc = Count(left), rc = Count(right);
      uint8_t* sepEntry = Entry(pp, sep);
      // Example with MinFill 10 and MaxEntries 20: a page left with 9 and a sibling with 10 merge
      // into 20 entries. A sibling with 11 makes 20, which is not below 20, so one entry is
      // borrowed instead.
      if (lc + rc < MaxEntries) {
        // Merge the right page into the left one.
        std::memcpy(Entry(left, lc + 1), sepEntry, es);
        // The separator comes down linking to the right page's leftmost child, so that subtree
        // stays reachable from the merged page.
        SetLinkOf(Entry(left, lc + 1), Leftmost(right));
        std::memcpy(Entry(left, lc + 2), Entry(right, 1), static_cast<size_t>(rc) * es);
        SetCount(left, lc + 1 + rc);
        FreePage(right, rightNo);
        Path[0].Site->MarkModified();
        Modified(level);
        std::memmove(Entry(pp, sep), Entry(pp, sep + 1), static_cast<size_t>(pcount - sep) * es);
        SetCount(pp, pcount - 1);
        Modified(parent);
        // Copying the child into page 1 keeps the root at page 1 and frees the child's own page.
        if (parent == 1 && pcount - 1 == 0) {
          // The root lost its last entry: its only child becomes the root.
          const int32_t childNo = slot > 0 ? siblingNo : Path[static_cast<size_t>(level)].PageNo;
          std::memcpy(pp, left, static_cast<size_t>(PageSize));
          FreePage(left, childNo);
          Path[0].Site->MarkModified();
          Modified(level);
          Modified(1);
          SetDepth(Depth() - 1);
          // After the root collapses, the levels in Path no longer match pages, so every site is
          // released.
          for (auto& e : Path) e.Site->Release();
          return vnlTreeFound;
        }
        // The parent lost one entry and may now underflow in turn.
        level = parent;
        continue;
      }
      // Borrow one entry through the parent.
      if (slot == 0) {
        // Borrowing from the right: the separator moves down to the end of this page, taking the
        // sibling's leftmost child. The sibling's first key becomes the separator, and the
        // sibling's first link becomes its new leftmost.
        int32_t pc = Count(page);
        std::memcpy(Entry(page, pc + 1), sepEntry, es);
        SetLinkOf(Entry(page, pc + 1), Leftmost(sib));
        SetCount(page, pc + 1);
        std::memcpy(sepEntry + link, Entry(sib, 1) + link, static_cast<size_t>(KeyLength));
        SetLeftmost(sib, LinkOf(Entry(sib, 1)));
        int32_t sc = Count(sib);
        std::memmove(Entry(sib, 1), Entry(sib, 2), static_cast<size_t>(sc - 1) * es);
        SetCount(sib, sc - 1);
      } else {
        // Borrowing from the left: the separator moves down to the front of this page, linking to
        // its old leftmost child. The sibling's last link becomes this page's leftmost, and the
        // sibling's last key becomes the separator.
        int32_t pc = Count(page);
        int32_t sc = Count(sib);
        uint8_t* last = Entry(sib, sc);
        std::memmove(Entry(page, 2), Entry(page, 1), static_cast<size_t>(pc) * es);
        std::memcpy(Entry(page, 1), sepEntry, es);
        SetLinkOf(Entry(page, 1), Leftmost(page));
        SetLeftmost(page, LinkOf(last));
        SetCount(page, pc + 1);
        std::memcpy(sepEntry + link, last + link, static_cast<size_t>(KeyLength));
        SetCount(sib, sc - 1);
      }
      Path[0].Site->MarkModified();
      Modified(level);
      Modified(parent);
      // A borrow leaves the parent's count unchanged, so nothing above can underflow.
      break;
    }
    return vnlTreeFound;
  });
}

// Navigation -----------------------------------------------------------------

// From a leaf's last entry: the first ancestor on the path with an entry to
// the right of the path.
int16_t TVnlBTree::ClimbForward(int fromLevel, void* key) {
  // PathSlot[l] is the last entry left of the path, so entry slot + 1 is the next key in order.
  // Ancestors whose slot is already their last entry are passed over.
  for (int l = fromLevel - 1; l >= 1; --l) {
    uint8_t* p = Path[static_cast<size_t>(l)].Site->PagePointer();
    int32_t slot = PathSlot[static_cast<size_t>(l)];
    if (slot + 1 <= Count(p)) {
      CopyKeyOut(l, slot + 1, key);
      RememberPath(l, slot + 1);
      return vnlTreeFound;
    }
  }
  return vnlTreeNotFound;
}

uint64_t TVnlBTree::StorageChanges() const { return FClient->Storage()->Changes.load(std::memory_order_relaxed); }

// The storage change counter is stamped, so any later write through the storage makes the path
// stale.
void TVnlBTree::RememberPath(int level, int32_t slot) {
  FoundLevel = level;
  FoundSlot = slot;
  FPathStamp = StorageChanges();
  FPathValid = true;
}

// Bytes are compared with memcmp rather than the comparator, so the path is reused only for
// exactly the key the last call returned.
bool TVnlBTree::CanReusePath(const void* key) {
  if (!FPathWasValid || FPathStamp != StorageChanges() || FoundLevel < 1) return false;
  uint8_t* p = Path[static_cast<size_t>(FoundLevel)].Site->PagePointer();
  if (FoundSlot < 1 || FoundSlot > Count(p)) return false;
  return std::memcmp(Entry(p, FoundSlot) + LinkSize(), key, static_cast<size_t>(KeyLength)) == 0;
}

// The key must be present; an absent key answers with Locate's vnlTreeNotFound, while FindNearest
// serves absent keys.
int16_t TVnlBTree::Next(void* key) {
  return Guard([&]() -> int16_t {
    // Walking forward from the key just returned needs no new descent.
    if (!CanReusePath(key)) {
      int16_t r = Locate(static_cast<const uint8_t*>(key));
      if (r != vnlTreeFound) return r;
    }
    int level = FoundLevel;
    int32_t s = FoundSlot;
    int32_t depth = Depth();
    uint8_t* p = Path[static_cast<size_t>(level)].Site->PagePointer();
    if (level < depth) {
      // The slot is kept so that ClimbForward can return here once the subtree's leaf is used up.
      PathSlot[static_cast<size_t>(level)] = s;
      int32_t page = LinkOf(Entry(p, s));
      for (int l = level + 1; l <= depth; ++l) {
        uint8_t* q = LoadNode(l, page);
        if (Count(q) == 0) throw TreeError{vnlTreeBadNode};
        PathSlot[static_cast<size_t>(l)] = 0;
        if (l < depth) page = Leftmost(q);
      }
      CopyKeyOut(depth, 1, key);
      RememberPath(depth, 1);
      return vnlTreeFound;
    }
    if (s < Count(p)) {
      CopyKeyOut(level, s + 1, key);
      RememberPath(level, s + 1);
      return vnlTreeFound;
    }
    return ClimbForward(level, key);
  });
}

int16_t TVnlBTree::Prior(void* key) {
  // Prior always descends afresh and records no path, so a Next that follows it also descends.
  return Guard([&]() -> int16_t {
    int16_t r = Locate(static_cast<const uint8_t*>(key));
    if (r != vnlTreeFound) return r;
    int level = FoundLevel;
    int32_t s = FoundSlot;
    int32_t depth = Depth();
    uint8_t* p = Path[static_cast<size_t>(level)].Site->PagePointer();
    if (level < depth) {
      // Child s holds the keys just below entry s, and its rightmost leaf holds the predecessor.
      int32_t page = Child(p, s);
      for (int l = level + 1; l <= depth; ++l) {
        uint8_t* q = LoadNode(l, page);
        int32_t c = Count(q);
        if (c == 0) throw TreeError{vnlTreeBadNode};
        if (l < depth) page = Child(q, c + 1);
        else CopyKeyOut(l, c, key);
      }
      return vnlTreeFound;
    }
    if (s > 1) {
      CopyKeyOut(level, s - 1, key);
      return vnlTreeFound;
    }
    // An ancestor with slot > 0 has entry slot just left of the path, and that entry is the
    // predecessor.
    for (int l = level - 1; l >= 1; --l) {
      int32_t slot = PathSlot[static_cast<size_t>(l)];
      if (slot > 0) {
        CopyKeyOut(l, slot, key);
        return vnlTreeFound;
      }
    }
    return vnlTreeNotFound;
  });
}

int16_t TVnlBTree::FindNearest(void* key) {
  // Finds the smallest key not less than Key. With 10, 20, 30, key 25 gives 30; key 35 climbs and
  // yields vnlTreeNotFound when no ancestor lies to the right.
  return Guard([&]() -> int16_t {
    int16_t r = Locate(static_cast<const uint8_t*>(key));
    if (r == vnlTreeFound) {
      CopyKeyOut(FoundLevel, FoundSlot, key);
      RememberPath(FoundLevel, FoundSlot);
      return vnlTreeFound;
    }
    if (FoundLevel == 0) return vnlTreeNotFound;
    int32_t count = Count(Path[static_cast<size_t>(FoundLevel)].Site->PagePointer());
    if (FoundSlot < count) {
      CopyKeyOut(FoundLevel, FoundSlot + 1, key);
      RememberPath(FoundLevel, FoundSlot + 1);
      return vnlTreeFound;
    }
    // A count of 0 here means the root is a leaf emptied by Delete.
    if (count == 0) return vnlTreeNotFound;
    return ClimbForward(FoundLevel, key);
  });
}

int16_t TVnlBTree::First(void* key) {
  return Guard([&]() -> int16_t {
    int32_t depth = Depth();
    // Depth 0 (nothing ever inserted) answers vnlTreeError, while a root emptied by Delete answers
    // vnlTreeNotFound below.
    if (depth == 0 || depth > kMaxDepth) return vnlTreeError;
    int32_t page = 1;
    for (int l = 1; l <= depth; ++l) {
      uint8_t* q = LoadNode(l, page);
      if (Count(q) == 0) return vnlTreeNotFound;
      // Slot 0 on every level lets a following Next climb through ClimbForward.
      PathSlot[static_cast<size_t>(l)] = 0;
      if (l < depth) page = Leftmost(q);
      else CopyKeyOut(l, 1, key);
    }
    RememberPath(depth, 1);
    return vnlTreeFound;
  });
}

int16_t TVnlBTree::Last(void* key) {
  // Last records no path, so a following Next descends afresh.
  return Guard([&]() -> int16_t {
    int32_t depth = Depth();
    if (depth == 0 || depth > kMaxDepth) return vnlTreeError;
    int32_t page = 1;
    for (int l = 1; l <= depth; ++l) {
      uint8_t* q = LoadNode(l, page);
      int32_t c = Count(q);
      if (c == 0) return vnlTreeNotFound;
      if (l < depth) page = Child(q, c + 1);
      else CopyKeyOut(l, c, key);
    }
    return vnlTreeFound;
  });
}

// In-order walk of a subtree; Visit(entry key) returns false to stop. Each
// level uses its own path site, so a page stays pinned while its children
// are walked. Visits counts pages: a damaged tree cannot make it loop.
template <typename F>
bool TVnlBTree::Walk(int level, int32_t page, int32_t& visits, F& visit) {
  // Each page is visited once in a sound tree, so more visits than node pages can only come from a
  // cycle.
  if (++visits > NodePages()) throw TreeError{vnlTreeBadNode};
  uint8_t* p = LoadNode(level, page);
  const int32_t count = Count(p);
  const bool leaf = level == Depth();
  const int32_t link = LinkSize();
  for (int32_t i = 1; i <= count + 1; ++i) {
    if (!leaf) {
      if (!Walk(level + 1, Child(p, i), visits, visit)) return false;
      // The pointer is read again from this level's own site after the child walk.
      p = Path[static_cast<size_t>(level)].Site->PagePointer();
    }
    // Round count + 1 walks only the last child, since there is no entry after it.
    if (i <= count && !visit(Entry(p, i) + link)) return false;
  }
  return true;
}

// Counts each key not greater than its predecessor in order: keys 1, 2, 2, 3 give a total of 4 and
// an equal count of 1.
int16_t TVnlBTree::CountKeys(int32_t& total, int32_t& equal) {
  total = 0;
  equal = 0;
  return Guard([&]() -> int16_t {
    int32_t depth = Depth();
    if (depth == 0) return vnlTreeFound;
    if (depth > kMaxDepth) throw TreeError{vnlTreeBadPage};
    std::vector<uint8_t> previous(static_cast<size_t>(KeyLength));
    int32_t visits = 0;
    auto visit = [&](const uint8_t* k) {
      if (total > 0 && !Less(previous.data(), k)) ++equal;
      std::memcpy(previous.data(), k, previous.size());
      ++total;
      return true;
    };
    Walk(1, 1, visits, visit);
    return vnlTreeFound;
  });
}

int32_t TVnlBTree::KeyPosition(const void* key) {
  int32_t result = 0;
  int16_t r = Guard([&]() -> int16_t {
    int32_t pages = NodePages();
    int32_t depth = Depth();
    if (pages == 0 || depth == 0) return vnlTreeFound;
    if (depth > kMaxDepth) throw TreeError{vnlTreeBadPage};
    const auto* k = static_cast<const uint8_t*>(key);
    if (pages > 1000) {
      uint8_t* root = LoadNode(1, 1);
      bool equal;
      int32_t slot = SearchPage(root, k, equal);
      int32_t c = Count(root);
      if (c == 0) {
        result = 1;
      } else {
        // The estimate takes pages × 1.5 × MinFill keys, scaled by the share slot / c of the
        // root's entries below Key. Example: 2000 pages, MinFill 10, 4 root entries and slot 1
        // give 7500, so the result is 7501.
        double estimate = static_cast<double>(pages) * 1.5 * MinFill * slot / c;
        result = static_cast<int32_t>(std::nearbyint(estimate)) + 1;
      }
      return vnlTreeFound;
    }
    int32_t less = 0;
    bool found = false;
    int32_t visits = 0;
    auto visit = [&](const uint8_t* e) {
      if (Less(e, k)) {
        ++less;
        return true;
      }
      found = !Less(k, e);
      return false;
    };
    Walk(1, 1, visits, visit);
    // Example with 10, 20, 30: key 20 gives 2, key 25 gives 2, and key 5 gives 1.
    result = found ? less + 1 : std::max(1, less);
    return vnlTreeFound;
  });
  // Any error gives 0, which is never a valid position.
  return r == vnlTreeError ? 0 : result;
}
