// A cursor on one page of a client storage: it pins the page's tile and
// reads and writes values at offsets relative to the page's start. Moving
// within one tile costs no lock.
#pragma once

#include <cstdint>
#include <cstring>

#include "engine/storage/VnlPageManager.h"

class TVnlClientStorage;

class TVnlStoragePageSite {
public:
  explicit TVnlStoragePageSite(TVnlClientStorage* client) : Client(client) {}
  ~TVnlStoragePageSite();
  TVnlStoragePageSite(const TVnlStoragePageSite&) = delete;
  TVnlStoragePageSite& operator=(const TVnlStoragePageSite&) = delete;

  // Positions on an existing page (else EVnlPageManager "Loading page").
  void GoToPage(int32_t pageNo);
  // Positions on a page for writing; a page beyond the end is created.
  void SetPageForWrite(int32_t pageNo);
  void ReadBytes(int32_t pageOffset, void* dest, int32_t count, int32_t destOffset) {
    std::memcpy(static_cast<uint8_t*>(dest) + destOffset, Ready() + pageOffset, static_cast<size_t>(count));
  }
  void WriteBytes(const void* source, int32_t sourceOffset, int32_t count, int32_t pageOffset) {
    std::memcpy(Ready() + pageOffset, static_cast<const uint8_t*>(source) + sourceOffset, static_cast<size_t>(count));
    MarkModified();
  }
  void MoveBytes(int32_t fromOffset, int32_t toOffset, int32_t count) {
    uint8_t* p = Ready();
    std::memmove(p + toOffset, p + fromOffset, static_cast<size_t>(count));
    MarkModified();
  }
  void CopyFrom(TVnlStoragePageSite& other, int32_t otherOffset, int32_t count, int32_t pageOffset);
  uint16_t ReadWord(int32_t offset) {
    uint16_t v;
    std::memcpy(&v, Ready() + offset, 2);
    return v;
  }
  int32_t ReadInteger(int32_t offset) {
    int32_t v;
    std::memcpy(&v, Ready() + offset, 4);
    return v;
  }
  void WriteWord(int32_t offset, uint32_t value) {
    uint16_t v = static_cast<uint16_t>(value);
    std::memcpy(Ready() + offset, &v, 2);
    MarkModified();
  }
  void WriteInteger(int32_t offset, int32_t value) {
    std::memcpy(Ready() + offset, &value, 4);
    MarkModified();
  }
  // Copies this site's page to page N (created when beyond the end) and
  // moves the site there.
  void CopyToPage(int32_t pageNo);
  // The first byte of the current page; valid until the site moves or its
  // tile is dropped.
  uint8_t* PagePointer() { return Ready(); }
  void Release();
  // Records a change made through PagePointer.
  void MarkModified() {
    Page->Changes->fetch_add(1, std::memory_order_relaxed);
    if (Page->State == 0) SlowMarkModified();
  }

  TVnlClientStorage* Client;
  int32_t PageNo = -1;
  int32_t Offset = 0;
  TVnlStoragePage* Page = nullptr;

private:
  uint8_t* Ready() {
    if (!Page || Page->State < 0) Reattach();
    return Page->Buffer + Offset;
  }
  void Reattach();
  void Attach(bool createIfMissing);
  void SlowMarkModified();
};
