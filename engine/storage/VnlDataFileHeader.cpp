// The header of TVnlDataFile1: reading and writing the sections of levels 1
// to 4 and the prefix and structure block of level 5.
#include <algorithm>
#include <cstring>
#include <random>

#include "engine/storage/QxFileSystem.h"
#include "engine/storage/QxMemory.h"
#include "engine/storage/QxText.h"
#include "engine/storage/VnlClientStorage.h"
#include "engine/storage/VnlCodePage.h"
#include "engine/storage/VnlCollation.h"
#include "engine/storage/VnlColumnType.h"
#include "engine/storage/VnlDataFile1.h"
#include "engine/storage/VnlEncryption.h"
#include "engine/storage/VnlError.h"
#include "engine/storage/VnlNamedDef.h"
#include "engine/storage/VnlPageManager.h"
#include "platform/base/AnsiText.h"
#include "platform/base/CommaText.h"
#include "platform/base/Exception.h"

namespace {

// Written first at every level from 2 and at level 5. ReadHeaderLevel5 starts reading at byte 6,
// right after these 4 bytes and the 2-byte level.
constexpr uint8_t kMagic[4] = {0x64, 0xAA, 0x57, 0xFF};
// Equals the size of the level-5 prefix up to the block length: 4 + 2 + 1 + 4 + 4 + 4 + 4 + 4502 =
// 4525 bytes. The 4-byte length then ends the prefix at kLevel5BlockOffset.
constexpr int64_t kLevel5BlockLengthOffset = 4525;
constexpr int64_t kLevel5BlockOffset = 4529;
// A structure block beyond this is no header this engine wrote.
constexpr uint32_t kMaxStructureBlock = 64u << 20;

// Builds a header in memory, field by field, little-endian.
class TByteWriter {
public:
  // Every wider value is built from this call, low byte first. U32(0x12345678), for example,
  // appends 78 56 34 12.
  void U8(uint32_t v) { Bytes.push_back(static_cast<uint8_t>(v)); }
  void U16(uint32_t v) {
    U8(v & 0xFF);
    U8((v >> 8) & 0xFF);
  }
  void U32(uint32_t v) {
    U16(v & 0xFFFF);
    U16(v >> 16);
  }
  void F64(double v) {
    uint8_t b[8];
    TqxMemory::WriteDouble(b, 0, v);
    Raw(b, 8);
  }
  void Real48(double v) {
    uint8_t b[6];
    TqxMemory::WriteReal48(b, 0, v);
    Raw(b, 6);
  }
  void Raw(const void* p, size_t n) {
    const auto* b = static_cast<const uint8_t*>(p);
    Bytes.insert(Bytes.end(), b, b + n);
  }
  // Also used to reserve space that is filled later, such as the index-name area and the padding
  // of the level-5 block.
  void Zeros(size_t n) { Bytes.insert(Bytes.end(), n, 0); }
  // String[n]: length byte, at most n characters, zero-filled to n + 1 bytes.
  void Short(const std::string& s, int n) {
    // Longer text is cut to n characters. The field always takes n + 1 bytes, so the fixed layout
    // of the sections that follow is kept.
    const size_t len = std::min(s.size(), static_cast<size_t>(n));
    U8(static_cast<uint32_t>(len));
    Raw(s.data(), len);
    Zeros(static_cast<size_t>(n) - len);
  }
  // Counted ANSI and wide strings (u16 count).
  void Ansi(const std::string& s) {
    // Text longer than 65535 bytes is cut silently, because the count is 16 bits wide.
    const size_t len = std::min<size_t>(s.size(), 65535);
    U16(static_cast<uint32_t>(len));
    Raw(s.data(), len);
  }
  void Wide(const std::u16string& s) {
    // Unlike Ansi, wide text is never cut. Too long a text aborts the header build with error 3.
    if (s.size() > 65535) VnlRaiseError(3, u"Internal file creation error");
    U16(static_cast<uint32_t>(s.size()));
    for (char16_t c : s) U16(c);
  }
  size_t Size() const { return Bytes.size(); }
  std::vector<uint8_t> Bytes;
};

// VnlAnsiToOemShort works in place on the copy, so the caller's string is left as it was. Only
// level 1 uses this conversion.
std::string ToOem(std::string s) {
  VnlAnsiToOemShort(s);
  return s;
}
std::string FromOem(std::string s) {
  VnlOemToAnsiShort(s);
  return s;
}

bool IsLinkType(uint8_t t) { return t == ctLink || t == ctRelation; }

// A foreign key's column list as the header keeps it: the names without
// their leading "$" as a comma text. The reader splits it as a comma text, so
// a name holding a blank, a comma or a quote goes between quotes; a list of
// plain names is just the names joined by ",".
std::u16string StoredColumnList(const std::vector<std::string>& Names) {
  std::vector<std::string> plain;
  plain.reserve(Names.size());
  // A name of just "$" becomes an empty name. Names without the prefix pass through unchanged.
  for (const auto& n : Names) plain.push_back(!n.empty() && n[0] == '$' ? n.substr(1) : n);
  return AnsiToWide(CommaTextJoin(plain));
}

// 40 random lower-case letters.
std::u16string RandomLetters() {
  std::random_device seed;
  // Seeded afresh on each call, so every header gets a different check block. Only the positions
  // that are overwritten afterwards carry meaning.
  std::mt19937 gen(seed());
  std::uniform_int_distribution<int> letter('a', 'z');
  std::u16string s(40, u'a');
  for (auto& c : s) c = static_cast<char16_t>(letter(gen));
  return s;
}

void UnitsToBytes(const std::u16string& s, uint8_t* b) {
  // Writes each 16-bit unit as a little-endian word at byte 2 * i. The caller's buffer must hold 2
  // * s.size() bytes; both callers use 40 units and 80 bytes.
  for (size_t i = 0; i < s.size(); ++i) TqxMemory::WriteWord(b, static_cast<int32_t>(2 * i), s[i]);
}

// Smallest value size (null-flag byte excluded) that the field codec needs
// for a type, so that no field reaches beyond its record.
int32_t MinValueBytes(uint8_t Type) {
  // Checked by FinishColumns against each column's size minus its null-flag byte. A smaller column
  // raises 134.
  switch (Type) {
    case ctSmallInt:
    case ctTime:
    case ctWideString:
      return 2;
    case ctFloat:
      return 6;
    case ctDate:
    case ctMemo:
    case ctRecordId:
    case ctLink:
    case ctBlob:
    case ctLongInt:
    case ctWideMemo:
      return 4;
    case ctTimeStamp:
    case ctHugeInt:
      return 8;
    case ctGuid:
      return 16;
    case ctRelation:
      // A relation column holds no bytes in the record.
      return 0;
    default:
      return 1;
  }
}

// Declared length of a String or WideString column from its byte size.
int32_t DeclaredLength(const TColumnDefinition& c) {
  // The null-flag byte is not part of the value. For example, a String of ByteSize 21 without the
  // flag gives 20, and one of 300 bytes gives 298. A WideString of 42 bytes gives (42 - 2) / 2 =
  // 20.
  int32_t v = c.ByteSize() - ((c.Flags & dcfNullFlag) ? 1 : 0);
  if (c.Type == ctWideString) return std::max(0, (v - 2) / 2);
  return std::max(0, v > 256 ? v - 2 : v - 1);
}

}  // namespace

// Reads header fields at a running position, either from the table file or
// from a structure block in memory. Reading past the end of the file raises
// 2, past the end of a block 134.
class TDataFileReader {
public:
  // File mode reads through the page cache of the table's own storage. A failed read is reported
  // as error 2, meaning the file ends early.
  TDataFileReader(TVnlDataFile1& File, int64_t Position) : Pos(Position), FFile(&File) {}
  // Block mode reads a level-5 structure block after it is deciphered. The block must outlive the
  // reader, because only a pointer to it is kept.
  TDataFileReader(const std::vector<uint8_t>& Data, std::u16string Name) : FData(&Data), FName(std::move(Name)) {}

  void Bytes(void* Dest, int32_t Count) {
    if (FFile) {
      try {
        FFile->ReadAt(Pos, Dest, Count);
      } catch (const EVnlPageManager&) {
        VnlRaiseError(2, FFile->Storage->FileName);
      }
    } else {
      // Checked before copying, so a damaged count inside the block can never read past the
      // vector.
      if (Pos < 0 || Pos + Count > static_cast<int64_t>(FData->size())) VnlRaiseError(134, FName);
      std::memcpy(Dest, FData->data() + Pos, static_cast<size_t>(Count));
    }
    // The position advances only after a successful read. Every field reader below relies on this
    // running position.
    Pos += Count;
  }
  uint8_t U8() {
    uint8_t b;
    Bytes(&b, 1);
    return b;
  }
  uint16_t U16() {
    uint8_t b[2];
    Bytes(b, 2);
    return TqxMemory::ReadWord(b, 0);
  }
  uint32_t U32() {
    uint8_t b[4];
    Bytes(b, 4);
    return static_cast<uint32_t>(TqxMemory::ReadInteger(b, 0));
  }
  double F64() {
    uint8_t b[8];
    Bytes(b, 8);
    return TqxMemory::ReadDouble(b, 0);
  }
  double Real48() {
    uint8_t b[6];
    Bytes(b, 6);
    return TqxMemory::ReadReal48(b, 0);
  }
  void Skip(int64_t Count) {
    // In file mode, skipping past the end is not checked here. It surfaces at the next read or in
    // CheckHeaderInFile.
    if (!FFile && Pos + Count > static_cast<int64_t>(FData->size())) VnlRaiseError(134, FName);
    Pos += Count;
  }
  // String[n]; a length above n counts as n.
  std::string Short(int N) {
    // Always consumes N + 1 bytes, whatever the length byte says. The length is then cut to N, so
    // a damaged length byte cannot reach into the next field.
    std::string b(static_cast<size_t>(N) + 1, '\0');
    Bytes(b.data(), N + 1);
    const size_t len = std::min<size_t>(static_cast<uint8_t>(b[0]), static_cast<size_t>(N));
    return b.substr(1, len);
  }
  std::string Ansi() {
    std::string s(U16(), '\0');
    if (!s.empty()) Bytes(s.data(), static_cast<int32_t>(s.size()));
    return s;
  }
  std::u16string Wide() {
    const uint16_t n = U16();
    // At most 65535 units, because the count is 16 bits. An empty string reads no bytes after its
    // count.
    std::vector<uint8_t> b(2u * n);
    if (n) Bytes(b.data(), 2 * n);
    std::u16string s(n, u'\0');
    for (size_t i = 0; i < n; ++i) s[i] = TqxMemory::ReadWord(b.data(), static_cast<int32_t>(2 * i));
    return s;
  }

  int64_t Pos = 0;

private:
  TVnlDataFile1* FFile = nullptr;
  const std::vector<uint8_t>* FData = nullptr;
  std::u16string FName;
};

// ---------------------------------------------------------------------------
// Levels 1 to 4

void TVnlDataFile1::ReadHeader(TVnlNamedDefs* CandidateKeys, TVnlNamedDefs* ForeignKeys) {
  const std::u16string name = Storage->FileName;
  // Reads from the position DataStart holds on entry. At level 1 this is the first byte of the
  // file; at levels 2 to 4 it is after the magic and the level.
  TDataFileReader r(*this, DataStart);
  // Only levels 3 and 4 carry the String[3] field before the record count.
  LanguageDriverName = Level >= 3 ? r.Short(3) : std::string();
  const uint32_t storedCount = r.U32();
  RecordSize = r.U16();
  // The top bit of the column count is masked off before the range check.
  const uint16_t headerColumns = r.U16() & 0x7FFF;
  // Only level 4 stores a maximum record count. The value is read as signed, so a stored value
  // above 2^31 fails the check below.
  const int64_t maxCount = Level == 4 ? static_cast<int32_t>(r.U32()) : 10000000;
  if (headerColumns == 0 || headerColumns > 1000 || RecordSize == 0 || RecordSize > 32767 || maxCount < 1)
    VnlRaiseError(134, name);
  MaxRecordCount = static_cast<int32_t>(maxCount);

  // The index-name area lies after the fixed fields. The reader jumps past it instead of reading
  // it field by field.
  const int32_t indexResult = ReadIndexNames();
  if (indexResult < 0) VnlRaiseError(static_cast<int16_t>(-indexResult), name);
  r.Pos = IndexAreaOffset() + IndexAreaSize();

  Columns.clear();
  const std::string ownName = OwnTableName();
  for (int i = 0; i < headerColumns; ++i) {
    TColumnDefinition d;
    uint32_t flags = 0;
    bool oldFlags = true;
    if (Level <= 3) {
      uint8_t b[54];
      // A level-3 column entry takes 54 bytes, and levels 1 and 2 take 46. Byte 0 is X, byte 1 is
      // Y, and the text starts at byte 2.
      const int size = Level == 3 ? 54 : 46;
      r.Bytes(b, size);
      d.X = b[0];
      d.Y = b[1];
      int16_t param;
      if (Level == 3) {
        d.SizeMinus1 = static_cast<int16_t>(TqxMemory::ReadWord(b, 43));
        param = static_cast<int16_t>(TqxMemory::ReadWord(b, 45));
        d.Type = b[47];
        flags = b[48];
      } else {
        // Levels 1 and 2 pack the type into the low nibble and the old 4-bit flags into the high
        // nibble of byte 45.
        d.SizeMinus1 = b[43];
        param = b[44];
        d.Type = b[45] & 0x0F;
        flags = b[45] >> 4;
      }
      if (d.Type > VnlMaxColumnType) VnlRaiseError(134, name);
      const bool link = IsLinkType(d.Type);
      // For links before level 3 the text is a String[35] in bytes 2..37. This leaves bytes 38..42
      // for the four link attributes; otherwise a String[40] fills bytes 2..42.
      std::string text = ShortAt(b, 2, link && Level < 3 ? 35 : 40);
      if (Level == 1) text = FromOem(text);
      // Link text holds the column name followed by the target table in parentheses. For example,
      // "Owner(Customers)" gives Name "Owner" and LinkTable "Customers". Trailing underscores are
      // dropped from the name.
      if (link) {
        size_t n = 0;
        while (n < text.size() && (VnlIsIdentChar(text[n]) || text[n] == '_' || text[n] == '.')) ++n;
        d.Name = text.substr(0, n);
        while (!d.Name.empty() && d.Name.back() == '_') d.Name.pop_back();
        const size_t open = text.find('(');
        if (open != std::string::npos) {
          const size_t close = text.find(')', open + 1);
          // Without a closing parenthesis, the rest of the text becomes the target table.
          d.LinkTable = text.substr(open + 1, close == std::string::npos ? std::string::npos : close - open - 1);
        }
        if (Level < 3) {
          d.LinkAttribute1 = b[38];
          d.LinkAttribute2 = b[39];
          d.LinkAttribute3 = b[40];
          d.LinkAttribute4 = static_cast<int16_t>(TqxMemory::ReadWord(b, 41));
        }
      } else {
        d.Name = text;
      }
      // Relation columns occupy no record bytes. WriteHeader stores 0 here, and the reader
      // restores -1.
      if (d.Type == ctRelation) d.SizeMinus1 = -1;
      // The stored time parameter is ignored at these levels; the size decides the precision. A
      // field of more than 3 bytes gets 3, any other gets 2.
      if (d.Type == ctTime)
        param = d.SizeMinus1 > 2 ? 3 : 2;
      else if (d.Type == ctFloat)
        param &= 0x0F;
      d.Parameter = param;
    } else {
      d.Name = r.Ansi().substr(0, 40);
      d.SizeMinus1 = static_cast<int16_t>(r.U16());
      d.Type = r.U8();
      flags = r.U32();
      // Level 4 flags with dcfCurrentForm set are already in the current form and are taken as
      // stored, minus that marker bit.
      oldFlags = (flags & dcfCurrentForm) == 0;
      if (d.Type > VnlMaxColumnType) VnlRaiseError(134, name);
      if (IsLinkType(d.Type)) d.LinkTable = r.Ansi().substr(0, 40);
      if (d.Type == ctFloat || d.Type == ctEnum || d.Type == ctTime) {
        d.Parameter = static_cast<int16_t>(r.U16());
      } else if (d.Type == ctString || d.Type == ctWideString) {
        // Flags are set early because DeclaredLength needs the null-flag bit to compute the
        // parameter.
        d.Flags = flags;
        d.Parameter = static_cast<int16_t>(std::min(DeclaredLength(d), 40));
      } else {
        // Types without a stored parameter get a fixed value: 1 for links, 0 for relations, 10 for
        // record ids and 2 for the rest.
        d.Parameter = d.Type == ctLink ? 1 : d.Type == ctRelation ? 0 : d.Type == ctRecordId ? 10 : 2;
      }
    }
    d.Flags = oldFlags ? UpgradeColumnFlags(flags, d.Type, Level) : (flags & ~dcfCurrentForm);
    // Memo columns must be exactly 4 bytes. Any other size raises 124.
    if (d.Type == ctMemo && d.SizeMinus1 != 3) VnlRaiseError(124, name);
    // A link target of "@" stands for the table itself.
    if (IsLinkType(d.Type) && d.LinkTable == "@") d.LinkTable = ownName.substr(0, 40);
    // These two types are read, so the position moves past their entry, but they are not kept. The
    // header's column count can then exceed Columns.size().
    if (d.Type == ctDirect || d.Type == ctHLine) continue;
    // The number is the count of columns kept so far plus 2. For example, an empty name after
    // three kept columns becomes "Column5".
    if (d.Name.empty()) d.Name = "Column" + std::to_string(Columns.size() + 2);
    Columns.push_back(std::move(d));
  }
  if (Columns.empty()) VnlRaiseError(134, name);

  // Read for every level. It chooses the cipher at the end, once the remaining header has been
  // read.
  const std::string field = VnlReverseNot(r.Short(10));
  std::u16string checkBlock;
  if (Level == 4) checkBlock = r.Wide();

  // Sizes and record layout are validated before the variable sections are read. It also sets
  // HasRecordIdColumn, which decides the final section below.
  FinishColumns();

  // Enum value lists.
  for (auto& c : Columns) {
    if (c.Type != ctEnum) continue;
    std::string values;
    // The value count is the low nibble of the parameter, so at most 15 values. Each value takes a
    // fixed 21 bytes.
    for (int k = 0; k < (c.Parameter & 0x0F); ++k) {
      std::string v = r.Short(20);
      if (Level == 1) v = FromOem(v);
      if (k > 0) values += '\n';
      values += v;
    }
    c.EnumValues = AnsiToWide(values);
  }
  // Default texts.
  if (Level < 4) {
    for (auto& c : Columns) {
      if (!(c.Flags & dcfDefault)) continue;
      // Before level 4, each column flagged dcfDefault has a String[255] in column order, whether
      // or not the text is empty.
      std::string v = r.Short(255);
      if (Level == 1) v = FromOem(v);
      c.DefaultText = AnsiToWide(v);
    }
  } else {
    const uint16_t n = r.U16();
    for (int k = 0; k < n; ++k) {
      const uint16_t number = r.U16();
      std::u16string text = r.Wide();
      // Column numbers are from 1 and refer to the kept columns. A number outside
      // 1..Columns.size() raises 134.
      if (number < 1 || number > Columns.size()) VnlRaiseError(134, name);
      // One leading "@" is dropped from a default text. The same rule applies to check conditions
      // below.
      if (!text.empty() && text[0] == u'@') text.erase(0, 1);
      Columns[number - 1u].DefaultText = text;
    }
  }
  // Ranges.
  FRanges.clear();
  // Each range-flagged column has one pair, in column order. Level 1 stores Real48 values (6
  // bytes) and later levels store doubles (8 bytes).
  for (size_t k = 0; k < Columns.size(); ++k) {
    if (!(Columns[k].Flags & dcfRange)) continue;
    TRangeEntry e;
    e.Column = static_cast<int16_t>(k + 1);
    e.Minimum = Level == 1 ? r.Real48() : r.F64();
    e.Maximum = Level == 1 ? r.Real48() : r.F64();
    FRanges.push_back(e);
  }
  Checks.clear();
  if (Level == 4) {
    if (CandidateKeys) CandidateKeys->Clear();
    uint16_t n = r.U16();
    for (int k = 0; k < n; ++k) {
      const bool primary = r.U8() == 1;
      std::string keyName = r.Ansi();
      std::string columns = r.Ansi();
      // The key is built only when the caller passes a list. The section is read either way, so
      // the position stays right for what follows.
      if (CandidateKeys) CandidateKeys->Add(new TVnlCandidateKeyDef(keyName, primary, columns));
    }
    n = r.U16();
    for (int k = 0; k < n; ++k) {
      TConstraint c;
      c.Name = r.Ansi();
      c.Condition = r.Wide();
      if (!c.Condition.empty() && c.Condition[0] == u'@') c.Condition.erase(0, 1);
      Checks.push_back(std::move(c));
    }
    n = r.U16();
    for (int k = 0; k < n; ++k) {
      std::string keyName = r.Ansi();
      std::string parent = r.Ansi();
      std::u16string parentColumns = r.Wide();
      std::u16string childColumns = r.Wide();
      // One byte before the two action bytes is read and not used.
      r.U8();
      const uint8_t update = r.U8();
      const uint8_t del = r.U8();
      if (ForeignKeys)
        ForeignKeys->Add(
            TVnlForeignKeyConstraintDef::CreateW(keyName, childColumns, parent, parentColumns, update, del).release());
    }
  }
  std::memset(FIndicationKey, 0, sizeof FIndicationKey);
  IdCounter = 0;
  // The indication key and the record-id counter are stored only when a record-id column exists.
  // Otherwise both stay zero.
  if (HasRecordIdColumn) {
    r.Bytes(FIndicationKey, VnlIndicationKeySize);
    IdCounter = static_cast<int32_t>(r.U32());
  }
  // The header ends where the last field was read. Records start right there.
  DataStart = r.Pos;
  CheckHeaderInFile();

  SetCountFromHeader(storedCount);

  // Each name is compared case by case only with the names before it, so the first of a pair keeps
  // its name. At most one rename is made per column.
  for (size_t k = 1; k < Columns.size(); ++k)
    for (size_t j = 0; j < k; ++j)
      if (VnlCompareTextShort(Columns[j].Name, Columns[k].Name) == 0) {
        MakeUniqueColumnName(Columns[k].Name, static_cast<int>(k + 1));
        break;
      }
  ComputeColumnOffsets();

  // The cipher has to be chosen before VerifyFirstRecord, because it reads record 1 through the
  // cipher.
  bool ok = SelectCipher(field);
  if (ok && Level == 4) {
    // A level-4 check block must have exactly 40 units, or 80 bytes.
    if (checkBlock.size() != 40) {
      ok = false;
    } else {
      uint8_t b[80];
      UnitsToBytes(checkBlock, b);
      if (Cipher) Cipher->Decrypt(b, 80);
      // Bytes 14 and 62 are units 7 and 31, where WriteHeader put the record size and the column
      // count. The count compared is the header's own, which includes skipped columns.
      ok = TqxMemory::ReadWord(b, 14) == RecordSize && TqxMemory::ReadWord(b, 62) == headerColumns;
    }
  }
  if (ok) ok = VerifyFirstRecord();
  if (!ok) {
    // Offsets are dropped before raising 38, so no layout remains from a table whose password did
    // not fit.
    ColumnOffsets.clear();
    VnlRaiseError(38, name);
  }
}

void TVnlDataFile1::SetCountFromHeader(uint32_t Stored) {
  // A count beyond what the file holds is repaired; Open writes the repaired
  // count back once the header has passed every test, and only when the file
  // is open for writing.
  FStoredCount = Stored;
  // For example, with DataStart 1000, RecordSize 100, 1550 bytes held and a stored count of 8,
  // fits is 5, FRecordCount becomes 5 and FStoredCount stays 8. A DataStart beyond the end gives
  // 0.
  const int64_t fits = std::max<int64_t>(0, (StorageBytes() - DataStart) / RecordSize);
  FRecordCount = static_cast<int32_t>(std::min<int64_t>(Stored, fits));
}

int64_t TVnlDataFile1::StorageBytes() const {
  // The storage counts whole pages; a file cut inside its last page would
  // pass for one that holds zeros up to the page end, and records that were
  // never written would read as zeros (and, deciphered, as a wrong password).
  // While no user of the storage holds unwritten pages, the file's own size
  // is what it holds.
  const int64_t pages = Storage->SizeInBytes();
  TVnlStorage* s = Storage->Storage();
  // With unwritten pages cached, the file size lags behind the pages, so the page total is used.
  if (s == nullptr || s->DirtyHead != nullptr) return pages;
  try {
    const int64_t bytes = Storage->FileSystem->FileSize(s->Handle);
    // A negative size or a failing size query falls back to the page total.
    return bytes >= 0 ? std::min(pages, bytes) : pages;
  } catch (const Exception&) {
    return pages;
  }
}

void TVnlDataFile1::CheckHeaderInFile() {
  // Pages read past the end of the file come back as zeros, so a cut file
  // would otherwise pass for a header full of empty fields. Only what is on
  // disk counts here: no other user of the storage holds unwritten pages.
  TVnlStorage* s = Storage->Storage();
  // Skipped while unwritten pages exist, because the file size may then be smaller than the header
  // about to be written.
  if (s->DirtyHead != nullptr) return;
  if (Storage->FileSystem->FileSize(s->Handle) < DataStart) VnlRaiseError(2, Storage->FileName);
}

void TVnlDataFile1::FinishColumns() {
  const std::u16string name = Storage->FileName;
  HasRecordIdColumn = HasMemoColumn = HasBlobColumn = false;
  RecordIdColumn = 0;
  int64_t total = 0;
  for (size_t k = 0; k < Columns.size(); ++k) {
    TColumnDefinition& c = Columns[k];
    // The value size excludes the null-flag byte. The same measure is used by MinValueBytes and
    // VerifyFirstRecord.
    const int32_t value = c.ByteSize() - ((c.Flags & dcfNullFlag) ? 1 : 0);
    // SizeMinus1 of -1 is allowed only where MinValueBytes is 0, which holds for relation columns.
    if (c.SizeMinus1 < -1 || value < MinValueBytes(c.Type)) VnlRaiseError(134, name);
    total += c.ByteSize();
    if (c.Type == ctMemo) HasMemoColumn = true;
    if (c.Type == ctBlob || c.Type == ctWideMemo) HasBlobColumn = true;
    if (c.Type == ctRecordId) {
      HasRecordIdColumn = true;
      // Only the first record-id column is remembered, though any of them sets HasRecordIdColumn.
      if (RecordIdColumn == 0) RecordIdColumn = static_cast<uint16_t>(k + 1);
    }
    if (c.Type == ctString) {
      // For example, with X = 10 and a 7-character name the limit is 60. A Parameter equal to
      // SizeMinus1 and above 60 is lowered to 60; other values are left alone.
      const int limit = 77 - c.X - static_cast<int>(c.Name.size());
      if (c.Parameter == c.SizeMinus1 && c.Parameter > limit) c.Parameter = static_cast<int16_t>(limit);
    }
  }
  // The sum of all column sizes may be less than RecordSize but never more.
  if (total > RecordSize) VnlRaiseError(134, name);
  StoredColumnCount = static_cast<uint16_t>(Columns.size());
}

void TVnlDataFile1::MakeUniqueColumnName(const std::string& Base, int Column) {
  // Tries suffixes _2, _3 and so on until one is free. For example, a second "Amount" becomes
  // "Amount_2", or "Amount_3" if that is taken.
  for (int n = 2;; ++n) {
    const std::string suffix = "_" + std::to_string(n);
    std::string base = Base;
    // Keeps the result within 40 characters. For example, a 39-character base with "_2" is cut to
    // 38 characters first.
    if (base.size() + suffix.size() > 40) base.resize(40 - std::min<size_t>(40, suffix.size()));
    const std::string candidate = base + suffix;
    bool taken = false;
    for (size_t k = 0; k < Columns.size() && !taken; ++k)
      taken = static_cast<int>(k + 1) != Column && VnlCompareTextShort(Columns[k].Name, candidate) == 0;
    if (!taken) {
      Columns[static_cast<size_t>(Column - 1)].Name = candidate;
      return;
    }
  }
}

bool TVnlDataFile1::VerifyFirstRecord() {
  // An empty table has nothing to check and passes.
  if (FRecordCount == 0) return true;
  std::vector<uint8_t> record(RecordSize);
  // Reads through the cipher just selected. The values checked here only come out in range when
  // the password fits.
  if (ReadRecord(1, record.data()) < 0) return false;
  const uint8_t* b = record.data();
  for (size_t k = 0; k < Columns.size(); ++k) {
    const TColumnDefinition& c = Columns[k];
    const int32_t at = ColumnOffsets[k];
    switch (c.Type) {
      case ctString:
        // The length byte of a String may not exceed SizeMinus1, the room after it. A 1-byte field
        // has no room to check.
        if (c.ByteSize() > 1 && b[at] > c.SizeMinus1) return false;
        break;
      case ctWideString:
        // The stored unit count may not exceed the field size in 16-bit units, rounded down.
        if (TqxMemory::ReadWord(b, at) > (c.SizeMinus1 + 1) / 2) return false;
        break;
      case ctEnum:
        if (b[at] > 15) return false;
        break;
      case ctTime: {
        // Precision 1 and 2 keep minutes in 16 bits, 3 and 4 milliseconds in
        // 32; the field's size decides, so a precision that does not match
        // the size never reads beyond the field.
        const int32_t value = c.ByteSize() - ((c.Flags & dcfNullFlag) ? 1 : 0);
        if (value < 4 ? static_cast<int16_t>(TqxMemory::ReadWord(b, at)) < 0 : TqxMemory::ReadInteger(b, at) < 0)
          return false;
        break;
      }
      case ctTimeStamp:
        // Only the 4 bytes at offset 4 are tested for a negative value.
        if (TqxMemory::ReadInteger(b, at + 4) < 0) return false;
        break;
      case ctLink:
      case ctRecordId:
        if (TqxMemory::ReadInteger(b, at) < 0) return false;
        break;
      default:
        break;
    }
  }
  return true;
}

void TVnlDataFile1::WriteHeader(const TVnlNamedDefs* CandidateKeys, const TVnlNamedDefs* ForeignKeys) {
  const std::string password = WideToAnsi(Password);
  // The password field and the cipher of the table.
  std::string field;
  switch (CipherKind) {
    case vckNone:
      break;
    case vckPassword:
      // The field holds the password itself.
      field = password;
      break;
    case vckClassic:
      if (Level < 4) {
        // Before level 4 the classic cipher needs a password of the form "key;rest" with a
        // non-empty rest. The field then takes the part before ";", so "abc;def" gives "abc".
        const size_t p = password.find(';');
        if (p == std::string::npos || p + 1 >= password.size()) VnlRaiseError(186, u"");
        field = password.substr(0, p);
      } else {
        // From level 4 these kinds store a fixed marker instead of the password.
        field = "_en:vn_";
      }
      break;
    case vckFast:
      field = "_en:vn_";
      break;
    case vckBlowfish:
      field = "_en:bf_";
      break;
    case vckRijndael:
      field = "_en:rj_";
      break;
    default:
      VnlRaiseError(117, Storage->FileName);
  }
  // Any cipher needs a password. An empty one raises 186 for each kind.
  if (CipherKind != vckNone && password.empty()) VnlRaiseError(186, u"");
  // Before level 4 the field is stored upper case, and it is always cut to the 10 characters of
  // its String[10].
  if (Level < 4) VnlUpperCaseLatin1Str(field);
  if (field.size() > 10) field.resize(10);
  // Also sets Cipher, which enciphers the level-4 check block below.
  if (!SelectCipher(field)) VnlRaiseError(186, u"");

  TByteWriter w;
  // Level 1 headers start directly with the record count, without magic or level.
  if (Level >= 2) {
    w.Raw(kMagic, 4);
    w.U16(static_cast<uint32_t>(Level));
  }
  if (Level >= 3) w.Short(LanguageDriverName, 3);
  w.U32(static_cast<uint32_t>(FRecordCount));
  w.U16(RecordSize);
  w.U16(static_cast<uint32_t>(Columns.size()));
  if (Level == 4) w.U32(static_cast<uint32_t>(MaxRecordCount));
  // Reserves the index-name area. WriteIndexNames fills it after the header has been written.
  w.Zeros(static_cast<size_t>(IndexAreaSize()));

  for (const auto& c : Columns) {
    const bool link = IsLinkType(c.Type);
    if (Level <= 3) {
      uint8_t b[54] = {};
      b[0] = c.X;
      b[1] = c.Y;
      // The text of a link holds the name and the target in parentheses. ReadHeader splits it
      // apart again.
      std::string text = link ? c.Name + "(" + c.LinkTable + ")" : c.Name;
      if (Level == 1) text = ToOem(text);
      TqxMemory::WriteShortString(b, 2, text, link && Level < 3 ? 35 : 40);
      const int16_t sizeMinus1 = c.Type == ctRelation ? 0 : c.SizeMinus1;
      // Time always stores 5 and Float stores its parameter with the high nibble set. ReadHeader
      // ignores the first and masks the second.
      const int16_t param = c.Type == ctTime    ? 5
                            : c.Type == ctFloat ? static_cast<int16_t>((c.Parameter & 0x0F) | 0xF0)
                                                : c.Parameter;
      // Only 4 bits survive at levels 1 and 2, where the flags share byte 45 with the type.
      const uint32_t flags = DowngradeColumnFlags(c.Flags);
      if (Level == 3) {
        TqxMemory::WriteWord(b, 43, static_cast<uint16_t>(sizeMinus1));
        TqxMemory::WriteWord(b, 45, static_cast<uint16_t>(param));
        b[47] = c.Type;
        b[48] = static_cast<uint8_t>(flags);
        w.Raw(b, 54);
      } else {
        if (link) {
          b[38] = static_cast<uint8_t>(c.LinkAttribute1);
          b[39] = static_cast<uint8_t>(c.LinkAttribute2);
          b[40] = c.LinkAttribute3;
          TqxMemory::WriteWord(b, 41, static_cast<uint16_t>(c.LinkAttribute4));
        }
        b[43] = static_cast<uint8_t>(sizeMinus1);
        b[44] = static_cast<uint8_t>(param);
        b[45] = static_cast<uint8_t>((c.Type & 0x0F) | (flags << 4));
        w.Raw(b, 46);
      }
    } else {
      w.Ansi(c.Name);
      w.U16(static_cast<uint16_t>(c.SizeMinus1));
      w.U8(c.Type);
      // The marker bit tells ReadHeader not to upgrade these flags.
      w.U32(c.Flags | dcfCurrentForm);
      if (link) w.Ansi(c.LinkTable);
      if (c.Type == ctFloat || c.Type == ctEnum || c.Type == ctTime) w.U16(static_cast<uint16_t>(c.Parameter));
    }
  }

  w.Short(VnlReverseNot(field), 10);
  if (Level == 4) {
    std::u16string check = RandomLetters();
    // Units 7 and 31 carry the record size and the column count. ReadHeader reads them back at
    // bytes 14 and 62 after deciphering.
    check[7] = RecordSize;
    check[31] = static_cast<char16_t>(Columns.size());
    uint8_t b[80];
    UnitsToBytes(check, b);
    if (Cipher) Cipher->Encrypt(b, 80);
    w.U16(40);
    w.Raw(b, 80);
  }
  for (const auto& c : Columns) {
    if (c.Type != ctEnum) continue;
    const std::string values = WideToAnsi(c.EnumValues);
    size_t pos = 0;
    for (int k = 0; k < (c.Parameter & 0x0F); ++k) {
      std::string v;
      // After the last listed value, pos passes the end. For example, "a\nb" with 3 values writes
      // "a", "b" and an empty third value.
      if (pos <= values.size()) {
        size_t end = values.find('\n', pos);
        if (end == std::string::npos) end = values.size();
        v = values.substr(pos, end - pos);
        pos = end + 1;
      }
      w.Short(Level == 1 ? ToOem(v) : v, 20);
    }
  }
  if (Level < 4) {
    for (const auto& c : Columns) {
      if (!(c.Flags & dcfDefault)) continue;
      const std::string v = WideToAnsi(c.DefaultText);
      w.Short(Level == 1 ? ToOem(v) : v, 255);
    }
  } else {
    uint32_t n = 0;
    // Level 4 writes only columns with a non-empty default, each with its number from 1.
    for (const auto& c : Columns) n += c.DefaultText.empty() ? 0 : 1;
    w.U16(n);
    for (size_t k = 0; k < Columns.size(); ++k) {
      if (Columns[k].DefaultText.empty()) continue;
      w.U16(static_cast<uint32_t>(k + 1));
      w.Wide(Columns[k].DefaultText);
    }
  }
  try {
    for (const auto& e : FRanges) {
      if (Level == 1) {
        w.Real48(e.Minimum);
        w.Real48(e.Maximum);
      } else {
        w.F64(e.Minimum);
        w.F64(e.Maximum);
      }
    }
  } catch (const EIntOverflow&) {
    VnlRaiseError(70, Storage->FileName);
  }
  if (Level == 4) {
    const int keys = CandidateKeys ? CandidateKeys->GetCount() : 0;
    w.U16(static_cast<uint32_t>(keys));
    for (int k = 0; k < keys; ++k) {
      auto* key = static_cast<const TVnlCandidateKeyDef*>(CandidateKeys->GetItem(k));
      w.U8(key->IsPrimary ? 1 : 0);
      w.Ansi(key->Name());
      w.Ansi(WideToAnsi(key->GetColumnsDisplayText()));
    }
    w.U16(static_cast<uint32_t>(Checks.size()));
    for (const auto& c : Checks) {
      w.Ansi(c.Name);
      w.Wide(c.Condition);
    }
    const int fks = ForeignKeys ? ForeignKeys->GetCount() : 0;
    w.U16(static_cast<uint32_t>(fks));
    for (int k = 0; k < fks; ++k) {
      auto* fk = static_cast<const TVnlForeignKeyConstraintDef*>(ForeignKeys->GetItem(k));
      w.Ansi(fk->Name());
      w.Ansi(fk->ParentTableName);
      w.Wide(StoredColumnList(fk->ParentColumns()));
      w.Wide(StoredColumnList(fk->ChildColumns()));
      w.U8(fk->UpdateAction);
      // Three action bytes per key. ReadHeader reads the first one without using it, then the
      // update action and the delete action.
      w.U8(fk->UpdateAction);
      w.U8(fk->DeleteAction);
    }
  }
  if (HasRecordIdColumn) {
    w.Raw(FIndicationKey, VnlIndicationKeySize);
    w.U32(static_cast<uint32_t>(IdCounter));
  }
  WriteAt(0, w.Bytes.data(), static_cast<int32_t>(w.Size()));
  // Records start right after the header just written.
  DataStart = static_cast<int64_t>(w.Size());
  if (WriteIndexNames() < 0) VnlRaiseError(3, u"Internal file creation error");
}

// ---------------------------------------------------------------------------
// Level 5

void TVnlDataFile1::ReadHeaderLevel5(TVnlNamedDefs* CandidateKeys, TVnlNamedDefs* ForeignKeys) {
  const std::u16string name = Storage->FileName;
  // Starts after the 4 magic bytes and the 2-byte level.
  TDataFileReader r(*this, 6);
  CipherKind = r.U8();
  if (CipherKind < vckNone || CipherKind > vckRijndael) VnlRaiseError(134, name);
  // The cipher must exist before the structure block can be deciphered. A failure here counts as a
  // wrong password.
  if (!CreateCipher()) VnlRaiseError(38, name);
  const uint32_t storedCount = r.U32();
  r.Skip(4);
  IdCounter = static_cast<int32_t>(r.U32());
  const int32_t indexResult = ReadIndexNames();
  if (indexResult < 0) VnlRaiseError(static_cast<int16_t>(-indexResult), name);
  r.Pos = kLevel5BlockLengthOffset;
  const uint32_t length = r.U32();
  // 84 bytes covers the check count, the 80 check bytes and the password count. Any shortfall
  // after that raises 134 from the block reader. The block must also fit in the storage.
  if (length < 84 || length > kMaxStructureBlock ||
      kLevel5BlockOffset + static_cast<int64_t>(length) > StorageBytes())
    VnlRaiseError(134, name);
  std::vector<uint8_t> block(length);
  r.Bytes(block.data(), static_cast<int32_t>(length));
  Cipher->Decrypt(block.data(), block.size());

  TDataFileReader b(block, name);
  // Check block, then the stored password.
  if (b.U16() != 40) VnlRaiseError(38, name);
  uint8_t check[80];
  b.Bytes(check, 80);
  // Bytes 14, 48 and 74 are units 7, 24 and 37, which WriteHeaderLevel5 sets to these letters.
  // Only the right cipher brings them back.
  if (TqxMemory::ReadWord(check, 14) != u'v' || TqxMemory::ReadWord(check, 48) != u'n' ||
      TqxMemory::ReadWord(check, 74) != u'l')
    VnlRaiseError(38, name);
  const uint16_t passwordLength = b.U16();
  uint8_t stored[80];
  b.Bytes(stored, 80);
  // The password area is always 80 bytes, read before its count is checked.
  if (passwordLength > 40) VnlRaiseError(38, name);
  // Only the password kind keeps the password in the block. Other kinds are verified through the
  // check block alone.
  if (CipherKind == vckPassword) {
    std::u16string units(passwordLength, u'\0');
    for (size_t k = 0; k < passwordLength; ++k) units[k] = TqxMemory::ReadWord(stored, static_cast<int32_t>(2 * k));
    if (VnlReverseNot(WideToAnsi(units)) != WideToAnsi(Password)) VnlRaiseError(38, name);
  }
  LanguageDriverName = WideToAnsi(b.Wide());
  MaxRecordCount = static_cast<int32_t>(b.U32());
  b.Skip(4);
  RecordSize = b.U16();
  b.Skip(2);
  const std::u16string indicationNames = b.Wide();
  // One byte follows a non-empty name list. WriteHeaderLevel5 writes it as 0.
  if (!indicationNames.empty()) b.Skip(1);
  const uint16_t columnCount = b.U16();
  if (columnCount == 0 || columnCount > 1000 || RecordSize == 0 || RecordSize > 32767 || MaxRecordCount < 1)
    VnlRaiseError(134, name);

  Columns.clear();
  for (int i = 0; i < columnCount; ++i) {
    TColumnDefinition d;
    d.Type = b.U8();
    // Unlike levels 1 to 4, these two types are rejected here instead of being skipped.
    if (d.Type > VnlMaxColumnType || d.Type == ctDirect || d.Type == ctHLine) VnlRaiseError(134, name);
    d.Name = WideToAnsi(b.Wide()).substr(0, 40);
    d.Flags = b.U32();
    const uint16_t size = b.U16();
    if (size > 32767) VnlRaiseError(134, name);
    d.SizeMinus1 = static_cast<int16_t>(size - 1);
    d.DefaultText = b.Wide();
    switch (d.Type) {
      case ctString:
      case ctWideString:
        d.FormatText = WideToAnsi(b.Wide());
        // The stored declared length is not used; DeclaredLength derives it from the size when
        // writing.
        b.U16();  // the declared length follows from the size
        break;
      case ctFloat:
      case ctTime:
        d.Parameter = b.U8();
        break;
      case ctMemo:
      case ctWideMemo:
        d.FormatText = WideToAnsi(b.Wide());
        break;
      case ctEnum:
        d.EnumValues = b.Wide();
        break;
      case ctLink:
      case ctRelation:
        d.LinkTable = WideToAnsi(b.Wide()).substr(0, 40);
        break;
      default:
        break;
    }
    Columns.push_back(std::move(d));
  }
  FinishColumns();

  if (CandidateKeys) CandidateKeys->Clear();
  uint16_t n = b.U16();
  for (int k = 0; k < n; ++k) {
    const bool primary = b.U8() == 1;
    std::string keyName = WideToAnsi(b.Wide());
    std::u16string columns = b.Wide();
    if (CandidateKeys) CandidateKeys->Add(TVnlCandidateKeyDef::CreateW(keyName, primary, columns).release());
  }
  Checks.clear();
  n = b.U16();
  for (int k = 0; k < n; ++k) {
    TConstraint c;
    c.Name = WideToAnsi(b.Wide());
    c.Condition = b.Wide();
    c.SecondText = b.Wide();
    Checks.push_back(std::move(c));
  }
  n = b.U16();
  for (int k = 0; k < n; ++k) {
    std::string keyName = WideToAnsi(b.Wide());
    std::u16string child = b.Wide();
    std::string parent = WideToAnsi(b.Wide());
    std::u16string parentColumns = b.Wide();
    const uint8_t update = b.U8();
    const uint8_t del = b.U8();
    if (ForeignKeys)
      ForeignKeys->Add(TVnlForeignKeyConstraintDef::CreateW(keyName, child, parent, parentColumns, update, del).release());
  }
  // The block length includes its padding, so records start after it.
  DataStart = kLevel5BlockOffset + length;
  CheckHeaderInFile();

  // The indication key from its column names.
  std::memset(FIndicationKey, 0, sizeof FIndicationKey);
  std::u16string item;
  int pos = 1;
  int entries = 0;
  // At most 10 entries. A name that matches no column is skipped and takes no slot.
  while (entries < 10 && QxNextListItemW(indicationNames, u',', u'"', item, pos)) {
    if (item.size() >= 2 && item.front() == u'"' && item.back() == u'"') item = item.substr(1, item.size() - 2);
    const std::string wanted = WideToAnsi(item);
    for (size_t k = 0; k < Columns.size(); ++k) {
      if (VnlCompareTextShort(Columns[k].Name, wanted) != 0) continue;
      // Each 5-byte entry holds the column number (from 1) as a word, the column's byte size as a
      // word and its type byte.
      TqxMemory::WriteWord(FIndicationKey, 5 * entries, static_cast<uint32_t>(k + 1));
      TqxMemory::WriteWord(FIndicationKey, 5 * entries + 2, static_cast<uint32_t>(Columns[k].ByteSize()));
      FIndicationKey[5 * entries + 4] = Columns[k].Type;
      ++entries;
      break;
    }
  }

  // Must follow the setting of DataStart, because the fit of the count is measured from there.
  SetCountFromHeader(storedCount);
  ComputeColumnOffsets();
}

void TVnlDataFile1::WriteHeaderLevel5(const TVnlNamedDefs* CandidateKeys, const TVnlNamedDefs* ForeignKeys) {
  if (CipherKind < vckNone || CipherKind > vckRijndael) VnlRaiseError(117, Storage->FileName);
  // Without a cipher the block cannot be written, so creation stops with 186.
  if (!CreateCipher()) VnlRaiseError(186, u"");

  TByteWriter prefix;
  prefix.Raw(kMagic, 4);
  prefix.U16(5);
  prefix.U8(CipherKind);
  prefix.U32(static_cast<uint32_t>(FRecordCount));
  prefix.U32(0);
  prefix.U32(static_cast<uint32_t>(IdCounter));
  prefix.U32(0);
  // The prefix is 4525 bytes at this point. The block length appended later brings it to
  // kLevel5BlockOffset.
  prefix.Zeros(4502);

  TByteWriter w;
  std::u16string check = RandomLetters();
  // ReadHeaderLevel5 requires these three letters after deciphering.
  check[7] = u'v';
  check[24] = u'n';
  check[37] = u'l';
  w.Wide(check);
  std::u16string stored;
  // Only the password kind stores the password in the block; other kinds store an empty one.
  if (CipherKind == vckPassword) stored = AnsiToWide(VnlReverseNot(WideToAnsi(Password)));
  if (stored.size() > 40) VnlRaiseError(186, u"");
  w.Wide(stored);
  // Pads the password area to a fixed 80 bytes, whatever its length.
  w.Zeros(2 * (40 - stored.size()));
  w.Wide(AnsiToWide(LanguageDriverName));
  w.U32(static_cast<uint32_t>(MaxRecordCount));
  w.U32(0);
  w.U16(RecordSize);
  w.U16(0);
  std::u16string names;
  for (int e = 0; e < 10; ++e) {
    const uint16_t column = TqxMemory::ReadWord(FIndicationKey, 5 * e);
    // Entries with a column number outside 1..Columns.size() are dropped, including empty, zeroed
    // entries.
    if (column < 1 || column > Columns.size()) continue;
    if (!names.empty()) names += u',';
    // The reader splits the list at commas outside double quotes and trims
    // blanks around items: such names travel between quotes.
    const std::u16string name = AnsiToWide(Columns[column - 1u].Name);
    const bool quote = !name.empty() && (name.find(u',') != std::u16string::npos || name.front() == u'"' ||
                                         name.front() == u' ' || name.back() == u' ');
    names += quote ? u'"' + name + u'"' : name;
  }
  w.Wide(names);
  // The extra byte is written only after a non-empty list, which is what the reader expects.
  if (!names.empty()) w.U8(0);
  w.U16(static_cast<uint32_t>(Columns.size()));
  for (const auto& c : Columns) {
    w.U8(c.Type);
    w.Wide(AnsiToWide(c.Name));
    w.U32(c.Flags);
    w.U16(static_cast<uint32_t>(c.ByteSize()));
    w.Wide(c.DefaultText);
    switch (c.Type) {
      case ctString:
      case ctWideString:
        w.Wide(AnsiToWide(c.FormatText));
        w.U16(static_cast<uint32_t>(DeclaredLength(c)));
        break;
      case ctFloat:
      case ctTime:
        w.U8(static_cast<uint32_t>(c.Parameter));
        break;
      case ctMemo:
      case ctWideMemo:
        w.Wide(AnsiToWide(c.FormatText));
        break;
      case ctEnum:
        w.Wide(c.EnumValues);
        break;
      case ctLink:
      case ctRelation:
        w.Wide(AnsiToWide(c.LinkTable));
        break;
      default:
        break;
    }
  }
  const int keys = CandidateKeys ? CandidateKeys->GetCount() : 0;
  w.U16(static_cast<uint32_t>(keys));
  for (int k = 0; k < keys; ++k) {
    auto* key = static_cast<const TVnlCandidateKeyDef*>(CandidateKeys->GetItem(k));
    w.U8(key->IsPrimary ? 1 : 0);
    w.Wide(AnsiToWide(key->Name()));
    w.Wide(key->GetColumnsDisplayText());
  }
  w.U16(static_cast<uint32_t>(Checks.size()));
  for (const auto& c : Checks) {
    w.Wide(AnsiToWide(c.Name));
    w.Wide(c.Condition);
    w.Wide(c.SecondText);
  }
  const int fks = ForeignKeys ? ForeignKeys->GetCount() : 0;
  w.U16(static_cast<uint32_t>(fks));
  for (int k = 0; k < fks; ++k) {
    auto* fk = static_cast<const TVnlForeignKeyConstraintDef*>(ForeignKeys->GetItem(k));
    w.Wide(AnsiToWide(fk->Name()));
    w.Wide(StoredColumnList(fk->ChildColumns()));
    w.Wide(AnsiToWide(fk->ParentTableName));
    w.Wide(StoredColumnList(fk->ParentColumns()));
    w.U8(fk->UpdateAction);
    w.U8(fk->DeleteAction);
  }
  const int64_t s = static_cast<int64_t>(w.Size());
  // Pads so that the block ends on a multiple of 8192 bytes, with more than 8192 bytes to spare.
  // For example, s = 100 gives 2 * 8192 - 4529 = 11855, so DataStart is 16384.
  const int64_t length = ((kLevel5BlockOffset + s + 16384) / 8192) * 8192 - kLevel5BlockOffset;
  w.Zeros(static_cast<size_t>(length - s));
  // The length is known only now. It becomes the last 4 bytes of the prefix.
  prefix.U32(static_cast<uint32_t>(length));
  // The padding is enciphered with the rest, and the reader deciphers the full length.
  Cipher->Encrypt(w.Bytes.data(), w.Bytes.size());

  WriteAt(0, prefix.Bytes.data(), static_cast<int32_t>(prefix.Size()));
  WriteAt(kLevel5BlockOffset, w.Bytes.data(), static_cast<int32_t>(w.Size()));
  // Records start on the 8192-byte boundary where the padded block ends.
  DataStart = kLevel5BlockOffset + length;
  if (WriteIndexNames() < 0) VnlRaiseError(3, u"Internal file creation error");
}
