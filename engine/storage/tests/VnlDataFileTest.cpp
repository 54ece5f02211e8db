/*
 * Tests the table file TVnlDataFile1 at every file level against real files in a temporary
 * directory. Each test builds a file object through the fixture, which wraps a client storage on
 * the OS file system and records each error code the file reports. It then creates or opens the
 * file and compares the raw bytes with layouts built by hand from little-endian helpers. Damage
 * tests patch or cut those bytes and expect Open to raise EVnlEngine with a given code and leave
 * the object closed. Later groups cover ciphers and passwords, record numbering, the record id
 * counter, column limits, index names, the indication key, random damage and failing writes.
 */
#include "engine/storage/VnlDataFile1.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/storage/QxMemory.h"
#include "engine/storage/QxOSFileSystem.h"
#include "engine/storage/VnlClientStorage.h"
#include "engine/storage/VnlColumnType.h"
#include "engine/storage/VnlError.h"
#include "engine/storage/VnlFieldCodec.h"
#include "engine/storage/VnlNamedDef.h"
#include "engine/storage/VnlPageManager.h"
#include "platform/files/tests/TempDir.h"

namespace {

// Each test has its own temporary directory, file system and page manager. reported collects, in
// order, the codes passed to the file's error callback.
class DataFileTest : public testing::Test {
protected:
  TempDir dir;
  TqxOSFileSystem fs{dir.Path()};
  TVnlPageManager pm;
  std::vector<int> reported;

  // Builds a new storage on each call, so a test can drop one object and open the same file with
  // another. The level given here is the one Create uses; Open replaces it with the file's own.
  std::unique_ptr<TVnlDataFile1> File(int16_t level, const std::u16string& name = u"t.dat") {
    auto storage = std::make_unique<TVnlClientStorage>(&pm, 1, &fs);
    storage->FileName = name;
    auto f = std::make_unique<TVnlDataFile1>(
        std::move(storage), [this](TVnlServices*, int16_t code, const std::string&) { reported.push_back(code); },
        nullptr);
    f->Level = level;
    return f;
  }
  // Opens a table file; the engine error code, or 0.
  int OpenCode(TVnlDataFile1& f, bool readOnly = false, TVnlNamedDefs* keys = nullptr,
               TVnlNamedDefs* fks = nullptr) {
    try {
      f.Open(readOnly, false, keys, fks);
      return 0;
    } catch (const EVnlEngine& e) {
      return e.ErrorCode();
    }
  }
  std::string Bytes(const std::string& name = "t.dat") {
    std::ifstream in(dir / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  void Put(const std::string& bytes, const std::string& name = "t.dat") {
    std::ofstream(dir / name, std::ios::binary | std::ios::trunc) << bytes;
  }
  // Overwrites bytes from the given offset; the file keeps its size when the bytes fit inside it.
  void Patch(size_t at, const std::string& bytes, const std::string& name = "t.dat") {
    std::string b = Bytes(name);
    b.replace(at, bytes.size(), bytes);
    Put(b, name);
  }
};

// Little-endian words, the byte order of every header field.
std::string U16(uint16_t v) { return std::string{static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)}; }
std::string U32(uint32_t v) { return U16(v & 0xFFFF) + U16(v >> 16); }
// One length byte, the text, then zeros up to n, making n + 1 bytes in all. Callers keep s no
// longer than n.
std::string Short(const std::string& s, size_t n) {
  return std::string(1, static_cast<char>(s.size())) + s + std::string(n - s.size(), '\0');
}

// The header of a level-2 table with the columns Id (SmallInt) and Name
// (String of 10), as the layout prescribes: 794 bytes.
std::string Level2Header(uint32_t count = 0, uint16_t columns = 2, uint16_t recordSize = 13) {
  // Worked size: magic, level, count, record size and column count take 14 bytes. The count word
  // and 15 index-name slots of 45 bytes bring this to 691. Two 46-byte column records reach 783,
  // and the 11-byte password field ends at 794. Byte 45 of a column record holds its type. The
  // default record size 13 is Id's 2 bytes plus Name's 10 characters and length byte.
  std::string h = "\x64\xAA\x57\xFF" + U16(2) + U32(count) + U16(recordSize) + U16(columns);
  h += U16(0) + std::string(15 * 45, '\0');  // index-name area
  h += std::string("\x01\x01", 2) + Short("Id", 40) + "\x01\x02\x02";
  h += std::string("\x01\x02", 2) + Short("Name", 40) + "\x0A\x0A\x01";
  h += std::string(11, '\0');  // password field of a table without password
  return h;
}

void AddLevel2Columns(TVnlDataFile1& f) {
  ASSERT_EQ(f.AddColumnDef("Id", ctSmallInt, 0, 0, "", u""), 0);
  ASSERT_EQ(f.AddColumnDef("Name", ctString, 10, 0, "", u""), 0);
}

// A file system whose writes fall short (a full disk) once Full is set, or
// that refuses to open files.
class FaultyFileSystem : public TqxOSFileSystem {
public:
  using TqxOSFileSystem::TqxOSFileSystem;
  // Once Full is set, every write hands on one byte fewer than asked, so the storage sees a short
  // write.
  int32_t FileWrite(int32_t handle, const void* buffer, int32_t count, int64_t position) override {
    return TqxOSFileSystem::FileWrite(handle, buffer, Full ? count - 1 : count, position);
  }
  int32_t FileOpen(const std::string& name, uint32_t mode) override {
    // Fails every open with last error 13 before the disk is touched.
    if (DenyOpen) {
      SetLastError(13);
      return -1;
    }
    return TqxOSFileSystem::FileOpen(name, mode);
  }
  bool Full = false;
  bool DenyOpen = false;
};

}  // namespace

// ---------------------------------------------------------------------------
// Header bytes and header damage

TEST_F(DataFileTest, Level2HeaderHasTheBytesOfTheLayout) {
  auto f = File(2);
  AddLevel2Columns(*f);
  ASSERT_EQ(f->Create(nullptr, nullptr), 0);
  // Level-2 data starts right after the 794-byte header.
  EXPECT_EQ(f->DataStart, 794);
  f->Close();
  const std::string bytes = Bytes();
  ASSERT_GE(bytes.size(), 794u);
  EXPECT_EQ(bytes.substr(0, 794), Level2Header());
}

TEST_F(DataFileTest, Level3And4HeadersHaveTheBytesOfTheLayout) {
  {
    auto f = File(3, u"l3.dat");
    f->LanguageDriverName = "ab";
    ASSERT_EQ(f->AddColumnDef("Zeit", ctTime, 3, dcfAllowsNull, "", u""), 0);
    ASSERT_EQ(f->AddColumnDef("Wert", ctFloat, 2, dcfAllowsNull, "", u""), 0);
    ASSERT_EQ(f->Create(nullptr, nullptr), 0);
  }
  // Level 3 adds a 4-byte language driver name after the level word. Record size 14 is the 5-byte
  // time plus the 9-byte float.
  std::string l3 = "\x64\xAA\x57\xFF" + U16(3) + Short("ab", 3) + U32(0) + U16(5 + 9) + U16(2);
  l3 += U16(0) + std::string(15 * 45, '\0');
  // Time of precision 3 with null-flag byte: 5 bytes, parameter written as 5;
  // Float: 9 bytes, decimals OR 0xF0; both with the old flag 0x8.
  l3 += std::string("\x01\x01", 2) + Short("Zeit", 40) + U16(4) + U16(5) + std::string("\x0D\x08", 2) +
        std::string(5, '\0');
  l3 += std::string("\x01\x02", 2) + Short("Wert", 40) + U16(8) + U16(0xF2) + std::string("\x03\x08", 2) +
        std::string(5, '\0');
  l3 += std::string(11, '\0');
  EXPECT_EQ(Bytes("l3.dat").substr(0, l3.size() + 1), l3 + std::string(1, '\0'));

  {
    auto f = File(4, u"l4.dat");
    ASSERT_EQ(f->AddColumnDef("Wert", ctFloat, 2, dcfAllowsNull, "", u""), 0);
    ASSERT_EQ(f->AddColumnDef("Farbe", ctEnum, 0, 0, "rot,blau", u""), 0);
    ASSERT_EQ(f->AddColumnDef("Name", ctString, 5, dcfDefault, "", u"abc"), 0);
    ASSERT_EQ(f->Create(nullptr, nullptr), 0);
    EXPECT_EQ(f->DataStart, 2471);
  }
  // Level 4 keeps 50 index-name slots and writes each column as a variable-length entry. The fixed
  // part takes 22 bytes, and the count word and slots reach 2274. Entries of 15, 16 and 13 bytes
  // end at 2318. The password field, the 40 word and the check block follow, then the enum texts
  // and words ending in the default abc as UTF-16 units.
  std::string l4 = "\x64\xAA\x57\xFF" + U16(4) + Short("", 3) + U32(0) + U16(16) + U16(3) + U32(10000000);
  l4 += U16(0) + std::string(50 * 45, '\0');
  l4 += U16(4) + "Wert" + U16(8) + "\x03" + U32(0xA8) + U16(2);
  l4 += U16(5) + "Farbe" + U16(0) + "\x08" + U32(0x80) + U16(2);
  l4 += U16(4) + "Name" + U16(5) + "\x01" + U32(0x81);
  l4 += std::string(11, '\0') + U16(40) + std::string(80, '?');  // check block: random letters, enciphered
  l4 += Short("rot", 20) + Short("blau", 20);
  l4 += U16(1) + U16(3) + U16(3) + U16('a') + U16('b') + U16('c');
  l4 += U16(0) + U16(0) + U16(0);
  ASSERT_EQ(l4.size(), 2471u);
  std::string b = Bytes("l4.dat").substr(0, 2471);
  // 2318 + 11 + 2 = 2331: the check block begins after the password field and the length word.
  const size_t check = 2318 + 11 + 2;
  // Without cipher the check block holds the record size in unit 7 and the
  // column count in unit 31.
  EXPECT_EQ(b.substr(check + 14, 2), U16(16));
  EXPECT_EQ(b.substr(check + 62, 2), U16(3));
  // The check block holds random letters, so it is masked before the rest is compared.
  b.replace(check, 80, std::string(80, '?'));
  EXPECT_EQ(b, l4);
}

TEST_F(DataFileTest, HandBuiltLevel2HeaderOpens) {
  Put(Level2Header() + std::string(8192 - 794, '\0'));
  auto f = File(5);
  ASSERT_EQ(OpenCode(*f), 0);
  // Open takes the level from the file, replacing the 5 given to File.
  EXPECT_EQ(f->Level, 2);
  ASSERT_EQ(f->ColumnCount(), 2);
  EXPECT_EQ(f->Column(2).Name, "Name");
  EXPECT_EQ(f->Column(2).Parameter, 10);
  // Name starts after Id's 2 bytes.
  EXPECT_EQ(f->ColumnOffset(2), 2);
  EXPECT_EQ(f->RecordSize, 13);
  EXPECT_EQ(f->DataStart, 794);
  EXPECT_EQ(f->CipherKind, vckNone);
}

TEST_F(DataFileTest, OldLinkRecordsCarryTheirTargetInTheName) {
  // Column 2 becomes a Link "Ref" to the table itself, with its four link
  // attributes; the record holds 2 + 4 bytes.
  std::string h = Level2Header(0, 2, 6);
  // This replaces the second 46-byte column record in place. Open must split the name field into
  // the name and the target table, and turn the old flag into 0x40 | 0x20.
  std::string link = std::string("\x01\x02", 2) + Short("Ref__(@)x", 35) + "\x07\x08\x09" + U16(0x0405);
  link += std::string("\x03\x01", 2) + std::string(1, static_cast<char>(ctLink | 0x80));  // old flag 0x8
  h.replace(691 + 46, 46, link);
  Put(h + std::string(8192 - 794, '\0'));
  auto f = File(5);
  ASSERT_EQ(OpenCode(*f), 0);
  const TColumnDefinition& c = f->Column(2);
  EXPECT_EQ(c.Name, "Ref");
  EXPECT_EQ(c.LinkTable, "t");
  EXPECT_EQ(c.Flags, 0x40u | 0x20u);
  EXPECT_EQ(c.LinkAttribute1, 7);
  EXPECT_EQ(c.LinkAttribute2, 8);
  EXPECT_EQ(c.LinkAttribute3, 9);
  EXPECT_EQ(c.LinkAttribute4, 0x0405);
}

TEST_F(DataFileTest, DamagedHeadersAreRefusedWithTheirCodes) {
  const std::string pad(8192 - 794, '\0');
  struct Case {
    const char* what;
    std::string bytes;
    int code;
  } cases[] = {
      {"level word 6", "\x64\xAA\x57\xFF" + U16(6) + Level2Header().substr(6) + pad, 134},
      {"no columns", Level2Header(0, 0) + pad, 134},
      {"1001 columns", Level2Header(0, 1001) + pad, 134},
      {"record size 0", Level2Header(0, 2, 0) + pad, 134},
      {"record smaller than its columns", Level2Header(0, 2, 12) + pad, 134},
      {"file ends inside the header", Level2Header().substr(0, 700), 2},
      {"memo of old size", [] {
         std::string h = Level2Header();
         h[691 + 45] = ctMemo;  // Id becomes a memo of 2 bytes
         return h;
       }() + pad, 124},
      {"only layout items", [] {
         std::string h = Level2Header(0, 1);
         h[691 + 45] = ctDirect;
         return h.substr(0, 691 + 46) + std::string(11, '\0');
       }() + pad, 134},
      {"layout item is dropped", [] {
         std::string h = Level2Header();
         h[691 + 46 + 45] = 0x0F;  // Name becomes an "<HLine>" record
         return h;
       }() + pad, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Put(c.bytes);
    auto f = File(5);
    EXPECT_EQ(OpenCode(*f), c.code);
    // A refused Open must leave the object closed.
    EXPECT_EQ(f->IsOpen(), c.code == 0);
  }
}

TEST_F(DataFileTest, FileWithoutMagicIsLevel1WithItsCountInFront) {
  {
    auto f = File(1);
    ASSERT_EQ(f->AddColumnDef("Amount", ctFloat, 2, 0, "", u""), 0);
    ASSERT_EQ(f->Create(nullptr, nullptr), 0);
    std::vector<uint8_t> rec(f->RecordSize);
    for (int i = 0; i < 3; ++i) {
      VnlFieldPutFloat(rec.data(), 0, 6, false, 1.5 * i, 1, false);
      ASSERT_EQ(f->AppendRecord(rec.data()), i + 1);
    }
  }
  const std::string b = Bytes();
  // A level-1 file has no magic: it begins with the 32-bit record count, here 3.
  EXPECT_EQ(b.substr(0, 4), U32(3));
  auto f = File(5);
  ASSERT_EQ(OpenCode(*f), 0);
  EXPECT_EQ(f->Level, 1);
  EXPECT_EQ(f->RecordCount(), 3);
  EXPECT_EQ(f->Column(1).SizeMinus1, 5);  // a 6-byte real
  std::vector<uint8_t> rec(f->RecordSize);
  ASSERT_EQ(f->ReadRecord(3, rec.data()), 0);
  double v = 0;
  VnlFieldGetFloat(rec.data(), 0, 6, v, 1, false);
  // Record 3 was written with 1.5 * 2 = 3.0; record numbers start at 1.
  EXPECT_EQ(v, 3.0);
}

TEST_F(DataFileTest, RecordCountBeyondTheFileIsRepairedOnlyWhenWritable) {
  // 8192 bytes hold (8192 - 794) / 13 = 569 records.
  const std::string original = Level2Header(1000) + std::string(8192 - 794, '\0');
  Put(original);
  {
    auto f = File(5);
    ASSERT_EQ(OpenCode(*f, true), 0);
    EXPECT_EQ(f->RecordCount(), 569);
  }
  // A read-only open corrects only its in-memory count and writes nothing.
  EXPECT_EQ(Bytes(), original);
  {
    auto f = File(5);
    ASSERT_EQ(OpenCode(*f, false), 0);
    EXPECT_EQ(f->RecordCount(), 569);
  }
  // A writable open stores the corrected count at offset 6, just after the level word.
  EXPECT_EQ(Bytes().substr(6, 4), U32(569));
}

// A file cut inside a page (an interrupted copy) holds only the records that
// end before the cut: the rest of the page is no record, and an enciphered
// table still opens with its password.
TEST_F(DataFileTest, FileCutInsideAPageKeepsOnlyItsWholeRecords) {
  struct Case {
    const char* what;
    uint8_t kind;
    int cutInRecord;
    int32_t count;
  } cases[] = {
      {"plain, cut in record 3", vckNone, 3, 2},
      {"Rijndael, cut in record 2", vckRijndael, 2, 1},
      {"Rijndael, cut in record 1", vckRijndael, 1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(dir / "t.dat");
    std::vector<std::vector<uint8_t>> written;
    int64_t cut = 0;
    {
      auto f = File(4);
      f->CipherKind = c.kind;
      f->Password = u"pw";
      AddLevel2Columns(*f);
      ASSERT_EQ(f->Create(nullptr, nullptr), 0);
      for (int i = 1; i <= 3; ++i) {
        std::vector<uint8_t> r(f->RecordSize, 0);
        VnlFieldPutSmallInt(r.data(), 0, 2, false, static_cast<int16_t>(i), 4, false);
        VnlFieldPutString(r.data(), 2, 11, false, "record", 4, false);
        ASSERT_EQ(f->AppendRecord(r.data()), i);
        written.push_back(r);
      }
      // The cut lies halfway through record cutInRecord, so only the records before it are whole:
      // count cutInRecord - 1.
      cut = f->DataStart + (c.cutInRecord - 1) * f->RecordSize + f->RecordSize / 2;
    }
    ASSERT_NE(cut % 4096, 0) << "the cut must lie inside a page";
    Put(Bytes().substr(0, static_cast<size_t>(cut)));
    // Both open modes must agree on the count, and the writable open stores it.
    for (bool readOnly : {true, false}) {
      auto f = File(5);
      f->Password = u"pw";
      ASSERT_EQ(OpenCode(*f, readOnly), 0);
      EXPECT_EQ(f->RecordCount(), c.count);
      std::vector<uint8_t> back(f->RecordSize);
      for (int n = 1; n <= c.count; ++n) {
        ASSERT_EQ(f->ReadRecord(n, back.data()), 0);
        EXPECT_EQ(back, written[static_cast<size_t>(n - 1)]);
      }
    }
    // At level 4 the count sits at offset 10, after the level word and the 4-byte driver name.
    EXPECT_EQ(Bytes().substr(10, 4), U32(static_cast<uint32_t>(c.count)));
  }
}

// A level-5 file cut inside its structure block is a corrupt header, also
// when the block is enciphered (its check letters would otherwise decipher
// from zeros and blame the password).
TEST_F(DataFileTest, Level5FileCutInsideTheStructureBlockIsCorrupt) {
  for (uint8_t kind : {vckNone, vckFast, vckRijndael}) {
    SCOPED_TRACE(kind);
    std::filesystem::remove(dir / "t.dat");
    int64_t dataStart = 0;
    {
      auto f = File(5);
      f->CipherKind = kind;
      f->Password = u"pw";
      AddLevel2Columns(*f);
      ASSERT_EQ(f->Create(nullptr, nullptr), 0);
      dataStart = f->DataStart;
    }
    // Inside the block's last page: only the padding is missing.
    Put(Bytes().substr(0, static_cast<size_t>(dataStart - 100)));
    auto f = File(5);
    f->Password = u"pw";
    EXPECT_EQ(OpenCode(*f, true), 134);
  }
}

TEST_F(DataFileTest, RefusedOpenWritesNothing) {
  {
    auto f = File(2);
    f->CipherKind = vckPassword;
    f->Password = u"Secret";
    AddLevel2Columns(*f);
    ASSERT_EQ(f->Create(nullptr, nullptr), 0);
  }
  // A count of 1000 would make a writable Open repair the header.
  Patch(6, U32(1000));  // more records than the file holds
  const std::string before = Bytes();
  auto f = File(5);
  f->Password = u"Wrong";
  // The password is checked before any repair is written, so the wrong one leaves every byte as it
  // was.
  EXPECT_EQ(OpenCode(*f, false), 38);
  EXPECT_EQ(Bytes(), before);
}

TEST_F(DataFileTest, DuplicateColumnNamesGetASuffix) {
  std::string h = Level2Header();
  // The second column's name field becomes the 2-character ID, which differs from Id only in case.
  h.replace(691 + 46 + 2, 5, Short("ID", 3).substr(0, 3) + std::string(2, '\0'));
  h[691 + 46 + 2] = 2;
  h[691 + 46 + 3] = 'I';
  h[691 + 46 + 4] = 'D';
  Put(h + std::string(8192 - 794, '\0'));
  auto f = File(5);
  ASSERT_EQ(OpenCode(*f), 0);
  EXPECT_EQ(f->Column(1).Name, "Id");
  // Names are compared without case, and the later duplicate gets _2.
  EXPECT_EQ(f->Column(2).Name, "ID_2");
}

TEST_F(DataFileTest, OldColumnFlagsAreConvertedInLevel4Entries) {
  {
    auto f = File(4);
    ASSERT_EQ(f->AddColumnDef("Ref", ctLink, 0, 0, "Other.dat", u""), 0);
    ASSERT_EQ(f->Create(nullptr, nullptr), 0);
  }
  // The entry starts at 2274: name (2 + 3), size, type, then the flags.
  const size_t flagsAt = 2274 + 5 + 2 + 1;
  ASSERT_EQ(Bytes().substr(flagsAt, 4), U32(0x80));
  Patch(flagsAt, U32(0x08));
  auto f = File(5);
  ASSERT_EQ(OpenCode(*f), 0);
  EXPECT_EQ(f->Column(1).Flags, 0x40u | 0x20u);
  EXPECT_EQ(f->Column(1).LinkTable, "Other");
  // Open turns the old 0x08 into 0x40 | 0x20 and drops the .dat ending of the target.
  // DowngradeColumnFlags gives back the old form.
  EXPECT_EQ(TVnlDataFile1::DowngradeColumnFlags(f->Column(1).Flags), 0x08u);
}

TEST_F(DataFileTest, Level5HeaderLayoutAndDamage) {
  {
    auto f = File(5);
    ASSERT_EQ(f->AddColumnDef("A", ctLongInt, 0, 0, "", u""), 0);
    f->SetIdCounter(77);
    ASSERT_EQ(f->Create(nullptr, nullptr), 0);
    EXPECT_EQ(f->DataStart % 8192, 0);
    EXPECT_EQ(f->DataStart, 16384);  // 4529 + S + 8193 is above 8192 and below 16384
  }
  std::string b = Bytes();
  // The fixed prefix carries the id counter 77 at offset 15.
  EXPECT_EQ(b.substr(0, 23), std::string("\x64\xAA\x57\xFF\x05\x00\x01", 7) + U32(0) + U32(0) + U32(77) + U32(0));
  // The block's length, 16384 - 4529 = 11855, is stored just before it.
  EXPECT_EQ(b.substr(4525, 4), U32(16384 - 4529));
  // The block without cipher: check block, password field, driver name,
  // maximum count, 0, record size, 0, indication names, column count.
  EXPECT_EQ(b.substr(4529, 2), U16(40));
  EXPECT_EQ(b[4529 + 2 + 14], 'v');
  EXPECT_EQ(b[4529 + 2 + 48], 'n');
  EXPECT_EQ(b[4529 + 2 + 74], 'l');
  // 4529 + 82 + 82 + 2 + 4 + 4 + 2 + 2 + 2 = 4709. The check block and the password field take 82
  // bytes each.
  const size_t columnCountAt = 4529 + 82 + 82 + 2 + 4 + 4 + 2 + 2 + 2;
  EXPECT_EQ(b.substr(columnCountAt - 14, 4), U32(10000000));
  // Record size 4 is one LongInt without a null flag.
  EXPECT_EQ(b.substr(columnCountAt - 6, 2), U16(4));
  EXPECT_EQ(b.substr(columnCountAt, 2), U16(1));
  // The column: type, name, flags, full size, default text.
  EXPECT_EQ(b.substr(columnCountAt + 2, 13), std::string("\x10", 1) + U16(1) + U16('A') + U32(0) + U16(4) + U16(0));

  struct Case {
    const char* what;
    size_t at;
    std::string bytes;
    int code;
  } cases[] = {
      {"block longer than the file", 4525, U32(1u << 30), 134},
      {"block too short", 4525, U32(10), 134},
      {"no columns", columnCountAt, U16(0), 134},
      {"1001 columns", columnCountAt, U16(1001), 134},
      {"check letters", 4529 + 2 + 14, "w", 38},
      {"unknown cipher kind", 6, "\x09", 134},
      {"record size 0", columnCountAt - 6, U16(0), 134},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Put(b);
    Patch(c.at, c.bytes);
    auto f = File(5);
    EXPECT_EQ(OpenCode(*f), c.code);
  }
  Put(b);
  auto f = File(5);
  // The unpatched bytes still open and keep the counter.
  ASSERT_EQ(OpenCode(*f, true), 0);
  EXPECT_EQ(f->ReadIdCounter(), 77);
}

// ---------------------------------------------------------------------------
// Round trips

namespace {

struct ColumnSpec {
  const char* name;
  int16_t type;
  int32_t size;
  uint32_t flags;
  const char* targetOrValues;
  std::u16string defaultOrRange;
};

// Fourteen columns are open to every level, six more come from level 3, and a 1000-character
// string from level 4. SI carries a default and the range -5 to 120.5, E carries the enum values,
// and L and RE carry their targets.
std::vector<ColumnSpec> ColumnsFor(int16_t level) {
  std::vector<ColumnSpec> c = {
      {"C", ctChar, 0, dcfAllowsNull, "", u""},
      {"S", ctString, 30, dcfAllowsNull | dcfDefault, "", u"hello"},
      {"SI", ctSmallInt, 0, dcfAllowsNull | dcfDefault | dcfRange, "", u"-5;120.5"},
      {"F", ctFloat, 3, dcfAllowsNull, "", u""},
      {"B", ctByte, 0, dcfAllowsNull, "", u""},
      {"BO", ctBoolean, 0, dcfAllowsNull, "", u""},
      {"D", ctDate, 0, dcfAllowsNull, "", u""},
      {"M", ctMemo, 0, dcfAllowsNull, "", u""},
      {"E", ctEnum, 0, dcfAllowsNull, "red,green,blue", u""},
      {"R", ctRecordId, 100, dcfAllowsNull, "", u""},
      {"L", ctLink, 0, dcfAllowsNull, "dir/Parent.dat", u""},
      {"BL", ctBlob, 0, dcfAllowsNull, "", u""},
      {"RE", ctRelation, 0, dcfAllowsNull, "Items", u""},
      {"T", ctTime, 3, dcfAllowsNull, "", u""},
  };
  if (level >= 3) {
    c.push_back({"LI", ctLongInt, 0, dcfAllowsNull, "", u""});
    c.push_back({"TS", ctTimeStamp, 0, dcfAllowsNull, "", u""});
    c.push_back({"WS", ctWideString, 12, dcfAllowsNull, "", u""});
    c.push_back({"WM", ctWideMemo, 0, dcfAllowsNull, "", u""});
    c.push_back({"HI", ctHugeInt, 0, dcfAllowsNull, "", u""});
    c.push_back({"G", ctGuid, 0, dcfAllowsNull, "", u""});
  }
  if (level >= 4) c.push_back({"Long text", ctString, 1000, dcfAllowsNull, "", u""});
  return c;
}

}  // namespace

TEST_F(DataFileTest, EveryLevelRoundTripsEveryColumnType) {
  for (int16_t level = 1; level <= 5; ++level) {
    SCOPED_TRACE("level " + std::to_string(level));
    const std::string name = "rt" + std::to_string(level) + ".dat";
    const std::u16string wname(name.begin(), name.end());
    TVnlNamedDefs keys, fks;
    std::vector<TColumnDefinition> written;
    std::vector<TRangeEntry> ranges;
    std::vector<uint8_t> record;
    {
      auto f = File(level, wname);
      for (const auto& c : ColumnsFor(level))
        ASSERT_EQ(f->AddColumnDef(c.name, c.type, c.size, c.flags, c.targetOrValues, c.defaultOrRange), 0) << c.name;
      if (level >= 4) {
        // From level 4, the keys, foreign keys and a check constraint are stored in the header
        // too.
        keys.Add(new TVnlCandidateKeyDef("pk", true, "R"));
        keys.Add(new TVnlCandidateKeyDef("u1", false, "S,B"));
        fks.Add(TVnlForeignKeyConstraintDef::CreateW("fk", u"L", "Parent", u"Id", faCascade, faSetNull).release());
        f->AddConstraint("positive", u"SI > 0");
      }
      ASSERT_EQ(f->Create(&keys, &fks), 0);
      written = f->Columns;
      ranges = f->Ranges();
      record.assign(f->RecordSize, 0);
      // Filling with k % 7 gives every byte a known value. The wide string is then written
      // properly, since a raw pattern would not be a plausible character count.
      for (size_t k = 0; k < record.size(); ++k) record[k] = static_cast<uint8_t>(k % 7);
      for (int k = 1; k <= f->ColumnCount(); ++k) {
        const TColumnDefinition& c = f->Column(k);
        if (c.Type == ctWideString)  // a plausible character count
          VnlFieldPutWideString(record.data(), f->ColumnOffset(k), c.ByteSize(), false, u"wide", level,
                                (c.Flags & dcfNullFlag) != 0);
      }
      ASSERT_EQ(f->AppendRecord(record.data()), 1);
      // The append leaves the counter at R's start value of 100.
      EXPECT_EQ(f->ReadIdCounter(), 100);
    }
    TVnlNamedDefs keys2, fks2;
    auto f = File(5, wname);
    ASSERT_EQ(OpenCode(*f, true, &keys2, &fks2), 0);
    EXPECT_EQ(f->Level, level);
    ASSERT_EQ(f->Columns.size(), written.size());
    for (size_t k = 0; k < written.size(); ++k) {
      const TColumnDefinition& a = written[k];
      const TColumnDefinition& b = f->Columns[k];
      SCOPED_TRACE(a.Name);
      EXPECT_EQ(b.Name, a.Name);
      EXPECT_EQ(b.Type, a.Type);
      EXPECT_EQ(b.SizeMinus1, a.SizeMinus1);
      EXPECT_EQ(b.Flags, a.Flags);
      EXPECT_EQ(b.LinkTable, a.LinkTable);
      EXPECT_EQ(b.EnumValues, a.EnumValues);
      // Level 5 keeps the parameter only for Float and Time, so other types are compared only
      // below level 5.
      if (level < 5 || a.Type == ctFloat || a.Type == ctTime) {
        EXPECT_EQ(b.Parameter, a.Parameter);
      }
      EXPECT_EQ(b.DefaultText, a.DefaultText);
    }
    EXPECT_EQ(f->Column(2).DefaultText, u"hello");
    EXPECT_EQ(f->Column(9).EnumValues, u"red\ngreen\nblue");
    EXPECT_EQ(f->Column(11).LinkTable, "Parent");
    EXPECT_EQ(f->RecordIdColumn, 10);
    EXPECT_EQ(f->ReadIdCounter(), 100);
    // Ranges are stored only below level 5.
    if (level < 5) {
      ASSERT_EQ(f->Ranges().size(), 1u);
      EXPECT_EQ(f->Ranges()[0].Column, 3);
      EXPECT_EQ(f->Ranges()[0].Minimum, -5);
      EXPECT_EQ(f->Ranges()[0].Maximum, 120.5);
    }
    if (level >= 4) {
      ASSERT_EQ(keys2.GetCount(), 2);
      auto* pk = static_cast<TVnlCandidateKeyDef*>(keys2.GetItem(0));
      auto* u1 = static_cast<TVnlCandidateKeyDef*>(keys2.GetItem(1));
      EXPECT_TRUE(pk->IsPrimary);
      EXPECT_EQ(pk->Columns(), std::vector<std::string>{"R"});
      EXPECT_FALSE(u1->IsPrimary);
      EXPECT_EQ(u1->Columns(), (std::vector<std::string>{"S", "B"}));
      ASSERT_EQ(f->Checks.size(), 1u);
      EXPECT_EQ(f->Checks[0].Condition, u"SI > 0");
      ASSERT_EQ(fks2.GetCount(), 1);
      auto* fk = static_cast<TVnlForeignKeyConstraintDef*>(fks2.GetItem(0));
      EXPECT_EQ(fk->Name(), "fk");
      EXPECT_EQ(fk->ParentTableName, "Parent");
      EXPECT_EQ(fk->GetChildColumnsDisplayText(), u"L");
      EXPECT_EQ(fk->GetParentColumnsDisplayText(), u"Id");
      EXPECT_EQ(fk->UpdateAction, faCascade);
      EXPECT_EQ(fk->DeleteAction, faSetNull);
    }
    std::vector<uint8_t> back(f->RecordSize);
    ASSERT_EQ(f->RecordCount(), 1);
    ASSERT_EQ(f->ReadRecord(1, back.data()), 0);
    EXPECT_EQ(back, record);
  }
}

TEST_F(DataFileTest, TenThousandRecordsSurviveReopening) {
  auto makeRecord = [](int i, int32_t size) {
    std::vector<uint8_t> r(static_cast<size_t>(size), 0);
    // Offsets 0, 5 and 27 give a 5-byte LongInt with flag, a 22-byte String of 20 with length byte
    // and flag, and a 9-byte Float: 36 bytes in all.
    VnlFieldPutInteger(r.data(), 0, 5, false, i, 4, true);
    VnlFieldPutString(r.data(), 5, 22, false, "record " + std::to_string(i), 4, true);
    VnlFieldPutFloat(r.data(), 27, 9, false, i * 0.25, 4, true);
    return r;
  };
  // Level 4 without a cipher, and level 5 with Rijndael.
  for (uint8_t kind : {vckNone, vckRijndael}) {
    SCOPED_TRACE(int(kind));
    const std::u16string name = kind == vckNone ? u"plain.dat" : u"secret.dat";
    {
      auto f = File(kind == vckNone ? 4 : 5, name);
      f->CipherKind = kind;
      f->Password = u"Geheim";
      ASSERT_EQ(f->AddColumnDef("N", ctLongInt, 0, dcfAllowsNull, "", u""), 0);
      ASSERT_EQ(f->AddColumnDef("Text", ctString, 20, dcfAllowsNull, "", u""), 0);
      ASSERT_EQ(f->AddColumnDef("X", ctFloat, 2, dcfAllowsNull, "", u""), 0);
      ASSERT_EQ(f->RecordSize, 36);
      ASSERT_EQ(f->Create(nullptr, nullptr), 0);
      for (int i = 1; i <= 10000; ++i) {
        auto r = makeRecord(i, f->RecordSize);
        ASSERT_EQ(f->AppendRecord(r.data()), i);
        // The caller's buffer must come back from AppendRecord unchanged.
        ASSERT_EQ(r, makeRecord(i, f->RecordSize));  // the caller's buffer is plain again
      }
    }
    auto f = File(5, name);
    f->Password = u"Geheim";
    ASSERT_EQ(OpenCode(*f, true), 0);
    ASSERT_EQ(f->RecordCount(), 10000);
    std::vector<uint8_t> r(f->RecordSize);
    for (int i = 1; i <= 10000; ++i) {
      ASSERT_EQ(f->ReadRecord(i, r.data()), 0);
      ASSERT_EQ(r, makeRecord(i, f->RecordSize)) << i;
    }
    // -19 is returned for a step past either end.
    EXPECT_EQ(f->NextRecNo(10000), -19);
    EXPECT_EQ(f->PriorRecNo(1), -19);
    // 10000 records of 36 bytes end 360000 bytes after DataStart.
    EXPECT_EQ(f->DataEnd(), f->DataStart + 360000);
  }
}

// ---------------------------------------------------------------------------
// Ciphers and passwords

TEST_F(DataFileTest, EncipheredTablesOfEveryKindOpenOnlyWithTheirPassword) {
  // kindAfterOpen is the kind Open reports: a level-4 classic table opens as vckFast, and every
  // other row keeps its kind. The wrong passwords differ from the right ones in as little as one
  // letter, case or digit.
  struct Case {
    int16_t level;
    uint8_t kind;
    std::u16string password;
    std::u16string wrong;
    uint8_t kindAfterOpen;
  } cases[] = {
      {5, vckPassword, u"Secret", u"secret", vckPassword},
      {5, vckClassic, u"abc;1234", u"abc;1235", vckClassic},
      {5, vckFast, u"Secret", u"Secreto", vckFast},
      {5, vckBlowfish, u"Secret", u"Wrong", vckBlowfish},
      {5, vckRijndael, u"Secret", u"Wrong", vckRijndael},
      {4, vckPassword, u"Secret", u"SECRET", vckPassword},
      {4, vckClassic, u"abc;1234", u"abc;9", vckFast},
      {4, vckBlowfish, u"Secret", u"Wrong", vckBlowfish},
      {4, vckRijndael, u"Secret", u"Wrong", vckRijndael},
      {3, vckPassword, u"Secret", u"Other", vckPassword},
      {2, vckClassic, u"abc;1234", u"abc;1299", vckClassic},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE("level " + std::to_string(c.level) + " kind " + std::to_string(c.kind));
    const std::string name = "k" + std::to_string(n++) + ".dat";
    const std::u16string wname(name.begin(), name.end());
    std::vector<uint8_t> record;
    {
      auto f = File(c.level, wname);
      f->CipherKind = c.kind;
      f->Password = c.password;
      ASSERT_EQ(f->AddColumnDef("Name", ctString, 20, 0, "", u""), 0);
      ASSERT_EQ(f->AddColumnDef("Id", ctRecordId, 1, 0, "", u""), 0);
      ASSERT_EQ(f->Create(nullptr, nullptr), 0);
      record.assign(f->RecordSize, 0);
      VnlFieldPutString(record.data(), 0, 21, false, "Plaintext value", c.level, false);
      ASSERT_EQ(f->AppendRecord(record.data()), 1);
    }
    // Only the password-only kind may leave the record text readable in the file.
    if (c.kind != vckPassword) {
      EXPECT_EQ(Bytes(name).find("Plaintext value"), std::string::npos);
    }
    {
      auto f = File(5, wname);
      f->Password = c.wrong;
      // A wrong password gives 38 and leaves the object closed.
      EXPECT_EQ(OpenCode(*f, true), 38);
      EXPECT_FALSE(f->IsOpen());
    }
    auto f = File(5, wname);
    f->Password = c.password;
    ASSERT_EQ(OpenCode(*f, true), 0);
    EXPECT_EQ(f->CipherKind, c.kindAfterOpen);
    std::vector<uint8_t> back(f->RecordSize);
    ASSERT_EQ(f->ReadRecord(1, back.data()), 0);
    EXPECT_EQ(back, record);
  }
}

TEST_F(DataFileTest, PasswordOnlyTablesBelowLevel4IgnoreLetterCase) {
  {
    auto f = File(2);
    f->CipherKind = vckPassword;
    f->Password = u"Secret";
    AddLevel2Columns(*f);
    ASSERT_EQ(f->Create(nullptr, nullptr), 0);
  }
  auto f = File(5);
  f->Password = u"sECRET";
  // Below level 4, a password-only table accepts its password in any letter case.
  EXPECT_EQ(OpenCode(*f), 0);
}

TEST_F(DataFileTest, ClassicPasswordNeedsANumericPart) {
  // A classic password needs a semicolon followed only by digits. Without one, Create returns
  // -186, reports 186 and leaves no file.
  for (const std::u16string password : {u"nocode", u"abc;12x", u"abc;"}) {
    auto f = File(3);
    f->CipherKind = vckClassic;
    f->Password = password;
    AddLevel2Columns(*f);
    reported.clear();
    EXPECT_EQ(f->Create(nullptr, nullptr), -186);
    EXPECT_EQ(reported, std::vector<int>{186});
    EXPECT_FALSE(std::filesystem::exists(dir / "t.dat"));
  }
  auto f = File(2);
  f->CipherKind = vckBlowfish;
  AddLevel2Columns(*f);
  // Blowfish at level 2 is refused with -117.
  EXPECT_EQ(f->Create(nullptr, nullptr), -117);
}

// ---------------------------------------------------------------------------
// Records and counters

TEST_F(DataFileTest, AppendAndRemoveKeepCountAndPages) {
  auto f = File(4);
  AddLevel2Columns(*f);
  ASSERT_EQ(f->Create(nullptr, nullptr), 0);
  // -19 for an empty table; WriteRecord refuses record 0 with -3.
  EXPECT_EQ(f->FirstRecNo(), -19);
  std::vector<uint8_t> r(f->RecordSize, 0x41);
  EXPECT_EQ(f->WriteRecord(0, r.data()), -3);
  ASSERT_EQ(f->AppendRecord(r.data()), 1);
  ASSERT_EQ(f->Flush(), 0);
  std::string b = Bytes();
  // After Flush, the count at offset 10 is 1, the record fills the first 13 data bytes, and the
  // file is 8192 bytes long.
  EXPECT_EQ(b.substr(10, 4), U32(1));
  EXPECT_EQ(b.substr(static_cast<size_t>(f->DataStart), 13), std::string(13, 'A'));
  EXPECT_EQ(b.size(), 8192u);
  ASSERT_EQ(f->RemoveLastRecord(), 0);
  EXPECT_EQ(f->RecordCount(), 0);
  EXPECT_EQ(f->LastRecNo(), -19);
  ASSERT_EQ(f->Flush(), 0);
  EXPECT_EQ(Bytes().substr(10, 4), U32(0));
  // Removing the record lowers the count but does not shrink the file.
  EXPECT_EQ(Bytes().size(), 8192u);
}

// Walking the record numbers of a table of 3 records; a position behind the
// end (its last record was just removed) steps back onto the last record.
TEST_F(DataFileTest, RecordNumbersStepWithinTheTable) {
  auto f = File(4);
  AddLevel2Columns(*f);
  ASSERT_EQ(f->Create(nullptr, nullptr), 0);
  std::vector<uint8_t> r(f->RecordSize, 0);
  for (int i = 1; i <= 4; ++i) ASSERT_EQ(f->AppendRecord(r.data()), i);
  ASSERT_EQ(f->RemoveLastRecord(), 0);
  struct Case {
    int32_t from, next, prior;
  } cases[] = {{0, 1, -19}, {1, 2, -19}, {2, 3, 1}, {3, -19, 2}, {4, -19, 3}, {9, -19, 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.from);
    EXPECT_EQ(f->NextRecNo(c.from), c.next);
    EXPECT_EQ(f->PriorRecNo(c.from), c.prior);
  }
  EXPECT_EQ(f->FirstRecNo(), 1);
  EXPECT_EQ(f->LastRecNo(), 3);
  ASSERT_EQ(f->DeleteAllRecords(), 0);
  // After DeleteAllRecords, no position has a prior record.
  EXPECT_EQ(f->PriorRecNo(2), -19);
}

TEST_F(DataFileTest, ReadOnlyOpenRefusesWritesAndLeavesTheFile) {
  {
    auto f = File(4);
    AddLevel2Columns(*f);
    ASSERT_EQ(f->Create(nullptr, nullptr), 0);
  }
  const std::string before = Bytes();
  auto f = File(5);
  ASSERT_EQ(OpenCode(*f, true), 0);
  std::vector<uint8_t> r(f->RecordSize, 1);
  // Writes on a read-only open return negative codes, and the file keeps every byte.
  EXPECT_LT(f->AppendRecord(r.data()), 0);
  EXPECT_LT(f->DeleteAllRecords(), 0);
  f->Close();
  EXPECT_EQ(Bytes(), before);
}

TEST_F(DataFileTest, RecordIdsFollowTheCounter) {
  auto f = File(4);
  ASSERT_EQ(f->AddColumnDef("Id", ctRecordId, 5, 0, "", u""), 0);
  ASSERT_EQ(f->Create(nullptr, nullptr), 0);
  std::vector<uint8_t> r(f->RecordSize, 0);
  // AssignRecordId writes the counter's value, which starts at 5, and advances the counter to 6.
  ASSERT_EQ(f->AssignRecordId(r.data()), 0);
  int32_t id = 0;
  EXPECT_EQ(f->GetRecordId(r.data(), id), 4);
  EXPECT_EQ(id, 5);
  EXPECT_EQ(f->ReadIdCounter(), 6);
  ASSERT_EQ(f->SetRecordId(r.data(), 40), 0);
  // A record already holding 40, above the counter, keeps its id and lifts the counter to 41.
  ASSERT_EQ(f->AssignRecordId(r.data()), 0);  // a larger id is kept
  f->GetRecordId(r.data(), id);
  EXPECT_EQ(id, 40);
  EXPECT_EQ(f->ReadIdCounter(), 41);
  // Releasing the last id given out steps the counter back to 40.
  ASSERT_EQ(f->ReleaseRecordId(40), 0);
  EXPECT_EQ(f->ReadIdCounter(), 40);
  f->SetRecordId(r.data(), 90);
  // AdoptRecordId lifts the counter past the record's id 90, and the value survives reopening.
  ASSERT_EQ(f->AdoptRecordId(r.data()), 0);
  EXPECT_EQ(f->ReadIdCounter(), 91);
  f->Close();
  auto g = File(5);
  ASSERT_EQ(OpenCode(*g), 0);
  EXPECT_EQ(g->ReadIdCounter(), 91);
}

// ---------------------------------------------------------------------------
// Column definitions

TEST_F(DataFileTest, ColumnDefinitionLimits) {
  struct Case {
    const char* what;
    int16_t level;
    const char* name;
    int16_t type;
    int32_t size;
    uint32_t flags;
    std::string target;
    std::u16string extra;
    int result;
    int bytes;      // record bytes of the column when accepted
    int parameter;  // when accepted
  } cases[] = {
      {"String 255", 4, "S", ctString, 255, 0, "", u"", 0, 256, 40},
      {"String 256", 4, "S", ctString, 256, 0, "", u"", 0, 258, 40},
      {"String 256 at level 3", 3, "S", ctString, 256, 0, "", u"", -117, 0, 0},
      {"String 32766", 5, "S", ctString, 32766, 0, "", u"", -117, 0, 0},
      {"String of 0", 4, "S", ctString, 0, 0, "", u"", -143, 0, 0},
      {"WideString 300 at level 3", 3, "W", ctWideString, 300, 0, "", u"", -117, 0, 0},
      {"WideString 16382 at level 4", 4, "W", ctWideString, 16382, 0, "", u"", 0, 32766, 40},
      {"LongInt at level 2", 2, "L", ctLongInt, 0, 0, "", u"", -117, 0, 0},
      {"Float at level 1", 1, "F", ctFloat, 2, 0, "", u"", 0, 6, 2},
      {"Float at level 2", 2, "F", ctFloat, 0x13, 0, "", u"", 0, 8, 3},
      {"Nullable Float at level 4", 4, "F", ctFloat, 2, dcfAllowsNull, "", u"", 0, 9, 2},
      {"Time default precision, level 4", 4, "T", ctTime, 0, 0, "", u"", 0, 4, 3},
      {"Time default precision, level 3", 3, "T", ctTime, 0, 0, "", u"", 0, 2, 2},
      {"Enum of 15", 4, "E", ctEnum, 0, 0, "a,b,c,d,e,f,g,h,i,j,k,l,m,n,o", u"", 0, 1, 15},
      {"Enum of 16", 4, "E", ctEnum, 0, 0, "a,b,c,d,e,f,g,h,i,j,k,l,m,n,o,p", u"", -117, 0, 0},
      {"unknown type", 4, "X", 22, 0, 0, "", u"", -144, 0, 0},
      {"bad name below level 4", 3, "1abc", ctByte, 0, 0, "", u"", -173, 0, 0},
      {"blank in name at level 4", 4, "a b", ctByte, 0, 0, "", u"", 0, 1, 2},
      {"default without flag below level 4", 3, "D", ctByte, 0, 0, "", u"7", -117, 0, 0},
      {"default of a memo", 4, "M", ctMemo, 0, dcfDefault, "", u"x", -117, 0, 0},
      {"range without separator", 4, "R", ctByte, 0, dcfRange, "", u"5", -70, 0, 0},
      {"range not a number", 4, "R", ctByte, 0, dcfRange, "", u"1;x", -70, 0, 0},
      {"RecordId with negative start", 4, "I", ctRecordId, -1, 0, "", u"", 0, 4, 0},
      {"Relation", 4, "Rel", ctRelation, 0, dcfAllowsNull, "Other", u"", 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto f = File(c.level);
    reported.clear();
    const int r = f->AddColumnDef(c.name, c.type, c.size, c.flags, c.target, c.extra);
    EXPECT_EQ(r, c.result);
    if (r == 0) {
      ASSERT_EQ(f->Columns.size(), 1u);
      EXPECT_EQ(f->Columns[0].ByteSize(), c.bytes);
      EXPECT_EQ(f->Columns[0].Parameter, c.parameter);
      EXPECT_EQ(f->RecordSize, c.bytes);
    } else if (c.result != -117 || c.type != ctEnum) {
      // A refused column reports the positive form of its result. The one exception is an Enum
      // with too many values, which returns -117 without reporting.
      EXPECT_EQ(reported, std::vector<int>{-c.result});
    } else {
      EXPECT_TRUE(reported.empty());
    }
  }
}

TEST_F(DataFileTest, DuplicateNamesAndIndexedLinksAreRefused) {
  auto f = File(4);
  ASSERT_EQ(f->AddColumnDef("Name", ctByte, 0, 0, "", u""), 0);
  // Names clash without regard to case.
  EXPECT_EQ(f->AddColumnDef("NAME", ctByte, 0, 0, "", u""), -71);
  for (int i = 0; i < 9; ++i) ASSERT_EQ(f->AddColumnDef("L" + std::to_string(i), ctLink, 0, 0, "T", u""), 0);
  // Nine links are accepted; a tenth is refused with -73, even when unindexed.
  EXPECT_EQ(f->AddColumnDef("L9", ctLink, 0, 0, "T", u""), -73);
  EXPECT_EQ(f->AddColumnDef("U", ctLink, 0, dcfUnindexedLink, "T", u""), -73);
}

// ---------------------------------------------------------------------------
// Index names and the indication key

TEST_F(DataFileTest, Level1KeepsIndexNames6AndUpInTheCompanionFile) {
  {
    auto f = File(1);
    ASSERT_EQ(f->AddColumnDef("A", ctByte, 0, 0, "", u""), 0);
    f->IndexNames = {"I1", "I2", "I3", "I4", "I5", "I6", "I7"};
    ASSERT_EQ(f->Create(nullptr, nullptr), 0);
  }
  const std::string b = Bytes();
  // All seven names are counted at offset 8, but the header keeps only five 13-byte slots from
  // offset 10; the fifth starts at 10 + 4 * 13 = 62.
  EXPECT_EQ(b.substr(8, 2), U16(7));
  EXPECT_EQ(b.substr(10 + 4 * 13, 13), Short("I5", 12));
  // Names 6 and up go to the companion file t.cin in the same 13-byte form.
  EXPECT_EQ(Bytes("t.cin").substr(0, 26), Short("I6", 12) + Short("I7", 12));
  {
    auto f = File(5);
    ASSERT_EQ(OpenCode(*f), 0);
    EXPECT_EQ(f->IndexNames, (std::vector<std::string>{"I1", "I2", "I3", "I4", "I5", "I6", "I7"}));
  }
  std::filesystem::remove(dir / "t.cin");
  auto f = File(5);
  ASSERT_EQ(OpenCode(*f), 0);
  // Without the companion file, only the five header names come back.
  EXPECT_EQ(f->IndexNames.size(), 5u);
}

TEST_F(DataFileTest, Level1TextsAreStoredInCodePage850) {
  {
    auto f = File(1);
    ASSERT_EQ(f->AddColumnDef("Gr\xF6\xDF" "e", ctEnum, 0, 0, "gr\xFCn,w\xE4rmer", u""), 0);
    f->IndexNames = {"\xC4" "1"};
    ASSERT_EQ(f->Create(nullptr, nullptr), 0);
  }
  const std::string b = Bytes();
  // The file holds names and values in code page 850, and Open turns them back to ANSI. Enum
  // values read back separated by newlines.
  EXPECT_NE(b.find("Gr\x94\xE1" "e"), std::string::npos);
  EXPECT_NE(b.find("gr\x81n"), std::string::npos);
  EXPECT_NE(b.find("w\x84rmer"), std::string::npos);
  EXPECT_EQ(b.substr(10, 3), "\x02\x8E" "1");
  auto f = File(5);
  ASSERT_EQ(OpenCode(*f), 0);
  EXPECT_EQ(f->Column(1).Name, "Gr\xF6\xDF" "e");
  EXPECT_EQ(f->Column(1).EnumValues, u"gr\u00FCn\nw\u00E4rmer");
  EXPECT_EQ(f->IndexNames, std::vector<std::string>{"\xC4" "1"});
}

TEST_F(DataFileTest, IndexNamesAreUpdatedInPlace) {
  for (int16_t level : {2, 4, 5}) {
    SCOPED_TRACE(level);
    const std::string name = "ix" + std::to_string(level) + ".dat";
    {
      auto f = File(level, std::u16string(name.begin(), name.end()));
      AddLevel2Columns(*f);
      ASSERT_EQ(f->Create(nullptr, nullptr), 0);
      f->IndexNames = {"ByName", "ById"};
      ASSERT_EQ(f->WriteIndexNames(), 0);
      f->DeleteIndexName(1);
      ASSERT_EQ(f->WriteIndexNames(), 0);
      // 16 names exceed level 2's 15 slots, and 51 are refused at the other levels. The refused
      // write leaves the previous list on disk.
      f->IndexNames.assign(level == 2 ? 16 : 51, "x");
      EXPECT_LT(f->WriteIndexNames(), 0);
    }
    auto f = File(5, std::u16string(name.begin(), name.end()));
    ASSERT_EQ(OpenCode(*f), 0);
    EXPECT_EQ(f->IndexNames, std::vector<std::string>{"ById"});
  }
}

TEST_F(DataFileTest, Level5IndicationKeyTravelsAsColumnNames) {
  uint8_t key[VnlKeyDescriptionSize] = {};
  {
    auto f = File(5);
    ASSERT_EQ(f->AddColumnDef("Id", ctRecordId, 1, 0, "", u""), 0);
    ASSERT_EQ(f->AddColumnDef("Part", ctString, 10, 0, "", u""), 0);
    ASSERT_EQ(f->AddColumnDef("When", ctTimeStamp, 0, dcfAllowsNull, "", u""), 0);
    // Each 5-byte key entry holds a column number word, a byte size word and a type byte, in the
    // order 2, 3, 1.
    const int numbers[] = {2, 3, 1};
    for (int e = 0; e < 3; ++e) {
      const TColumnDefinition& c = f->Column(numbers[e]);
      TqxMemory::WriteWord(key, 5 * e, static_cast<uint32_t>(numbers[e]));
      TqxMemory::WriteWord(key, 5 * e + 2, static_cast<uint32_t>(c.ByteSize()));
      key[5 * e + 4] = c.Type;
    }
    f->SetIndicationKey(key);
    ASSERT_EQ(f->Create(nullptr, nullptr), 0);
  }
  const std::string b = Bytes();
  const std::string names = U16(12) + U16('P') + U16('a') + U16('r') + U16('t') + U16(',') + U16('W') + U16('h') +
                            U16('e') + U16('n') + U16(',') + U16('I') + U16('d') + std::string(1, '\0') + U16(3);
  // Level 5 stores the key as the comma-joined column names, 12 UTF-16 units for Part,When,Id.
  EXPECT_NE(b.find(names, 4529), std::string::npos);
  auto f = File(5);
  ASSERT_EQ(OpenCode(*f), 0);
  uint8_t back[VnlKeyDescriptionSize];
  // Open rebuilds the same key description from those names.
  f->GetIndicationKey(back);
  EXPECT_EQ(std::memcmp(back, key, sizeof key), 0);
}

// Column names of levels 4 and 5 may hold blanks and commas: the foreign-key
// lists and the level-5 indication key still name the same columns after
// reopening, and a list of plain names keeps its plain form.
TEST_F(DataFileTest, ColumnNamesWithBlanksAndCommasSurviveInKeyLists) {
  auto wide = [](const std::string& s) {
    std::string b = U16(static_cast<uint16_t>(s.size()));
    for (char c : s) b += U16(static_cast<uint8_t>(c));
    return b;
  };
  for (int16_t level : {4, 5}) {
    SCOPED_TRACE(level);
    const std::string name = "q" + std::to_string(level) + ".dat";
    const std::u16string wname(name.begin(), name.end());
    uint8_t key[VnlKeyDescriptionSize] = {};
    {
      auto f = File(level, wname);
      ASSERT_EQ(f->AddColumnDef("Part no", ctLongInt, 0, 0, "", u""), 0);
      ASSERT_EQ(f->AddColumnDef("Lot", ctLongInt, 0, 0, "", u""), 0);
      ASSERT_EQ(f->AddColumnDef("Id, new", ctRecordId, 1, 0, "", u""), 0);
      const int numbers[] = {3, 1};
      for (int e = 0; e < 2; ++e) {
        TqxMemory::WriteWord(key, 5 * e, static_cast<uint32_t>(numbers[e]));
        TqxMemory::WriteWord(key, 5 * e + 2, 4);
        key[5 * e + 4] = f->Column(numbers[e]).Type;
      }
      f->SetIndicationKey(key);
      TVnlNamedDefs fks;
      // Names with a blank or comma are quoted in the list, and the plain list A,B is stored as
      // written.
      fks.Add(new TVnlForeignKeyConstraintDef("fk", "\"Part no\",Lot", "Parts", "\"No, old\",Lot", faCascade, faReject));
      fks.Add(new TVnlForeignKeyConstraintDef("plain", "Lot", "Lots", "A,B", faReject, faReject));
      ASSERT_EQ(f->Create(nullptr, &fks), 0);
    }
    const std::string b = Bytes(name);
    EXPECT_NE(b.find(wide("\"Part no\",Lot")), std::string::npos);
    EXPECT_NE(b.find(wide("A,B")), std::string::npos);
    TVnlNamedDefs fks;
    auto f = File(5, wname);
    ASSERT_EQ(OpenCode(*f, true, nullptr, &fks), 0);
    ASSERT_EQ(fks.GetCount(), 2);
    auto* fk = static_cast<TVnlForeignKeyConstraintDef*>(fks.GetItem(0));
    // Read back, every column name in the lists comes with a leading $.
    EXPECT_EQ(fk->ChildColumns(), (std::vector<std::string>{"$Part no", "$Lot"}));
    EXPECT_EQ(fk->ParentColumns(), (std::vector<std::string>{"$No, old", "$Lot"}));
    fk = static_cast<TVnlForeignKeyConstraintDef*>(fks.GetItem(1));
    EXPECT_EQ(fk->ParentColumns(), (std::vector<std::string>{"$A", "$B"}));
    uint8_t back[VnlKeyDescriptionSize];
    f->GetIndicationKey(back);
    EXPECT_EQ(std::memcmp(back, key, sizeof key), 0);
  }
}

TEST_F(DataFileTest, CreateRefusesAnExistingFileAndOpenReportsAMissingOne) {
  Put("x");
  auto f = File(4);
  AddLevel2Columns(*f);
  // Create refuses an existing file with -72 and leaves its content alone; opening a missing file
  // gives 37.
  EXPECT_EQ(f->Create(nullptr, nullptr), -72);
  EXPECT_EQ(Bytes(), "x");
  auto g = File(4, u"missing.dat");
  EXPECT_EQ(OpenCode(*g), 37);
}

// Damaged headers of every level, byte by byte at random (seeded): Open
// either succeeds or raises the engine error, and an opened table reads.
TEST_F(DataFileTest, RandomHeaderDamageNeverGoesWrong) {
  // A fixed seed keeps the damage the same on every run.
  std::mt19937 gen(12345);
  for (int16_t level = 1; level <= 5; ++level) {
    SCOPED_TRACE(level);
    const std::string name = "fz" + std::to_string(level) + ".dat";
    const std::u16string wname(name.begin(), name.end());
    int64_t dataStart = 0;
    {
      auto f = File(level, wname);
      for (const auto& c : ColumnsFor(level))
        ASSERT_EQ(f->AddColumnDef(c.name, c.type, c.size, c.flags, c.targetOrValues, c.defaultOrRange), 0);
      if (level >= 4) f->AddConstraint("c", u"SI > 0");
      ASSERT_EQ(f->Create(nullptr, nullptr), 0);
      std::vector<uint8_t> r(f->RecordSize, 0);
      for (int i = 0; i < 3; ++i) ASSERT_GT(f->AppendRecord(r.data()), 0);
      dataStart = f->DataStart;
    }
    const std::string good = Bytes(name);
    for (int round = 0; round < 300; ++round) {
      std::string bad = good;
      // Each round changes 1 to 4 bytes, about half of them within the first 4800 bytes. One round
      // in eight also cuts the file at a random length.
      const int flips = 1 + static_cast<int>(gen() % 4);
      for (int k = 0; k < flips; ++k) {
        // Mostly the fixed fields and the column records, sometimes anywhere in the header.
        const size_t limit = gen() % 2 ? std::min<size_t>(static_cast<size_t>(dataStart), 4800) : dataStart;
        bad[gen() % limit] = static_cast<char>(gen());
      }
      if (gen() % 8 == 0) bad.resize(gen() % bad.size());
      Put(bad, name);
      TVnlNamedDefs keys, fks;
      auto f = File(5, wname);
      try {
        // Even rounds open read-only and odd rounds writable.
        f->Open(round % 2 == 0, false, &keys, &fks);
      } catch (const EVnlEngine&) {
        // Any refusal must come as EVnlEngine with the object closed. An accepted file must let
        // every record and the indication key be read.
        EXPECT_FALSE(f->IsOpen());
        continue;
      }
      std::vector<uint8_t> r(f->RecordSize);
      for (int n = f->FirstRecNo(); n > 0; n = f->NextRecNo(n)) f->ReadRecord(n, r.data());
      uint8_t key[VnlKeyDescriptionSize];
      f->GetIndicationKey(key);
    }
  }
}

TEST_F(DataFileTest, WriteFailuresAreReportedAndACreatedFileIsRemoved) {
  FaultyFileSystem faulty(dir.Path());
  auto make = [&](const std::u16string& name) {
    auto storage = std::make_unique<TVnlClientStorage>(&pm, 1, &faulty);
    storage->FileName = name;
    auto f = std::make_unique<TVnlDataFile1>(
        std::move(storage), [this](TVnlServices*, int16_t code, const std::string&) { reported.push_back(code); },
        nullptr);
    f->Level = 4;
    return f;
  };
  faulty.Full = true;
  {
    auto f = make(u"full.dat");
    AddLevel2Columns(*f);
    // With every write a byte short, Create returns -3, reports 3, stays closed and deletes the
    // file it made.
    EXPECT_EQ(f->Create(nullptr, nullptr), -3);
    EXPECT_EQ(reported, std::vector<int>{3});
    EXPECT_FALSE(f->IsOpen());
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "full.dat"));
  faulty.Full = false;
  auto f = make(u"t.dat");
  AddLevel2Columns(*f);
  ASSERT_EQ(f->Create(nullptr, nullptr), 0);
  std::vector<uint8_t> r(f->RecordSize, 0);
  ASSERT_EQ(f->AppendRecord(r.data()), 1);
  faulty.Full = true;
  reported.clear();
  // Flush reports the short write as -3 and 3, and succeeds again once writes are whole.
  EXPECT_EQ(f->Flush(), -3);
  EXPECT_EQ(reported, std::vector<int>{3});
  faulty.Full = false;
  EXPECT_EQ(f->Flush(), 0);
  f->Close();
  faulty.DenyOpen = true;
  auto g = make(u"t.dat");
  // Opening an existing file that the file system refuses gives 115.
  EXPECT_EQ(OpenCode(*g), 115);
}
