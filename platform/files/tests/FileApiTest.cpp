/*
 * Tests of the file layer declared in FileApi.h, checking return values and, after each failure,
 * the calling thread's last error code. Most tests build their files inside a TempDir. Several
 * fork child processes, through InChild or directly with pipes, to show that sharing modes and
 * range locks bind other processes just as they bind a second handle of the same process. Later
 * tests cover deleting and renaming open files, case-insensitive name resolution kept inside a
 * folder, directory searches, and wildcard masks, including one built so that a backtracking
 * matcher would take too long.
 */
#include "platform/files/FileApi.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <thread>

#include "platform/files/tests/TempDir.h"

namespace {

// The temporary stream is destroyed at the end of the statement, so the text is flushed and the
// file closed before the next call.
void WriteFile(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

// Checks existence through access rather than the layer, so the check opens no handle.
bool Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// Runs Body in a child process and returns its exit code.
template <typename F>
int InChild(F body) {
  pid_t pid = fork();
  // _exit skips atexit handlers and stdio flushing, so the child does not repeat the parent's test
  // reporting; the body's result becomes the exit status.
  if (pid == 0) _exit(body());
  int status = 0;
  waitpid(pid, &status, 0);
  // A child ended by a signal reports -1, which matches none of the codes the tests expect.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

TEST(FileApi, ReadWriteAtPositionsAndSize) {
  TempDir dir;
  int32_t h = OsFileCreate(dir / "a.dat");
  ASSERT_GT(h, 0);
  // Writing 5 bytes at offset 10 of an empty file extends it to 10 + 5 = 15 bytes.
  EXPECT_EQ(OsFileWrite(h, "hello", 5, 10), 5);
  EXPECT_EQ(OsFileSize(h), 15);
  char buf[8] = {};
  EXPECT_EQ(OsFileRead(h, buf, 5, 10), 5);
  EXPECT_EQ(std::string(buf, 5), "hello");
  // Bytes 12, 13 and 14 remain before the end at 15, so 3 of the 8 requested arrive.
  EXPECT_EQ(OsFileRead(h, buf, 8, 12), 3);  // short read at the end
  EXPECT_EQ(OsFileRead(h, buf, 8, 100), 0);
  EXPECT_EQ(OsFileRead(h, buf, 1, -1), -1);
  EXPECT_EQ(OsGetLastError(), OS_ERROR_NEGATIVE_SEEK);
  EXPECT_TRUE(OsSetFileSize(h, 4));
  EXPECT_EQ(OsFileSize(h), 4);
  EXPECT_TRUE(OsFileClose(h));
  // Closing an already closed handle fails, and so does any later use of it.
  EXPECT_FALSE(OsFileClose(h));
  EXPECT_EQ(OsGetLastError(), OS_ERROR_INVALID_HANDLE);
  EXPECT_EQ(OsFileRead(h, buf, 1, 0), -1);
  EXPECT_EQ(OsGetLastError(), OS_ERROR_INVALID_HANDLE);
}

TEST(FileApi, OpenFailuresGiveTheirCodes) {
  TempDir dir;
  EXPECT_EQ(OsFileOpen(dir / "missing.dat", OS_OPEN_READ | OS_SHARE_DENY_NONE), -1);
  EXPECT_EQ(OsGetLastError(), OS_ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(OsFileOpen(dir / "nodir/x.dat", OS_OPEN_READ | OS_SHARE_DENY_NONE), -1);
  // A missing directory in the path gives a different code than a missing file.
  EXPECT_EQ(OsGetLastError(), OS_ERROR_PATH_NOT_FOUND);
  ASSERT_TRUE(OsCreateDir(dir / "sub"));
  EXPECT_FALSE(OsCreateDir(dir / "sub"));
  EXPECT_EQ(OsGetLastError(), OS_ERROR_ALREADY_EXISTS);
}

TEST(FileApi, LastErrorIsPerThread) {
  // The main thread's 77 must survive another thread setting its own code to 5.
  OsSetLastError(77);
  uint32_t other = 0;
  std::thread([&] {
    OsSetLastError(5);
    other = OsGetLastError();
  }).join();
  EXPECT_EQ(other, 5u);
  EXPECT_EQ(OsGetLastError(), 77u);
}

TEST(FileApi, WriteOnReadOnlyHandleIsDenied) {
  TempDir dir;
  WriteFile(dir / "r.dat", "abc");
  int32_t h = OsFileOpen(dir / "r.dat", OS_OPEN_READ | OS_SHARE_DENY_NONE);
  ASSERT_GT(h, 0);
  EXPECT_EQ(OsFileWrite(h, "x", 1, 0), -1);
  EXPECT_EQ(OsGetLastError(), OS_ERROR_ACCESS_DENIED);
  // A read-only handle can still take exclusive range locks.
  int32_t h2 = OsFileOpen(dir / "r.dat", OS_OPEN_READ | OS_SHARE_DENY_NONE);
  // Locks belong to the handle, so a second read-only handle of the same process is refused the
  // same byte.
  EXPECT_TRUE(OsLockRange(h, 0, 1));
  EXPECT_FALSE(OsLockRange(h2, 0, 1));
  OsFileClose(h);
  OsFileClose(h2);
}

TEST(FileApi, SharingModes) {
  TempDir dir;
  std::string f = dir / "s.dat";
  WriteFile(f, "x");
  struct Case {
    uint32_t first, second;
    bool secondOpens;
  };
  // Each case opens First and then Second. For example, a reader that denies write lets another
  // reader in but refuses a read-write open, and an existing writer refuses a newcomer that would
  // deny write. Compat mode refuses even a deny-none reader.
  const Case cases[] = {
      {OS_OPEN_READ_WRITE | OS_SHARE_DENY_NONE, OS_OPEN_READ_WRITE | OS_SHARE_DENY_NONE, true},
      {OS_OPEN_READ_WRITE | OS_SHARE_EXCLUSIVE, OS_OPEN_READ | OS_SHARE_DENY_NONE, false},
      {OS_OPEN_READ | OS_SHARE_DENY_NONE, OS_OPEN_READ_WRITE | OS_SHARE_EXCLUSIVE, false},
      {OS_OPEN_READ | OS_SHARE_DENY_WRITE, OS_OPEN_READ | OS_SHARE_DENY_NONE, true},
      {OS_OPEN_READ | OS_SHARE_DENY_WRITE, OS_OPEN_READ_WRITE | OS_SHARE_DENY_NONE, false},
      {OS_OPEN_READ_WRITE | OS_SHARE_DENY_NONE, OS_OPEN_READ | OS_SHARE_DENY_WRITE, false},
      {OS_OPEN_READ | OS_SHARE_DENY_NONE, OS_OPEN_READ | OS_SHARE_DENY_WRITE, true},
      {OS_OPEN_READ | OS_SHARE_COMPAT, OS_OPEN_READ | OS_SHARE_DENY_NONE, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.first << " then " << c.second);
    int32_t a = OsFileOpen(f, c.first);
    // The previous round closed both of its handles, so the first open must succeed every time.
    ASSERT_GT(a, 0);
    int32_t b = OsFileOpen(f, c.second);
    EXPECT_EQ(b > 0, c.secondOpens);
    if (b > 0) OsFileClose(b);
    else EXPECT_EQ(OsGetLastError(), OS_ERROR_SHARING_VIOLATION);
    // The same conflict holds for another process.
    int child = InChild([&] {
      int32_t h = OsFileOpen(f, c.second);
      // 1 means opened, 0 a sharing violation, 2 any other failure, so a wrong error code fails
      // the expectation.
      return h > 0 ? 1 : (OsGetLastError() == OS_ERROR_SHARING_VIOLATION ? 0 : 2);
    });
    EXPECT_EQ(child, c.secondOpens ? 1 : 0);
    // A is closed only after the child has finished, so the child always meets the first handle
    // still open.
    OsFileClose(a);
  }
  // Creating a file truncates it only when no one holds it open.
  int32_t a = OsFileOpen(f, OS_OPEN_READ | OS_SHARE_DENY_NONE);
  // Creating would truncate, so it is refused while A is open, and the file keeps its single byte.
  EXPECT_EQ(OsFileCreate(f), -1);
  EXPECT_EQ(OsGetLastError(), OS_ERROR_SHARING_VIOLATION);
  EXPECT_EQ(OsFileSize(a), 1);
  OsFileClose(a);
}

TEST(FileApi, TwoHandlesOfOneProcessContendForARange) {
  TempDir dir;
  WriteFile(dir / "l.dat", "0123456789");
  int32_t a = OsFileOpen(dir / "l.dat", OS_OPEN_READ_WRITE | OS_SHARE_DENY_NONE);
  int32_t b = OsFileOpen(dir / "l.dat", OS_OPEN_READ_WRITE | OS_SHARE_DENY_NONE);
  ASSERT_GT(a, 0);
  ASSERT_GT(b, 0);
  // Covers bytes 2 to 5.
  EXPECT_TRUE(OsLockRange(a, 2, 4));
  // Byte 5 is the last byte of A's range.
  EXPECT_FALSE(OsLockRange(b, 5, 1));
  EXPECT_EQ(OsGetLastError(), OS_ERROR_LOCK_VIOLATION);
  EXPECT_FALSE(OsLockRange(a, 3, 1));  // the same handle cannot lock twice
  // Bytes 6 and 7 lie just past A's range.
  EXPECT_TRUE(OsLockRange(b, 6, 2));   // adjacent bytes are free
  // Bytes 2 and 3 are only part of A's range, not the exact range it locked.
  EXPECT_FALSE(OsUnlockRange(a, 2, 2));  // only the exact range unlocks
  EXPECT_EQ(OsGetLastError(), OS_ERROR_NOT_LOCKED);
  // Closing another descriptor of the file keeps a's lock.
  int32_t c = OsFileOpen(dir / "l.dat", OS_OPEN_READ | OS_SHARE_DENY_NONE);
  // With classic POSIX record locks, closing any descriptor of a file drops all of the process's
  // locks on it; here A's lock must remain.
  OsFileClose(c);
  EXPECT_FALSE(OsLockRange(b, 2, 1));
  EXPECT_TRUE(OsUnlockRange(a, 2, 4));
  EXPECT_TRUE(OsLockRange(b, 2, 1));
  OsFileClose(b);
  // Closing a handle drops its locks.
  EXPECT_TRUE(OsLockRange(a, 2, 1));
  OsFileClose(a);
}

TEST(FileApi, TwoProcessesContendForARange) {
  TempDir dir;
  std::string f = dir / "l.dat";
  WriteFile(f, "0123456789");
  int32_t a = OsFileOpen(f, OS_OPEN_READ_WRITE | OS_SHARE_DENY_NONE);
  // The parent holds bytes 4 and 5.
  ASSERT_TRUE(OsLockRange(a, 4, 2));
  auto childTries = [&](int64_t start) {
    return InChild([&] {
      int32_t h = OsFileOpen(f, OS_OPEN_READ_WRITE | OS_SHARE_DENY_NONE);
      // 3 means the open failed, 1 the lock was granted, 0 it was refused with a lock violation, 2
      // any other failure.
      if (h <= 0) return 3;
      if (OsLockRange(h, start, 1)) return 1;
      return OsGetLastError() == OS_ERROR_LOCK_VIOLATION ? 0 : 2;
    });
  };
  // Byte 5 is held by the parent; byte 6 is free. Each child's handle ends with the child, so its
  // lock never outlives the call.
  EXPECT_EQ(childTries(5), 0);
  EXPECT_EQ(childTries(6), 1);
  OsUnlockRange(a, 4, 2);
  EXPECT_EQ(childTries(5), 1);

  // A lock held by the other process is released when that process ends.
  int ready[2], done[2];
  // Ready tells the parent that the child holds its lock; done keeps the child alive until the
  // parent has tried the byte itself.
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(done), 0);
  pid_t pid = fork();
  if (pid == 0) {
    int32_t h = OsFileOpen(f, OS_OPEN_READ_WRITE | OS_SHARE_DENY_NONE);
    char c = OsLockRange(h, 0, 1) ? 'y' : 'n';
    (void)!write(ready[1], &c, 1);
    (void)!read(done[0], &c, 1);
    _exit(0);
  }
  char c = 0;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  EXPECT_EQ(c, 'y');
  EXPECT_FALSE(OsLockRange(a, 0, 1));
  (void)!write(done[1], &c, 1);
  int status;
  // Waiting for the child's exit ensures its descriptors are closed before the parent retries the
  // byte.
  waitpid(pid, &status, 0);
  EXPECT_TRUE(OsLockRange(a, 0, 1));
  OsFileClose(a);
  for (int fd : {ready[0], ready[1], done[0], done[1]}) close(fd);
}

TEST(FileApi, DescriptorZeroIsAValidHandle) {
  TempDir dir;
  std::string f = dir / "z.dat";
  WriteFile(f, "zero");
  int code = InChild([&] {
    // With descriptor 0 free, open picks it as the lowest free number, yet the handle returned
    // must still be positive and usable for read and close.
    close(0);
    int32_t h = OsFileOpen(f, OS_OPEN_READ | OS_SHARE_DENY_NONE);
    if (h <= 0) return 1;
    char buf[4];
    if (OsFileRead(h, buf, 4, 0) != 4 || std::string(buf, 4) != "zero") return 2;
    return OsFileClose(h) ? 0 : 3;
  });
  EXPECT_EQ(code, 0);
}

TEST(FileApi, DeleteAndRenameRespectOpenFilesAndExistingNames) {
  TempDir dir;
  WriteFile(dir / "a.dat", "a");
  WriteFile(dir / "b.dat", "b");
  int32_t h = OsFileOpen(dir / "a.dat", OS_OPEN_READ | OS_SHARE_DENY_NONE);
  // An open handle blocks both delete and rename.
  EXPECT_FALSE(OsDeleteFile(dir / "a.dat"));
  EXPECT_EQ(OsGetLastError(), OS_ERROR_SHARING_VIOLATION);
  EXPECT_FALSE(OsRenameFile(dir / "a.dat", dir / "c.dat"));
  EXPECT_EQ(OsGetLastError(), OS_ERROR_SHARING_VIOLATION);
  OsFileClose(h);
  // Renaming onto an existing name is refused even though nothing is open.
  EXPECT_FALSE(OsRenameFile(dir / "a.dat", dir / "b.dat"));
  EXPECT_EQ(OsGetLastError(), OS_ERROR_ALREADY_EXISTS);
  EXPECT_TRUE(OsRenameFile(dir / "a.dat", dir / "c.dat"));
  EXPECT_TRUE(Exists(dir / "c.dat"));
  EXPECT_TRUE(OsDeleteFile(dir / "c.dat"));
  // Deleting a file a second time reports it as missing.
  EXPECT_FALSE(OsDeleteFile(dir / "c.dat"));
  EXPECT_EQ(OsGetLastError(), OS_ERROR_FILE_NOT_FOUND);
  ASSERT_TRUE(OsCreateDir(dir / "d"));
  WriteFile(dir / "d/x", "x");
  EXPECT_FALSE(OsRemoveDir(dir / "d"));
  EXPECT_EQ(OsGetLastError(), OS_ERROR_DIR_NOT_EMPTY);
}

TEST(FileApi, NamesResolveCaseInsensitivelyInsideTheFolder) {
  TempDir dir;
  ASSERT_TRUE(OsCreateDir(dir / "Sub"));
  WriteFile(dir / "Sub/Table.DAT", "t");
  std::string path;
  // Components are matched to the names on disk, so the result carries the on-disk spelling.
  ASSERT_TRUE(OsResolveName(dir.Path(), "sub\\TABLE.dat", path));
  EXPECT_EQ(path, dir / "Sub/Table.DAT");
  // A trailing slash on the root and a "." component are accepted; the missing last component
  // keeps the spelling given.
  ASSERT_TRUE(OsResolveName(dir.Path() + "/", ".\\sub/new.dat", path));
  EXPECT_EQ(path, dir / "Sub/new.dat");
  ASSERT_TRUE(OsResolveName(dir.Path(), "", path));
  EXPECT_EQ(path, dir.Path() + "/");
  // Each of these is refused, including "a/../b", which would end inside the folder.
  for (const char* bad : {"..\\x.dat", "sub\\..\\..\\x.dat", "/etc/passwd", "\\x.dat", "C:\\x.dat", "a/../b"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(OsResolveName(dir.Path(), bad, path));
    EXPECT_EQ(OsGetLastError(), OS_ERROR_INVALID_NAME);
  }
  ASSERT_TRUE(OsResolveName("", "a\\b.dat", path));
  EXPECT_EQ(path, "a/b.dat");
}

TEST(FileApi, FindListsMatchingEntries) {
  TempDir dir;
  WriteFile(dir / "One.DAT", "12345");
  WriteFile(dir / "two.dat", "1");
  WriteFile(dir / "three.idx", "1");
  ASSERT_TRUE(OsCreateDir(dir / "sub.dat"));
  OsFindData d;
  std::vector<std::string> names;
  // The match ignores case, so One.DAT is listed; the directory sub.dat is left out because Attr
  // is 0.
  for (bool ok = OsFindFirst(dir / "*.dat", 0, d); ok; ok = OsFindNext(d)) names.push_back(d.Name);
  OsFindClose(d);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"One.DAT", "two.dat"}));
  ASSERT_TRUE(OsFindFirst(dir / "one.dat", 0, d));
  EXPECT_EQ(d.Size, 5);
  EXPECT_EQ(d.Attr & OS_ATTR_DIRECTORY, 0u);
  OsFindClose(d);
  EXPECT_FALSE(OsFindFirst(dir / "sub.dat", 0, d));
  ASSERT_TRUE(OsFindFirst(dir / "sub.dat", OS_ATTR_DIRECTORY, d));
  EXPECT_NE(d.Attr & OS_ATTR_DIRECTORY, 0u);
  OsFindClose(d);
  EXPECT_TRUE(OsMatchesMask("abc.txt", "A?C.*"));
  // A name with no dot matches a mask ending in ".*".
  EXPECT_TRUE(OsMatchesMask("abc", "abc.*"));
  EXPECT_FALSE(OsMatchesMask("abcd.txt", "abc.*"));
}

TEST(FileApi, MasksMatchWholeNamesInBoundedTime) {
  struct Case {
    const char* name;
    const char* mask;
    bool match;
  };
  // The whole name must match: an empty mask matches only an empty name, and "*ab" fails for
  // "abac" even though "ab" occurs at its start.
  const Case cases[] = {
      {"table.dat", "*", true},          {"", "*", true},
      {"", "", true},                    {"a", "", false},
      {"table.dat", "t*e.d?t", true},    {"table.dat", "t*e.d?", false},
      {"aXbXc", "a*b*c", true},          {"aXbXc", "a*c*b", false},
      {"abab", "*ab", true},             {"abac", "*ab", false},
      {"x", "x.*", true},                {"x.", "x.*", true},
      {"xy", "x.*", false},              {"ab", "a*.*", true},
      {"A.Idx", "?.i*", true},           {"mississippi", "m*iss*ppi", true},
      {"mississippi", "m*iss*x", false}, {"x", "x**", true},
  };
  for (const Case& c : cases) EXPECT_EQ(OsMatchesMask(c.name, c.mask), c.match) << c.name << " / " << c.mask;
  // Many stars against a long name that fails at its last character: a
  // matcher that tries every split would not finish.
  std::string name(200, 'a'), mask;
  // Builds 20 pairs of "*a" against 200 letters "a"; appending "b" makes the match fail only at
  // the last character.
  for (int i = 0; i < 20; ++i) mask += "*a";
  EXPECT_TRUE(OsMatchesMask(name, mask));
  EXPECT_FALSE(OsMatchesMask(name, mask + "b"));
}
