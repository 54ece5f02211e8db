/*
 * Implements table files for levels 1 to 5 on paged storage. It covers byte transfers split at
 * page boundaries, the header's record count, record-id counter and index-name area at
 * level-specific offsets, fixed-size records after DataStart, and the building of column
 * definitions before Create. Open or Create sets the page Site that every transfer goes through,
 * and Close clears it together with the columns and lists. Records pass through Cipher in place on
 * the caller's buffer. Page-manager failures become negative results or engine errors.
 */
#include "engine/storage/VnlDataFile1.h"

#include <algorithm>
#include <cstring>

#include "engine/storage/QxFileSystem.h"
#include "engine/storage/QxMemory.h"
#include "engine/storage/QxText.h"
#include "engine/storage/VnlClientStorage.h"
#include "engine/storage/VnlCodePage.h"
#include "engine/storage/VnlCollation.h"
#include "engine/storage/VnlColumnType.h"
#include "engine/storage/VnlEncryption.h"
#include "engine/storage/VnlError.h"
#include "engine/storage/VnlPageManager.h"
#include "engine/storage/VnlStoragePageSite.h"
#include "platform/base/AnsiText.h"
#include "platform/base/Exception.h"

namespace {

// New table files always get this page size; transfers use whatever page size the storage reports.
constexpr int32_t kCreatePageSize = 4096;

// The companion file of a level-1 table that holds index names 6 to 15.
std::string CompanionName(const std::string& TableFile) {
  size_t dot = TableFile.find_last_of('.');
  size_t sep = TableFile.find_last_of("/\\");
  if (dot == std::string::npos || (sep != std::string::npos && dot < sep)) return TableFile + ".cin";
  return TableFile.substr(0, dot) + ".cin";
}

}  // namespace

TVnlDataFile1::TVnlDataFile1(std::unique_ptr<TVnlClientStorage> Storage, TVnlErrorCallback ErrorCallback,
                             TVnlServices* Services)
    : TVnlDataFile(std::move(ErrorCallback), Services), Storage(std::move(Storage)) {}

// Exceptions from Close are swallowed so that destruction never propagates them.
TVnlDataFile1::~TVnlDataFile1() {
  try {
    Close();
  } catch (...) {
  }
}

TqxFileSystem* TVnlDataFile1::FileSystem() const { return Storage->FileSystem; }

bool TVnlDataFile1::IsOpen() const { return Storage && Storage->IsOpen(); }

std::string TVnlDataFile1::FileNameAnsi() const { return WideToAnsi(Storage->FileName); }

// Strips the directory and a ".dat" extension in any letter case: "x/Orders.DAT" becomes "Orders".
std::string TVnlDataFile1::OwnTableName() const {
  std::string name = FileNameAnsi();
  size_t sep = name.find_last_of("/\\");
  if (sep != std::string::npos) name.erase(0, sep + 1);
  if (name.size() >= 4) {
    std::string ext = name.substr(name.size() - 4);
    VnlUpperCaseLatin1Str(ext);
    if (ext == ".DAT") name.resize(name.size() - 4);
  }
  return name;
}

// Reads a length-prefixed string: the byte at Offset gives the length, capped at N, and the
// characters follow it.
std::string TVnlDataFile1::ShortAt(const uint8_t* Buffer, int32_t Offset, int N) {
  const size_t len = std::min<size_t>(Buffer[Offset], static_cast<size_t>(N));
  return std::string(reinterpret_cast<const char*>(Buffer) + Offset + 1, len);
}

// ---------------------------------------------------------------------------
// Byte transfers

void TVnlDataFile1::ReadAt(int64_t Position, void* Buffer, int32_t Count) {
  // The transfer is split at page boundaries. With page size 4096, reading 10 bytes at position
  // 4090 takes 6 bytes from page 0 at offset 4090, then 4 bytes from page 1 at offset 0.
  const int32_t pageSize = Storage->PageSize();
  auto* dest = static_cast<uint8_t*>(Buffer);
  int32_t done = 0;
  while (done < Count) {
    const int64_t pos = Position + done;
    const int64_t page = pos / pageSize;
    // The page site takes int32 page numbers, so a larger page is refused before the cast.
    if (page > INT32_MAX) throw EVnlPageManager("Loading page", "Invalid page no");
    const int32_t offset = static_cast<int32_t>(pos % pageSize);
    const int32_t n = std::min(Count - done, pageSize - offset);
    Site->GoToPage(static_cast<int32_t>(page));
    Site->ReadBytes(offset, dest, n, done);
    done += n;
  }
}

void TVnlDataFile1::WriteAt(int64_t Position, const void* Buffer, int32_t Count) {
  // Writes on a read-only file are refused before any page is touched; the loop then splits pages
  // as ReadAt does.
  if (FReadOnly) throw EVnlPageManager("Saving page", "The storage is open for reading only");
  const int32_t pageSize = Storage->PageSize();
  int32_t done = 0;
  while (done < Count) {
    const int64_t pos = Position + done;
    const int64_t page = pos / pageSize;
    if (page > INT32_MAX) throw EVnlPageManager("Saving page", "Invalid page no");
    const int32_t offset = static_cast<int32_t>(pos % pageSize);
    const int32_t n = std::min(Count - done, pageSize - offset);
    Site->SetPageForWrite(static_cast<int32_t>(page));
    Site->WriteBytes(Buffer, done, n, offset);
    done += n;
  }
}

// ---------------------------------------------------------------------------
// Open, create, close

int32_t TVnlDataFile1::Open(bool ReadOnly, bool Exclusive, TVnlNamedDefs* CandidateKeys, TVnlNamedDefs* ForeignKeys) {
  const std::u16string name = Storage->FileName;
  try {
    // Storage failures are raised as engine errors by kind: 115 for access denied, 37 for not
    // found, and 1 for any other page-manager error.
    Site = Storage->OpenFile(ReadOnly, Exclusive);
  } catch (const EVnlPMStorageAccessDenied&) {
    VnlRaiseError(115, name);
  } catch (const EVnlPMStorageNotFound&) {
    VnlRaiseError(37, name);
  } catch (const EVnlPageManager&) {
    VnlRaiseError(1, name);
  }
  FReadOnly = ReadOnly;
  DataStart = 0;
  try {
    uint8_t head[6];
    try {
      ReadAt(0, head, 4);
      // A file starting with this 4-byte signature carries its level in the next word, and
      // DataStart is set past those 6 bytes. A file without it is taken as level 1 starting at
      // byte 0.
      if (std::memcmp(head, "\x64\xAA\x57\xFF", 4) == 0) {
        ReadAt(4, head + 4, 2);
        Level = static_cast<int16_t>(TqxMemory::ReadWord(head, 4));
        DataStart = 6;
      } else {
        Level = 1;
        DataStart = 0;
      }
    } catch (const EVnlPageManager&) {
      VnlRaiseError(2, name);
    }
    // Only levels 1 to 5 are accepted, and level 5 has a header reader of its own.
    if (Level > 5 || Level < 1) VnlRaiseError(134, name);
    if (Level == 5)
      ReadHeaderLevel5(CandidateKeys, ForeignKeys);
    else
      ReadHeader(CandidateKeys, ForeignKeys);
    // If FRecordCount differs from the stored count after the header is read, a writable file gets
    // the count written back at once.
    if (!FReadOnly && FRecordCount != FStoredCount) {
      uint8_t bytes[4];
      TqxMemory::WriteInteger(bytes, 0, FRecordCount);
      try {
        WriteAt(RecordCountOffset(), bytes, 4);
      } catch (const EVnlPageManager&) {
        VnlRaiseError(3, name);
      }
    }
  } catch (...) {
    Columns.clear();
    FRanges.clear();
    ColumnOffsets.clear();
    Cipher.reset();
    CloseStorage(true);
    throw;
  }
  return 0;
}

// Site is cleared first so no later transfer uses a closed page site. Discard skips the flush so
// unsaved pages are dropped, and flush errors never stop the close.
void TVnlDataFile1::CloseStorage(bool Discard) {
  Site = nullptr;
  if (Storage->IsOpen()) {
    try {
      if (!FReadOnly && !Discard) Storage->Flush();
    } catch (const EVnlPageManager&) {
      // Close cannot fail; what Flush could not write is reported by Flush.
    }
    Storage->Close();
  }
}

// These checks run before any file is made. Error 117 is reported for a level outside 1 to 5 or
// for a cipher kind above vckClassic below level 4, 134 when there are no columns, and 72 when the
// file exists.
int32_t TVnlDataFile1::Create(const TVnlNamedDefs* CandidateKeys, const TVnlNamedDefs* ForeignKeys) {
  const std::string name = FileNameAnsi();
  if (Level < 1 || Level > 5) return ReportError(117, name);
  if (Level < 4 && (CipherKind < vckNone || CipherKind > vckClassic)) return ReportError(117, name);
  if (Columns.empty()) return ReportError(134, name);
  if (QxFileExists(Storage->FileSystem, name)) return ReportError(72, name);
  try {
    Storage->SetPageSize(kCreatePageSize);
    Storage->CreateFile();
    // The page site is taken from Storage after CreateFile and is cleared on failure.
    Site = Storage->Site.get();
  } catch (const EVnlPageManager&) {
    Site = nullptr;
    return ReportError(3, name);
  }
  FReadOnly = false;
  FRecordCount = 0;
  try {
    // The inner handlers turn page and range errors into engine error 3. The outer handler catches
    // that, or any engine error from the header writers, deletes the partly written file, and
    // reports the code instead of throwing.
    try {
      if (Level == 5)
        WriteHeaderLevel5(CandidateKeys, ForeignKeys);
      else
        WriteHeader(CandidateKeys, ForeignKeys);
      StoredColumnCount = static_cast<uint16_t>(Columns.size());
      // Offsets are computed from the defined columns so record fields can be located without
      // reopening.
      ComputeColumnOffsets();
      Storage->Flush();
    } catch (const EVnlPageManager&) {
      VnlRaiseError(3, AnsiToWide(name));
    } catch (const ERangeError&) {
      VnlRaiseError(3, AnsiToWide(name));
    }
  } catch (const EVnlEngine& e) {
    Site = nullptr;
    Storage->Site.reset();
    try {
      Storage->DiscardCache();
    } catch (const EVnlPageManager&) {
    }
    Storage->Close();
    Storage->FileSystem->DeleteFile(name);
    Cipher.reset();
    return ReportError(e.ErrorCode(), WideToAnsi(e.Description()));
  }
  return 0;
}

// Resets what Open or Create rebuilds. CipherKind, Level, Password, RecordSize and IdCounter keep
// their values.
int32_t TVnlDataFile1::Close() {
  Cipher.reset();
  CloseStorage();
  Columns.clear();
  FRanges.clear();
  Checks.clear();
  IndexNames.clear();
  ColumnOffsets.clear();
  FRecordCount = 0;
  StoredColumnCount = 0;
  RecordIdColumn = 0;
  return 0;
}

// ---------------------------------------------------------------------------
// Records

int32_t TVnlDataFile1::ReadRecord(int32_t RecNo, void* Buffer) {
  // Records are numbered from 1 and lie back to back after DataStart. With DataStart 6 and
  // RecordSize 100, record 3 starts at byte 206.
  if (RecNo < 1 || !Site) return -2;
  try {
    ReadAt(DataStart + static_cast<int64_t>(RecNo - 1) * RecordSize, Buffer, RecordSize);
  } catch (const EVnlPageManager&) {
    return -2;
  }
  if (Cipher) Cipher->Decrypt(Buffer, RecordSize);
  return 0;
}

int32_t TVnlDataFile1::WriteRecord(int32_t RecNo, void* Buffer) {
  if (RecNo < 1 || !Site || FReadOnly) return -3;
  // The buffer is encrypted in place for the write and decrypted again afterwards, so the caller
  // gets the plain record back whether or not the write succeeded.
  if (Cipher) Cipher->Encrypt(Buffer, RecordSize);
  int32_t result = 0;
  try {
    WriteAt(DataStart + static_cast<int64_t>(RecNo - 1) * RecordSize, Buffer, RecordSize);
  } catch (const EVnlPageManager&) {
    result = -3;
  }
  if (Cipher) Cipher->Decrypt(Buffer, RecordSize);
  return result;
}

// Writes FRecordCount to the header and sets the page count to the pages the records need.
// Example: DataStart 6, 10 records of 100 bytes and page size 4096 give end 1006, which is 1 page.
int32_t TVnlDataFile1::StoreCount() {
  if (!Site || FReadOnly) return -3;
  try {
    uint8_t bytes[4];
    TqxMemory::WriteInteger(bytes, 0, FRecordCount);
    WriteAt(RecordCountOffset(), bytes, 4);
    const int64_t end = DataStart + static_cast<int64_t>(FRecordCount) * RecordSize;
    Storage->SetPageCount(static_cast<int32_t>((end - 1) / Storage->PageSize() + 1));
  } catch (const EVnlPageManager&) {
    return -3;
  }
  return 0;
}

// The record is written at the next number before the count grows. If storing the count fails, the
// in-memory count is rolled back; otherwise the new record number is returned.
int32_t TVnlDataFile1::AppendRecord(void* Buffer) {
  if (!HasCapacity()) return -3;
  int32_t r = WriteRecord(FRecordCount + 1, Buffer);
  if (r < 0) return r;
  ++FRecordCount;
  r = StoreCount();
  if (r < 0) {
    --FRecordCount;
    return r;
  }
  return FRecordCount;
}

int32_t TVnlDataFile1::RemoveLastRecord() {
  // An empty table gives -19. Like DeleteAllRecords, this changes only the stored count and page
  // count, and restores the old count if storing fails.
  if (FRecordCount <= 0) return -19;
  --FRecordCount;
  int32_t r = StoreCount();
  if (r < 0) ++FRecordCount;
  return r;
}

int32_t TVnlDataFile1::DeleteAllRecords() {
  const int32_t old = FRecordCount;
  FRecordCount = 0;
  int32_t r = StoreCount();
  if (r < 0) FRecordCount = old;
  return r;
}

int32_t TVnlDataFile1::Flush() {
  if (!IsOpen()) return 0;
  try {
    Storage->Flush();
  } catch (const EVnlPageManager&) {
    return ReportError(3, FileNameAnsi());
  }
  return 0;
}

void TVnlDataFile1::DiscardCache() {
  if (!IsOpen()) return;
  Storage->DiscardCache();
}

// Drops cached pages and rereads the stored count. It is read as unsigned, so a negative value
// becomes large and is then capped by the records that fit.
int32_t TVnlDataFile1::Reload() {
  if (!IsOpen()) return -2;
  try {
    Storage->DiscardCache();
    uint8_t bytes[4];
    ReadAt(RecordCountOffset(), bytes, 4);
    const uint32_t stored = static_cast<uint32_t>(TqxMemory::ReadInteger(bytes, 0));
    // Example: with 1506 storage bytes, DataStart 6 and RecordSize 100, at most 15 records fit,
    // even if 20 are stored. A RecordSize of 0 is treated as 1 so the division stays defined.
    const int64_t fits = (StorageBytes() - DataStart) / std::max<int32_t>(RecordSize, 1);
    FRecordCount = static_cast<int32_t>(std::max<int64_t>(0, std::min<int64_t>(stored, fits)));
  } catch (const EVnlPageManager&) {
    return -2;
  }
  return 0;
}

void TVnlDataFile1::ReleaseStorage() { CloseStorage(); }

// Gives the header offset of the 4-byte record count; levels 3 and 4 share offset 10.
int64_t TVnlDataFile1::RecordCountOffset() const {
  switch (Level) {
    case 1:
      return 0;
    case 2:
      return 6;
    case 5:
      return 7;
    default:
      return 10;
  }
}

int64_t TVnlDataFile1::IndexAreaOffset() const {
  switch (Level) {
    case 1:
      return 8;
    case 2:
      return 14;
    case 3:
      return 18;
    case 4:
      return 22;
    default:
      return 23;
  }
}

// Each size is a 2-byte count plus slots. Level 1 has 5 slots of 13 bytes, making 67; levels 2 and
// 3 have 15 slots of 45, making 677; level 4 has 50 slots of 45, making 2252; level 5 has 50 slots
// of 90, making 4502.
int32_t TVnlDataFile1::IndexAreaSize() const {
  switch (Level) {
    case 1:
      return 67;
    case 2:
    case 3:
      return 677;
    case 4:
      return 2252;
    default:
      return 4502;
  }
}

int32_t TVnlDataFile1::IndexAreaCapacity() const {
  // At level 1 the 15 names are 5 in the header plus 10 in the companion file.
  return Level == 1 ? 15 : Level < 4 ? 15 : 50;
}

// ---------------------------------------------------------------------------
// Record ids

int32_t TVnlDataFile1::GetRecordId(const void* Buffer, int32_t& Id) const {
  // RecordIdColumn is 1-based; 0 means no record-id column was taken.
  if (RecordIdColumn == 0) {
    Id = INT32_MIN;
    return -1;
  }
  Id = TqxMemory::ReadInteger(Buffer, ColumnOffset(RecordIdColumn));
  return 4;
}

int32_t TVnlDataFile1::SetRecordId(void* Buffer, int32_t Id) {
  if (RecordIdColumn == 0) return -1;
  TqxMemory::WriteInteger(Buffer, ColumnOffset(RecordIdColumn), Id);
  return 0;
}

int32_t TVnlDataFile1::ReadIdCounter() {
  // Without an open page site, the cached counter is returned.
  if (!Site) return IdCounter;
  if (Level < 5 && !HasRecordIdColumn) return 0;
  try {
    uint8_t bytes[4];
    // Level 5 keeps the counter at byte 15; lower levels keep it in the 4 bytes just before
    // DataStart.
    ReadAt(Level == 5 ? 15 : DataStart - 4, bytes, 4);
    IdCounter = TqxMemory::ReadInteger(bytes, 0);
  } catch (const EVnlPageManager&) {
  }
  return IdCounter;
}

int32_t TVnlDataFile1::WriteIdCounter(int32_t Value) {
  if (Level < 5 && !HasRecordIdColumn) return -3;
  // IdCounter is updated even when the write cannot happen on a closed or read-only file.
  IdCounter = Value;
  if (!Site || FReadOnly) return -3;
  try {
    uint8_t bytes[4];
    TqxMemory::WriteInteger(bytes, 0, Value);
    WriteAt(Level == 5 ? 15 : DataStart - 4, bytes, 4);
  } catch (const EVnlPageManager&) {
    return -3;
  }
  return 0;
}

// ---------------------------------------------------------------------------
// Indication key

void TVnlDataFile1::GetIndicationKey(uint8_t* KeyDesc) const {
  // Only the first 50 bytes are kept; the rest of the 1280-byte description is returned as zeros.
  std::memset(KeyDesc, 0, VnlKeyDescriptionSize);
  std::memcpy(KeyDesc, FIndicationKey, VnlIndicationKeySize);
}

void TVnlDataFile1::SetIndicationKey(const uint8_t* KeyDesc) {
  std::memcpy(FIndicationKey, KeyDesc, VnlIndicationKeySize);
}

// ---------------------------------------------------------------------------
// Index names

int32_t TVnlDataFile1::ReadIndexNames() {
  IndexNames.clear();
  const int32_t areaSize = IndexAreaSize();
  std::vector<uint8_t> area(static_cast<size_t>(areaSize));
  try {
    ReadAt(IndexAreaOffset(), area.data(), areaSize);
  } catch (const EVnlPageManager&) {
    return -2;
  }
  int count = TqxMemory::ReadWord(area.data(), 0);
  if (Level == 1) {
    // Level 1 uses only the low 4 bits of the count, so at most 15 names. The first 5 come from
    // the header in OEM code page; the rest come from the companion file and are skipped if it is
    // missing or short.
    count &= 0x0F;
    for (int i = 0; i < std::min(count, 5); ++i) {
      std::string s = ShortAt(area.data(), 2 + 13 * i, 12);
      VnlOemToAnsiShort(s);
      IndexNames.push_back(s);
    }
    if (count > 5) {
      TqxFileSystem* fs = Storage->FileSystem;
      uint8_t more[130] = {};
      bool ok = false;
      int32_t h = fs->FileOpen(CompanionName(FileNameAnsi()), qxOpenRead | qxShareDenyNone);
      if (h > 0) {
        ok = fs->FileRead(h, more, 130, 0) == 130;
        fs->FileClose(h);
      }
      if (ok) {
        for (int i = 0; i < count - 5; ++i) {
          std::string s = ShortAt(more, 13 * i, 12);
          VnlOemToAnsiShort(s);
          IndexNames.push_back(s);
        }
      }
    }
    return 0;
  }
  // Above level 1, a count beyond capacity or a level-5 name longer than 44 characters gives -134.
  // Level-5 names are 16-bit words after a length word, converted to ANSI.
  if (count > IndexAreaCapacity()) return -134;
  for (int i = 0; i < count; ++i) {
    if (Level == 5) {
      const int32_t at = 2 + 90 * i;
      const int n = TqxMemory::ReadWord(area.data(), at);
      if (n > 44) return -134;
      std::u16string w(static_cast<size_t>(n), u'\0');
      for (int k = 0; k < n; ++k) w[static_cast<size_t>(k)] = TqxMemory::ReadWord(area.data(), at + 2 + 2 * k);
      IndexNames.push_back(WideToAnsi(w));
    } else {
      IndexNames.push_back(ShortAt(area.data(), 2 + 45 * i, 44));
    }
  }
  return 0;
}

// The area is built zeroed, so unused slots are cleared. A name too long for its level, or too
// many names, returns -3 before anything is written. At level 1 only the first 5 names go into the
// header.
int32_t TVnlDataFile1::WriteIndexNames() {
  const int32_t areaSize = IndexAreaSize();
  const int count = static_cast<int>(IndexNames.size());
  if (count > IndexAreaCapacity()) return -3;
  std::vector<uint8_t> area(static_cast<size_t>(areaSize), 0);
  TqxMemory::WriteWord(area.data(), 0, static_cast<uint32_t>(count));
  for (int i = 0; i < count; ++i) {
    const std::string& name = IndexNames[static_cast<size_t>(i)];
    if (Level == 5) {
      std::u16string w = AnsiToWide(name);
      if (w.size() > 44) return -3;
      TqxMemory::WriteWideString(area.data(), 2 + 90 * i, w, 44);
    } else if (Level == 1) {
      if (name.size() > 12) return -3;
      if (i < 5) {
        std::string oem = name;
        VnlAnsiToOemShort(oem);
        TqxMemory::WriteShortString(area.data(), 2 + 13 * i, oem, 12);
      }
    } else {
      if (name.size() > 44) return -3;
      TqxMemory::WriteShortString(area.data(), 2 + 45 * i, name, 44);
    }
  }
  try {
    WriteAt(IndexAreaOffset(), area.data(), areaSize);
  } catch (const EVnlPageManager&) {
    return -3;
  }
  // Level-1 names 6 to 15 go into the companion file, created if absent, as 10 slots of 13 bytes.
  if (Level == 1 && count > 5) {
    uint8_t more[130] = {};
    for (int i = 5; i < count; ++i) {
      std::string oem = IndexNames[static_cast<size_t>(i)];
      VnlAnsiToOemShort(oem);
      TqxMemory::WriteShortString(more, 13 * (i - 5), oem, 12);
    }
    TqxFileSystem* fs = Storage->FileSystem;
    const std::string companion = CompanionName(FileNameAnsi());
    int32_t h = QxFileExists(fs, companion) ? fs->FileOpen(companion, qxOpenReadWrite | qxShareDenyNone)
                                            : fs->FileCreate(companion);
    if (h <= 0) return -3;
    const bool ok = fs->FileWrite(h, more, 130, 0) == 130;
    fs->FileClose(h);
    if (!ok) return -3;
  }
  return 0;
}

// ---------------------------------------------------------------------------
// Column definitions

bool TVnlDataFile1::TypeMayBeNull(uint8_t Type, int16_t Level) {
  // The column-type rules name this "may carry a null-flag byte".
  return VnlTypeHasNullFlag(static_cast<int16_t>(Type), Level);
}

bool TVnlDataFile1::TypeKeepsNullFlag(uint8_t Type, int16_t Level) {
  // Types whose zero value already means "no value" keep no null-flag byte.
  return VnlTypeAllowsNull(static_cast<int16_t>(Type), Level);
}

// Converts old-form flags, which use the low 4 bits. dcfAllowsNull is set when the field has a
// null flag, or when the type may carry one but NULL is not a value of its own. On RecordId and
// Link, bit 0x08 becomes dcfUnindexedLink, so a level-4 Link with 0x08 ends as 0x60.
uint32_t TVnlDataFile1::UpgradeColumnFlags(uint32_t Flags, uint8_t Type, int16_t Level) {
  uint32_t f = Flags & 0x0F;
  if ((f & dcfNullFlag) || (TypeMayBeNull(Type, Level) && !TypeKeepsNullFlag(Type, Level))) f |= dcfAllowsNull;
  if ((f & dcfNullFlag) && (Type == ctRecordId || Type == ctLink)) f = (f & ~dcfNullFlag) | dcfUnindexedLink;
  return f;
}

// Reverses the conversion: dcfAllowsNull is dropped, dcfUnindexedLink returns to 0x08, and only
// the low 4 bits are kept, so 0x60 becomes 0x08.
uint32_t TVnlDataFile1::DowngradeColumnFlags(uint32_t Flags) {
  uint32_t f = Flags & ~dcfAllowsNull;
  if (f & dcfUnindexedLink) f = (f & ~dcfUnindexedLink) | dcfNullFlag;
  return f & 0x0F;
}

// Control characters are refused at every level. Below level 4, the name must also start with a
// letter and continue with identifier characters.
bool TVnlDataFile1::IsValidName(const std::string& Name) const {
  if (Name.empty()) return false;
  for (char c : Name)
    if (static_cast<unsigned char>(c) <= 31) return false;
  if (Level < 4) {
    if (!VnlIsLetter(Name[0])) return false;
    for (size_t i = 1; i < Name.size(); ++i)
      if (!VnlIsIdentChar(Name[i])) return false;
  }
  return true;
}

int32_t TVnlDataFile1::AddColumnDef(const std::string& Name, int16_t Type, int32_t Size, uint32_t Flags,
                                    const std::string& TargetOrValues, const std::u16string& DefaultOrRange) {
  // Checks run in this order before anything changes. Error 59 is reported at 1000 columns, 144
  // for a code that is no column type, 117 for string sizes the level cannot hold, and 143 for a
  // string size of zero or less.
  if (Columns.size() >= 1000) return ReportError(59, Name);
  if (Type < 0 || Type > VnlMaxColumnType || Type == ctDirect || Type == ctHLine)
    return ReportError(144, Name);
  if ((Type == ctString && (Size > 32765 || (Level < 4 && Size > 255))) ||
      (Type == ctWideString && (Size > 16382 || (Level < 4 && Size > 255))))
    return ReportError(117, Name);
  if ((Type == ctString || Type == ctWideString) && Size <= 0) return ReportError(143, Name);
  // Types from LongInt up need level 3 or higher.
  if (Type >= ctLongInt && Level < 3) return ReportError(117, Name);
  if (Type == ctLink) {
    int links = 0;
    for (const auto& c : Columns)
      if (c.Type == ctLink && !(c.Flags & dcfUnindexedLink)) ++links;
    // Only Link columns without dcfUnindexedLink count, so a tenth such Link is refused with 73.
    if (links >= 9) return ReportError(73, Name);
  }
  const bool range = (Flags & dcfRange) != 0;
  // Below level 4, a non-empty text needs dcfDefault. Memo, Blob, Relation and WideMemo accept
  // text only as a range.
  if (Level < 4 && !DefaultOrRange.empty() && !(Flags & dcfDefault)) return ReportError(117, Name);
  if (!range && !DefaultOrRange.empty() &&
      (Type == ctMemo || Type == ctBlob || Type == ctRelation || Type == ctWideMemo))
    return ReportError(117, Name);
  if (!IsValidName(Name)) return ReportError(173, Name);
  for (const auto& c : Columns)
    if (VnlCompareTextShort(c.Name, Name.substr(0, 40)) == 0) return ReportError(71, Name);

  const uint8_t type = static_cast<uint8_t>(Type);
  TColumnDefinition d;
  d.X = 1;
  // Y is the 1-based column number wrapped to a byte.
  d.Y = static_cast<uint8_t>((Columns.size() + 1) % 256);
  d.Name = Name.substr(0, 40);
  d.Type = type;
  // The target is reduced to a base name without directory or extension, so "db/Cust.dat" becomes
  // "Cust".
  if (Type == ctLink || Type == ctRelation) {
    std::string target = TargetOrValues;
    size_t sep = target.find_last_of("/\\");
    if (sep != std::string::npos) target.erase(0, sep + 1);
    size_t dot = target.find_last_of('.');
    if (dot != std::string::npos) target.erase(dot);
    d.LinkTable = target.substr(0, 40);
  }
  // dcfCurrentForm is never taken from the caller. dcfNullFlag survives only where NULL is a value
  // of its own, and there dcfAllowsNull forces it on. At level 4, SmallInt with 0x20 becomes 0x28,
  // and Date with 0x28 becomes 0x20.
  uint32_t flags = Flags & ~dcfCurrentForm;
  if (!TypeMayBeNull(type, Level)) flags &= ~dcfAllowsNull;
  if (!TypeKeepsNullFlag(type, Level)) flags &= ~dcfNullFlag;
  if ((flags & dcfAllowsNull) && TypeKeepsNullFlag(type, Level)) flags |= dcfNullFlag;
  d.Flags = flags;

  int32_t bytes = 0;
  int16_t parameter = 2;
  std::vector<std::u16string> enumValues;
  switch (Type) {
    case ctChar:
    case ctByte:
    case ctBoolean:
      bytes = 1;
      break;
    case ctEnum: {
      bytes = 1;
      std::u16string item;
      int pos = 1;
      const std::u16string list = AnsiToWide(TargetOrValues);
      while (QxNextListItemW(list, u',', u'"', item, pos)) enumValues.push_back(item);
      parameter = static_cast<int16_t>(std::min<size_t>(enumValues.size(), 15));
      break;
    }
    case ctSmallInt:
      bytes = 2;
      break;
    case ctDate:
    case ctMemo:
    case ctBlob:
    case ctLongInt:
    case ctWideMemo:
      bytes = 4;
      break;
    case ctLink:
      bytes = 4;
      parameter = 1;
      break;
    case ctRecordId:
      bytes = 4;
      // A negative Size leaves RecordIdColumn unset and starts the counter at 1; otherwise Size
      // becomes the counter's start.
      parameter = Size < 0 ? 0 : 10;
      break;
    case ctFloat:
      bytes = Level == 1 ? 6 : 8;
      parameter = static_cast<int16_t>(Size & 15);
      break;
    case ctTime: {
      // Precision 0 picks 3 from level 4 and 2 below; any other value is clamped to 1 to 4.
      // Precisions up to 2 fit in 2 bytes, higher ones need 4.
      int32_t precision = Size == 0 ? (Level >= 4 ? 3 : 2) : std::clamp(Size, 1, 4);
      bytes = precision <= 2 ? 2 : 4;
      parameter = static_cast<int16_t>(precision);
      break;
    }
    case ctTimeStamp:
    case ctHugeInt:
      bytes = 8;
      break;
    case ctGuid:
      bytes = 16;
      break;
    case ctString:
      // Strings up to 255 characters take one extra byte and longer ones two: size 30 gives 31
      // bytes and size 300 gives 302.
      bytes = Size <= 255 ? Size + 1 : Size + 2;
      parameter = static_cast<int16_t>(std::min(Size, 40));
      break;
    case ctWideString:
      // WideString takes 2 bytes per character plus 2, so size 10 gives 22.
      bytes = 2 * Size + 2;
      parameter = static_cast<int16_t>(std::min(Size, 40));
      break;
    case ctRelation:
      bytes = 0;
      parameter = 0;
      break;
    default:
      break;
  }
  // The null-flag byte adds to the field width. Relation keeps 0 bytes, so its SizeMinus1 is -1.
  if (flags & dcfNullFlag) ++bytes;
  d.SizeMinus1 = static_cast<int16_t>(bytes - 1);
  d.Parameter = parameter;
  if (!enumValues.empty()) {
    // At most 15 enum values are kept, joined with line feeds.
    for (size_t i = 0; i < std::min<size_t>(enumValues.size(), 15); ++i) {
      if (i > 0) d.EnumValues += u'\n';
      d.EnumValues += enumValues[i];
    }
  }
  if (Type == ctMemo) HasMemoColumn = true;
  if (Type == ctBlob || Type == ctWideMemo) HasBlobColumn = true;
  if (Type == ctRecordId) {
    HasRecordIdColumn = true;
    if (Size >= 0) {
      IdCounter = Size;
      RecordIdColumn = static_cast<uint16_t>(Columns.size() + 1);
    } else {
      IdCounter = 1;
    }
  }
  Columns.push_back(std::move(d));
  TColumnDefinition& col = Columns.back();
  if (enumValues.size() > 15) return -117;
  // The record may not grow beyond 32767 bytes in total.
  if (static_cast<int32_t>(RecordSize) + bytes > 32767) return ReportError(59, Name);
  RecordSize = static_cast<uint16_t>(RecordSize + bytes);
  if (!range) {
    std::u16string text = DefaultOrRange;
    // Below level 5, a leading '@' is removed from the default text.
    if (Level < 5 && !text.empty() && text[0] == u'@') text.erase(0, 1);
    col.DefaultText = text;
  } else {
    // A range is "minimum;maximum" parsed as numbers, for example "0;99.5". A missing ';' or an
    // unparsable part reports 70. r.Column is the new column's 1-based number.
    const size_t semi = DefaultOrRange.find(u';');
    if (semi == std::u16string::npos) return ReportError(70, Name);
    TRangeEntry r;
    r.Column = static_cast<int16_t>(Columns.size());
    try {
      r.Minimum = QxStrToFloat(WideToAnsi(DefaultOrRange.substr(0, semi)));
      r.Maximum = QxStrToFloat(WideToAnsi(DefaultOrRange.substr(semi + 1)));
    } catch (const EConvertError&) {
      return ReportError(70, Name);
    }
    FRanges.push_back(r);
  }
  return 0;
}

// Offsets are running sums of the field sizes in column order: sizes 4, 31 and 9 give offsets 0, 4
// and 35.
void TVnlDataFile1::ComputeColumnOffsets() {
  ColumnOffsets.assign(Columns.size(), 0);
  int32_t offset = 0;
  for (size_t i = 0; i < Columns.size(); ++i) {
    ColumnOffsets[i] = offset;
    offset += Columns[i].ByteSize();
  }
}
