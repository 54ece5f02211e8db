// The table file: one file per stored table ("<table>.dat") holding its
// structure in a header and its fixed-size records behind it.
//
// TVnlDataFile declares the operations on a table file and keeps what every
// implementation shares (the cipher, the password, the checks, the index
// names); TVnlDataFile1 (VnlDataFile1.h) implements them for the five format
// levels. Operations that report by result return 0 or a record number, or
// the negated engine code after reporting the error through the error
// callback.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class TqxFileSystem;
class TVnlEncryption;
class TVnlNamedDefs;
class TVnlServices;

// Called with the services, an engine error code and the text of the
// message's argument; it records the error.
using TVnlErrorCallback = std::function<void(TVnlServices*, int16_t, const std::string&)>;

// Cipher kinds of a table.
enum : uint8_t {
  vckNone = 1,      // no cipher
  vckPassword = 2,  // no cipher; the password is stored with the table
  vckClassic = 3,   // the fast cipher keyed by the numeric part of the password
  vckFast = 4,      // the fast cipher keyed by the whole password
  vckBlowfish = 5,
  vckRijndael = 6,
};

// Column flags as table files store them.
enum : uint32_t {
  dcfDefault = 0x01,       // the column has a default text
  dcfRange = 0x02,         // the column has a range (minimum;maximum)
  dcfNullFlag = 0x08,      // the field holds a null-flag byte
  dcfAllowsNull = 0x20,    // NULL is allowed
  dcfUnindexedLink = 0x40, // Link and RecordId: the old form's bit 0x08 on these types
  dcfCurrentForm = 0x80,   // set in every level-4 column entry
};

// One column of a table file.
struct TColumnDefinition {
  uint8_t X = 0;                // layout column
  uint8_t Y = 0;                // layout line
  std::string Name;             // at most 40 characters
  std::string LinkTable;        // Link and Relation: the target table, at most 40 characters
  int16_t SizeMinus1 = 0;       // bytes in the record minus 1 (-1 for Relation)
  int16_t Parameter = 0;
  uint8_t Type = 0;
  uint32_t Flags = 0;
  std::u16string DefaultText;
  std::string FormatText;       // level 5: String, WideString, Memo, WideMemo
  // Carried unchanged from old Link and Relation records; 0 for new columns.
  int16_t LinkAttribute1 = 0;
  int16_t LinkAttribute2 = 0;
  uint8_t LinkAttribute3 = 0;
  int16_t LinkAttribute4 = 0;
  std::u16string EnumValues;    // values separated by line feeds

  int32_t ByteSize() const { return SizeMinus1 + 1; }
};

// A CHECK constraint as the table file keeps it.
struct TConstraint {
  std::string Name;
  std::u16string Condition;
  std::u16string SecondText;  // level 5 only; carried unchanged
};

// The range of a column with dcfRange.
struct TRangeEntry {
  int16_t Column = 0;  // from 1
  double Minimum = 0;
  double Maximum = 0;
};

// The short key description of the record-id column: 10 entries of 5 bytes
// (u16 column number, u16 field length, u8 column type).
constexpr int VnlIndicationKeySize = 50;
// Size of a full key description.
constexpr int VnlKeyDescriptionSize = 1280;
// The record count stays below this.
constexpr int32_t VnlMaxTableRecords = 2147483647;

class TVnlDataFile {
public:
  TVnlDataFile(TVnlErrorCallback ErrorCallback, TVnlServices* Services);
  virtual ~TVnlDataFile();
  TVnlDataFile(const TVnlDataFile&) = delete;
  TVnlDataFile& operator=(const TVnlDataFile&) = delete;

  virtual TqxFileSystem* FileSystem() const = 0;
  virtual bool IsOpen() const = 0;
  virtual int64_t DataEnd() const = 0;
  virtual int32_t ColumnCount() const = 0;
  virtual int32_t RecordCount() const = 0;
  // The record-id field of a record buffer: 4, or -1 (Id the smallest
  // 32-bit integer) without a record-id column.
  virtual int32_t GetRecordId(const void* Buffer, int32_t& Id) const = 0;
  virtual int32_t SetRecordId(void* Buffer, int32_t Id) = 0;
  // Raises EVnlEngine on failure. The candidate-key and foreign-key lists
  // (either may be null) receive the table's keys.
  virtual int32_t Open(bool ReadOnly, bool Exclusive, TVnlNamedDefs* CandidateKeys, TVnlNamedDefs* ForeignKeys) = 0;
  virtual int32_t Create(const TVnlNamedDefs* CandidateKeys, const TVnlNamedDefs* ForeignKeys) = 0;
  virtual int32_t Close() = 0;
  virtual int32_t DeleteAllRecords() = 0;
  virtual int32_t Flush() = 0;
  virtual void DiscardCache() = 0;
  virtual int32_t Reload() = 0;
  virtual bool HasCapacity() const = 0;
  virtual bool IsValidName(const std::string& Name) const = 0;
  virtual int32_t AddColumnDef(const std::string& Name, int16_t Type, int32_t Size, uint32_t Flags,
                               const std::string& TargetOrValues, const std::u16string& DefaultOrRange) = 0;
  // KeyDesc holds VnlKeyDescriptionSize bytes.
  virtual void GetIndicationKey(uint8_t* KeyDesc) const = 0;
  virtual void SetIndicationKey(const uint8_t* KeyDesc) = 0;
  virtual int32_t AddConstraint(const std::string& Name, const std::u16string& Condition);
  virtual int32_t FirstRecNo() const = 0;
  virtual int32_t NextRecNo(int32_t RecNo) const = 0;
  virtual int32_t PriorRecNo(int32_t RecNo) const = 0;
  virtual int32_t LastRecNo() const = 0;
  virtual int32_t ReadRecord(int32_t RecNo, void* Buffer) = 0;
  virtual int32_t WriteRecord(int32_t RecNo, void* Buffer) = 0;
  virtual int32_t AppendRecord(void* Buffer) = 0;
  virtual int32_t RemoveLastRecord() = 0;
  virtual void ReleaseStorage() = 0;
  virtual int32_t ReadIdCounter() = 0;
  virtual int32_t WriteIdCounter(int32_t Value) = 0;
  virtual void SetIdCounter(int32_t Value) = 0;
  virtual int32_t ReadIndexNames() = 0;
  virtual int32_t WriteIndexNames() = 0;
  // Removes entry Index (from 1) of the in-memory list.
  virtual void DeleteIndexName(int32_t Index);

  // Record ids; the counter holds the next id to hand out.
  int32_t AssignRecordId(void* Buffer);
  int32_t AdoptRecordId(void* Buffer);
  int32_t ReleaseRecordId(int32_t Id);

  // Chooses the cipher from the descrambled password field (levels 1 to 4)
  // or from the cipher kind (level 5); false when the password does not fit.
  bool SelectCipher(const std::string& Field);
  bool CreateCipher();

  TVnlErrorCallback ErrorCallback;
  TVnlServices* Services;
  std::unique_ptr<TVnlEncryption> Cipher;  // never null once a cipher was selected
  std::u16string Password;
  std::string PasswordPart;                // kinds 2 and 3
  std::vector<TConstraint> Checks;
  uint8_t CipherKind = vckNone;
  int16_t Level = 5;
  int32_t MaxRecordCount = 10000000;
  uint16_t RecordSize = 0;
  std::vector<std::string> IndexNames;
  std::string LanguageDriverName;
  bool HasRecordIdColumn = false;
  bool HasMemoColumn = false;
  bool HasBlobColumn = false;

protected:
  // Reports Code with Text through the error callback; returns -Code.
  int32_t ReportError(int16_t Code, const std::string& Text);
};
