// The table file of levels 1 to 5 on a paged client storage.
//
// The header is decoded at Open and written at Create (VnlDataFileHeader.cpp);
// afterwards only the record count, the record-id counter and the index-name
// area change in place. Records of RecordSize bytes follow the header without
// gaps; record n starts at DataStart + (n - 1) * RecordSize and passes
// through the table cipher as one unit.
//
// Everything read from a header is checked: a damaged header raises
// EVnlEngine 134 (or 124 for an old memo definition, 38 when the password
// does not fit, 2 when the file ends early), never anything worse.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/storage/VnlDataFile.h"

class TVnlClientStorage;
class TVnlStoragePageSite;
class TDataFileReader;

class TVnlDataFile1 : public TVnlDataFile {
public:
  // The storage's FileName names the table file; its page size is set at
  // Create.
  TVnlDataFile1(std::unique_ptr<TVnlClientStorage> Storage, TVnlErrorCallback ErrorCallback, TVnlServices* Services);
  ~TVnlDataFile1() override;

  TqxFileSystem* FileSystem() const override;
  bool IsOpen() const override;
  int64_t DataEnd() const override { return DataStart + static_cast<int64_t>(FRecordCount) * RecordSize; }
  int32_t ColumnCount() const override { return StoredColumnCount; }
  int32_t RecordCount() const override { return FRecordCount; }
  int32_t GetRecordId(const void* Buffer, int32_t& Id) const override;
  int32_t SetRecordId(void* Buffer, int32_t Id) override;
  int32_t Open(bool ReadOnly, bool Exclusive, TVnlNamedDefs* CandidateKeys, TVnlNamedDefs* ForeignKeys) override;
  int32_t Create(const TVnlNamedDefs* CandidateKeys, const TVnlNamedDefs* ForeignKeys) override;
  int32_t Close() override;
  int32_t DeleteAllRecords() override;
  int32_t Flush() override;
  void DiscardCache() override;
  int32_t Reload() override;
  bool HasCapacity() const override { return FRecordCount < VnlMaxTableRecords; }
  bool IsValidName(const std::string& Name) const override;
  int32_t AddColumnDef(const std::string& Name, int16_t Type, int32_t Size, uint32_t Flags,
                       const std::string& TargetOrValues, const std::u16string& DefaultOrRange) override;
  void GetIndicationKey(uint8_t* KeyDesc) const override;
  void SetIndicationKey(const uint8_t* KeyDesc) override;
  int32_t FirstRecNo() const override { return FRecordCount > 0 ? 1 : -19; }
  int32_t NextRecNo(int32_t RecNo) const override { return RecNo >= 0 && RecNo < FRecordCount ? RecNo + 1 : -19; }
  // Behind the end (the last record was just removed) the step back lands on
  // the last record.
  int32_t PriorRecNo(int32_t RecNo) const override {
    return RecNo >= 2 && FRecordCount > 0 ? std::min(RecNo - 1, FRecordCount) : -19;
  }
  int32_t LastRecNo() const override { return FRecordCount > 0 ? FRecordCount : -19; }
  int32_t ReadRecord(int32_t RecNo, void* Buffer) override;
  int32_t WriteRecord(int32_t RecNo, void* Buffer) override;
  int32_t AppendRecord(void* Buffer) override;
  int32_t RemoveLastRecord() override;
  void ReleaseStorage() override;
  int32_t ReadIdCounter() override;
  int32_t WriteIdCounter(int32_t Value) override;
  void SetIdCounter(int32_t Value) override { IdCounter = Value; }
  int32_t ReadIndexNames() override;
  int32_t WriteIndexNames() override;

  // Column Number (from 1).
  const TColumnDefinition& Column(int Number) const { return Columns[static_cast<size_t>(Number - 1)]; }
  int32_t ColumnOffset(int Number) const { return ColumnOffsets[static_cast<size_t>(Number - 1)]; }
  const std::vector<TRangeEntry>& Ranges() const { return FRanges; }
  const uint8_t* IndicationKey() const { return FIndicationKey; }
  // The record-count position of the level's header.
  int64_t RecordCountOffset() const;
  // The index-name area: its position and size for the level.
  int64_t IndexAreaOffset() const;
  int32_t IndexAreaSize() const;
  int32_t IndexAreaCapacity() const;

  // Old 4-bit column flags to the current form and back.
  static uint32_t UpgradeColumnFlags(uint32_t Flags, uint8_t Type, int16_t Level);
  static uint32_t DowngradeColumnFlags(uint32_t Flags);
  // Whether a type may hold NULL at a level, and whether it then keeps a
  // null-flag byte in the record.
  static bool TypeMayBeNull(uint8_t Type, int16_t Level);
  static bool TypeKeepsNullFlag(uint8_t Type, int16_t Level);

  std::unique_ptr<TVnlClientStorage> Storage;
  TVnlStoragePageSite* Site = nullptr;  // owned by the storage
  int64_t DataStart = 0;
  uint16_t RecordIdColumn = 0;
  uint16_t StoredColumnCount = 0;
  int32_t IdCounter = 0;
  std::vector<TColumnDefinition> Columns;

private:
  friend class TDataFileReader;

  void ReadHeader(TVnlNamedDefs* CandidateKeys, TVnlNamedDefs* ForeignKeys);
  void ReadHeaderLevel5(TVnlNamedDefs* CandidateKeys, TVnlNamedDefs* ForeignKeys);
  void WriteHeader(const TVnlNamedDefs* CandidateKeys, const TVnlNamedDefs* ForeignKeys);
  void WriteHeaderLevel5(const TVnlNamedDefs* CandidateKeys, const TVnlNamedDefs* ForeignKeys);
  bool VerifyFirstRecord();
  void MakeUniqueColumnName(const std::string& Base, int Column);
  // Checks every column against the record size and its type, sets the
  // table flags, makes names unique and computes the offsets.
  void FinishColumns();
  void ComputeColumnOffsets();
  // Raises 2 when the header reaches beyond the end of the file.
  void CheckHeaderInFile();
  // Takes the record count of the header, cut to what the file holds.
  void SetCountFromHeader(uint32_t Stored);
  // The bytes the storage holds: its pages, or the file's size when that is
  // smaller and no unwritten pages are cached.
  int64_t StorageBytes() const;
  // The table name as links to the table itself name it.
  std::string OwnTableName() const;
  std::string FileNameAnsi() const;
  // The String[N] at Offset of Buffer (N + 1 bytes); a length above N counts as N.
  static std::string ShortAt(const uint8_t* Buffer, int32_t Offset, int N);

  // Byte transfers through the page cache; both raise EVnlPageManager.
  void ReadAt(int64_t Position, void* Buffer, int32_t Count);
  void WriteAt(int64_t Position, const void* Buffer, int32_t Count);
  int32_t StoreCount();
  // Closes the storage; a writable one is flushed first unless Discard.
  void CloseStorage(bool Discard = false);

  int32_t FRecordCount = 0;
  int64_t FStoredCount = 0;  // the record count as the header holds it
  std::vector<TRangeEntry> FRanges;
  uint8_t FIndicationKey[VnlIndicationKeySize] = {};
  std::vector<int32_t> ColumnOffsets;
  bool FReadOnly = false;
};
