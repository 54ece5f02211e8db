/*
 * Moves a cursor over a client storage's pages, which the page manager holds in tiles of k
 * file-system pages. Attach turns a page number into its tile's first page, pins that tile and
 * records an offset; GoToPage, SetPageForWrite and Reattach all go through it, and the copy
 * helpers call MarkModified after changing bytes. A pinned tile stays pinned until Release, the
 * destructor or a move to another tile.
 */
#include "engine/storage/VnlStoragePageSite.h"

#include "engine/storage/QxFileSystem.h"
#include "engine/storage/VnlClientStorage.h"

TVnlStoragePageSite::~TVnlStoragePageSite() { Release(); }

void TVnlStoragePageSite::Release() {
  if (Page) {
    Client->Manager->Unpin(Page);
    Page = nullptr;
  }
  // PageNo -1 marks no position, so Reattach then throws.
  PageNo = -1;
}

void TVnlStoragePageSite::Attach(bool createIfMissing) {
  TVnlPageManager* m = Client->Manager;
  int32_t storage = Client->StorageNumber;
  // Checked without the lock: the tile is still valid and belongs to this storage.
  if (Page && Page->State >= 0 && Page->StorageNumber == storage) {
    // Fast path: the page lies in the tile already pinned.
    int32_t p = Client->FileSystem->GetPageSize();
    int32_t k = Page->BufferSize / p;
    int64_t c = Client->PageSize();
    int64_t byte = static_cast<int64_t>(PageNo) * c;
    // With p 4096, k 4 and page size 1024, PageNo 5 gives byte 5120 and key 0, and Offset 1024;
    // with pages larger than p, Offset is 0.
    if (byte / p / k * k == Page->FirstPage) {
      Offset = c <= p ? static_cast<int32_t>(byte % p) : 0;
      return;
    }
  }
  std::lock_guard guard(m->Mutex());
  int32_t p = m->FileSystemPageSize(storage);
  int32_t k = m->TilePages(storage);
  int64_t c = Client->PageSize();
  int64_t byte = static_cast<int64_t>(PageNo) * c;
  int32_t key = static_cast<int32_t>(byte / p / k * k);
  int32_t size = k * p;
  int32_t offset = c <= p ? static_cast<int32_t>(byte % p) : 0;
  // Any mismatch unpins the old tile before another is found.
  if (Page && (Page->State < 0 || Page->StorageNumber != storage || Page->FirstPage != key || Page->BufferSize != size)) {
    m->Unpin(Page);
    Page = nullptr;
  }
  if (!Page) {
    // Tiles within PageCount are fetched; past the end one is created only for writing, else Page
    // stays null.
    if (key < m->Storage(storage)->PageCount) {
      Page = m->GetTile(storage, key, k);
      m->Pin(Page);
    } else if (createIfMissing) {
      Page = m->NewTile(storage, key, k);
      m->Pin(Page);
    }
  }
  Offset = offset;
}

void TVnlStoragePageSite::GoToPage(int32_t pageNo) {
  if (pageNo < 0 || pageNo >= Client->PageCount()) throw EVnlPageManager("Loading page", "Invalid page no");
  // Same page and still-valid tile: nothing to redo.
  if (pageNo == PageNo && Page && Page->State >= 0) return;
  PageNo = pageNo;
  Attach(false);
}

void TVnlStoragePageSite::SetPageForWrite(int32_t pageNo) {
  PageNo = pageNo;
  Attach(true);
}

void TVnlStoragePageSite::Reattach() {
  if (PageNo >= 0) Attach(false);
  // Still no tile after attaching means the page is not there.
  if (!Page) throw EVnlPageManager("Loading page", "Invalid page no");
}

void TVnlStoragePageSite::SlowMarkModified() { Client->Manager->MarkModified(Page, Client->Owner); }

void TVnlStoragePageSite::CopyFrom(TVnlStoragePageSite& other, int32_t otherOffset, int32_t count, int32_t pageOffset) {
  uint8_t* src = other.PagePointer();
  std::memmove(Ready() + pageOffset, src + otherOffset, static_cast<size_t>(count));
  MarkModified();
}

void TVnlStoragePageSite::CopyToPage(int32_t pageNo) {
  // Copying a page onto itself does nothing.
  if (pageNo == PageNo) return;
  std::lock_guard guard(Client->Manager->Mutex());
  TVnlStoragePageSite& own = *Client->Site;
  // The client's own site reads the source page while this site moves to the target.
  own.GoToPage(PageNo);
  SetPageForWrite(pageNo);
  std::memmove(Ready(), own.PagePointer(), static_cast<size_t>(Client->PageSize()));
  MarkModified();
}
