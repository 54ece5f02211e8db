// Appending and reading fixed-size records of a table file, without cipher,
// with the fast cipher and with Rijndael. Records are 64 bytes; the table
// lives in a temporary folder.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/storage/QxOSFileSystem.h"
#include "engine/storage/VnlClientStorage.h"
#include "engine/storage/VnlColumnType.h"
#include "engine/storage/VnlDataFile1.h"
#include "engine/storage/VnlPageManager.h"

namespace {

// Times appending and reading 20,000 records of a four-column table file for each cipher kind:
// none, fast and Rijndael. Table owns a temporary folder, the page manager, the file system and
// the data file, and Reset rebuilds an empty file with the given cipher. BM_Append resets the file
// with the timer paused before each iteration. BM_Read fills the file once and then reads every
// record in each iteration.
constexpr int kRecords = 20000;

struct Table {
  std::string dir;
  // manager and fs are declared before file, so they are destroyed after it. The storage inside
  // file points to both.
  TVnlPageManager manager;
  std::unique_ptr<TqxOSFileSystem> fs;
  std::unique_ptr<TVnlDataFile1> file;

  explicit Table(uint8_t kind) {
    std::string tmpl = (std::filesystem::temp_directory_path() / "tablebench-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) std::abort();
    dir = tmpl;
    fs = std::make_unique<TqxOSFileSystem>(dir);
    Reset(kind);
  }
  ~Table() {
    // The file is closed before the folder under it is removed. Errors from the removal are
    // ignored.
    file.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  void Reset(uint8_t kind) {
    file.reset();
    // The old file is closed and its b.dat deleted before Create, so each reset starts from an
    // empty table.
    std::filesystem::remove(dir + "/b.dat");
    auto storage = std::make_unique<TVnlClientStorage>(&manager, 1, fs.get());
    storage->FileName = u"b.dat";
    file = std::make_unique<TVnlDataFile1>(std::move(storage), nullptr, nullptr);
    file->Level = 5;
    file->CipherKind = kind;
    file->Password = u"bench password";
    file->AddColumnDef("Id", ctLongInt, 0, 0, "", u"");
    file->AddColumnDef("Text", ctString, 43, 0, "", u"");
    file->AddColumnDef("Value", ctFloat, 3, 0, "", u"");
    file->AddColumnDef("When", ctTimeStamp, 0, 0, "", u"");
    if (file->Create(nullptr, nullptr) != 0) std::abort();
  }
};

void BM_Append(benchmark::State& state) {
  const auto kind = static_cast<uint8_t>(state.range(0));
  Table t(kind);
  // The record size comes from the column layout, and the record is filled with 0x33.
  std::vector<uint8_t> record(t.file->RecordSize, 0x33);
  for (auto _ : state) {
    state.PauseTiming();
    t.Reset(kind);
    state.ResumeTiming();
    for (int i = 0; i < kRecords; ++i) benchmark::DoNotOptimize(t.file->AppendRecord(record.data()));
    // Flush runs inside the timing, so writing out the appended pages counts toward each
    // iteration.
    t.file->Flush();
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
}

void BM_Read(benchmark::State& state) {
  const auto kind = static_cast<uint8_t>(state.range(0));
  Table t(kind);
  std::vector<uint8_t> record(t.file->RecordSize, 0x33);
  for (int i = 0; i < kRecords; ++i) t.file->AppendRecord(record.data());
  for (auto _ : state)
    for (int i = 1; i <= kRecords; ++i) benchmark::DoNotOptimize(t.file->ReadRecord(i, record.data()));
  state.SetItemsProcessed(state.iterations() * kRecords);
}

}  // namespace

// Each cipher kind is passed as the benchmark argument and read back as the file's CipherKind.
BENCHMARK(BM_Append)->Arg(vckNone)->Arg(vckFast)->Arg(vckRijndael)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Read)->Arg(vckNone)->Arg(vckFast)->Arg(vckRijndael)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
