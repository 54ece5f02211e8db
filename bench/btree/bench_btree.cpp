// B-tree benchmark: 1,000,000 random 16-byte keys inserted into a B-tree
// file through the page cache, each looked up once, then walked in order;
// the same work against SQLite (a WITHOUT ROWID table keyed by the same
// bytes, one transaction, the same cache size). Prints each time and the
// ratio ours / SQLite.
//
//   bench_btree [key count] [directory]
#include <sqlite3.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "engine/storage/QxOSFileSystem.h"
#include "engine/storage/VnlBTree.h"
#include "engine/storage/VnlClientStorage.h"
#include "engine/storage/VnlPageManager.h"

namespace {

// Compares a home-made B-tree with SQLite on the same work: inserting random 16-byte keys, looking
// each one up, and walking all of them in order. RunTree drives the tree through the shared page
// manager with a 40 MiB cache. RunSqlite does the same through prepared statements on a WITHOUT
// ROWID table. Both use one directory and the same key buffer. Each phase is timed separately and
// checked: every lookup must find its key, and every walk must be strictly ascending and return
// exactly n keys. main prints the times and the tree/SQLite ratio.
constexpr int kKeyLength = 16;
// 40,960 KiB is 40 MiB. SQLite gets the same amount through a negative cache_size, which SQLite
// reads as kibibytes.
constexpr int kCacheKilobytes = 40960;  // what one engine session gives the page cache

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

// Byte order of 16-byte keys, compared as two big-endian 64-bit words.
bool KeyLess(void*, const uint8_t* a, const uint8_t* b, uint8_t&, void*) {
  // Byte-swapping each 8-byte word on a little-endian host makes numeric order equal to byte
  // order, so the result matches memcmp. The walk check and SQLite's BLOB ordering rely on that
  // order. The second word is read only when the first words are equal.
  uint64_t a0, a1, b0, b1;
  std::memcpy(&a0, a, 8);
  std::memcpy(&b0, b, 8);
  if (a0 != b0) return __builtin_bswap64(a0) < __builtin_bswap64(b0);
  std::memcpy(&a1, a + 8, 8);
  std::memcpy(&b1, b + 8, 8);
  return __builtin_bswap64(a1) < __builtin_bswap64(b1);
}

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "bench_btree: %s\n", what);
  // Every failure ends the process with status 1, with nothing cleaned up.
  std::exit(1);
}

struct Times {
  double insert = 0, lookup = 0, walk = 0;
};

Times RunTree(const std::string& dir, const std::vector<uint8_t>& keys, size_t n) {
  Times t;
  TVnlPageManager* pm = VnlPageManager();
  // The cache added here is removed again with the same amount after Close.
  pm->AddCacheSize(1, kCacheKilobytes);
  TqxOSFileSystem fs(dir);
  TVnlBTree tree(std::make_unique<TVnlClientStorage>(pm, 1, &fs));
  tree.FormatLevel = 5;
  tree.SetCompare(nullptr, KeyLess, nullptr);
  // The page size is derived from the key length, and each tree entry is exactly kKeyLength bytes.
  if (tree.CreateFile(u"bench.idx", tree.PageSizeFor(kKeyLength), kKeyLength) != 0) Fail("cannot create the tree");

  auto start = Clock::now();
  for (size_t i = 0; i < n; ++i)
    if (tree.Insert(&keys[i * kKeyLength]) == vnlTreeError) Fail("insert failed");
  // The flush falls inside the insert timing, so writing dirty pages counts toward inserts.
  if (tree.Flush() != 0) Fail("flush failed");
  t.insert = Seconds(start);

  uint8_t key[kKeyLength];
  start = Clock::now();
  for (size_t i = 0; i < n; ++i) {
    // FindNearest may overwrite its argument, so a scratch copy is passed. The check then demands
    // vnlTreeFound and the original bytes back.
    std::memcpy(key, &keys[i * kKeyLength], kKeyLength);
    if (tree.FindNearest(key) != vnlTreeFound || std::memcmp(key, &keys[i * kKeyLength], kKeyLength) != 0)
      Fail("lookup failed");
  }
  t.lookup = Seconds(start);

  start = Clock::now();
  size_t count = 0;
  uint8_t previous[kKeyLength] = {};
  // First and Next write each key into the buffer, and the walk ends at the first result other
  // than vnlTreeFound.
  for (int16_t r = tree.First(key); r == vnlTreeFound; r = tree.Next(key)) {
    // A strict increase also rejects duplicates. The count check after the loop catches keys that
    // are missing.
    if (count > 0 && std::memcmp(previous, key, kKeyLength) >= 0) Fail("walk out of order");
    std::memcpy(previous, key, kKeyLength);
    ++count;
  }
  t.walk = Seconds(start);
  if (count != n) Fail("walk missed keys");
  std::printf("  tree: depth %d, %d node pages of %d bytes\n", tree.GetDepth(), tree.GetPageCount(), tree.PageSize);
  tree.Close();
  pm->RemoveCacheSize(1, kCacheKilobytes);
  return t;
}

void Exec(sqlite3* db, const char* sql) {
  char* error = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
    // SQLite's message is printed if it gave one; otherwise a question mark is printed.
    std::fprintf(stderr, "%s: %s\n", sql, error ? error : "?");
    std::exit(1);
  }
}

Times RunSqlite(const std::string& dir, const std::vector<uint8_t>& keys, size_t n) {
  Times t;
  sqlite3* db = nullptr;
  if (sqlite3_open((dir + "/bench.db").c_str(), &db) != SQLITE_OK) Fail("cannot open the SQLite database");
  Exec(db, ("PRAGMA cache_size = -" + std::to_string(kCacheKilobytes)).c_str());
  // The tree's flush does not wait for the disk either.
  Exec(db, "PRAGMA synchronous = OFF");
  // WITHOUT ROWID stores the rows in the primary-key B-tree itself, so both sides keep one ordered
  // structure of bare keys.
  Exec(db, "CREATE TABLE t (k BLOB PRIMARY KEY) WITHOUT ROWID");
  sqlite3_stmt* insert = nullptr;
  sqlite3_stmt* find = nullptr;
  sqlite3_stmt* walk = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO t (k) VALUES (?)", -1, &insert, nullptr);
  sqlite3_prepare_v2(db, "SELECT k FROM t WHERE k = ?", -1, &find, nullptr);
  sqlite3_prepare_v2(db, "SELECT k FROM t ORDER BY k", -1, &walk, nullptr);

  auto start = Clock::now();
  // All inserts run in one transaction, so SQLite commits once rather than once per row.
  Exec(db, "BEGIN");
  for (size_t i = 0; i < n; ++i) {
    // SQLITE_STATIC is valid because the keys vector outlives each step.
    sqlite3_bind_blob(insert, 1, &keys[i * kKeyLength], kKeyLength, SQLITE_STATIC);
    if (sqlite3_step(insert) != SQLITE_DONE) Fail("SQLite insert failed");
    sqlite3_reset(insert);
  }
  Exec(db, "COMMIT");
  t.insert = Seconds(start);

  start = Clock::now();
  // Wrapping the lookups in a transaction keeps one read lock for the whole loop.
  Exec(db, "BEGIN");
  for (size_t i = 0; i < n; ++i) {
    sqlite3_bind_blob(find, 1, &keys[i * kKeyLength], kKeyLength, SQLITE_STATIC);
    // Each lookup must return a row holding all 16 bytes.
    if (sqlite3_step(find) != SQLITE_ROW || sqlite3_column_bytes(find, 0) != kKeyLength) Fail("SQLite lookup failed");
    sqlite3_reset(find);
  }
  Exec(db, "COMMIT");
  t.lookup = Seconds(start);

  start = Clock::now();
  size_t count = 0;
  uint8_t previous[kKeyLength] = {};
  while (sqlite3_step(walk) == SQLITE_ROW) {
    const void* k = sqlite3_column_blob(walk, 0);
    if (count > 0 && std::memcmp(previous, k, kKeyLength) >= 0) Fail("SQLite walk out of order");
    std::memcpy(previous, k, kKeyLength);
    ++count;
  }
  t.walk = Seconds(start);
  if (count != n) Fail("SQLite walk missed keys");
  sqlite3_finalize(insert);
  sqlite3_finalize(find);
  sqlite3_finalize(walk);
  sqlite3_close(db);
  return t;
}

}  // namespace

int main(int argc, char** argv) {
  size_t n = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 1000000;
  std::string dir;
  // A temporary directory is made only when no directory is given, and only that directory is
  // removed at the end.
  bool ownDir = argc <= 2;
  if (ownDir) {
    std::string tmpl = (std::filesystem::temp_directory_path() / "lumeno-bench-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) Fail("cannot make a temporary directory");
    dir = tmpl;
  } else {
    dir = argv[2];
  }

  // Random keys without duplicates (a duplicate of 16 random bytes is not
  // expected; the walks check the count).
  std::mt19937_64 rng(20261212);
  // The buffer holds n·16 bytes, filled 8 at a time by a fixed-seed generator, so every run uses
  // the same keys. One million keys take 2,000,000 draws.
  std::vector<uint8_t> keys(n * kKeyLength);
  for (size_t i = 0; i < keys.size(); i += 8) {
    uint64_t v = rng();
    std::memcpy(&keys[i], &v, 8);
  }

  std::printf("%zu random %d-byte keys, cache %d KiB, directory %s\n", n, kKeyLength, kCacheKilobytes, dir.c_str());
  Times ours = RunTree(dir, keys, n);
  Times lite = RunSqlite(dir, keys, n);
  std::printf("%-8s %12s %12s %8s\n", "", "B-tree [s]", "SQLite [s]", "ratio");
  // A ratio above 1 means the B-tree was slower than SQLite.
  auto row = [](const char* what, double a, double b) { std::printf("%-8s %12.3f %12.3f %8.2f\n", what, a, b, a / b); };
  row("insert", ours.insert, lite.insert);
  row("lookup", ours.lookup, lite.lookup);
  row("walk", ours.walk, lite.walk);
  if (ownDir) std::filesystem::remove_all(dir);
  return 0;
}
