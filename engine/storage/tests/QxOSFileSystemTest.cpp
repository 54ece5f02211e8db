/*
 * Tests TqxOSFileSystem, which maps names relative to a root folder onto real files. Names are
 * matched without regard to case, and a path that would leave the root is refused with
 * OS_ERROR_INVALID_NAME. Handles returned by FileCreate or FileOpen are passed to the size,
 * truncate, range-lock and find calls. Each test builds its file system over its own TempDir, so
 * the tests share no state.
 */
#include "engine/storage/QxOSFileSystem.h"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/files/tests/TempDir.h"

TEST(QxOSFileSystem, NamesStayInsideTheRoot) {
  TempDir dir;
  TqxOSFileSystem fs;
  // The root keeps the trailing separator exactly as given, while a default-built file system has
  // an empty root.
  fs.SetRootDir(dir.Path() + "/");
  EXPECT_EQ(fs.GetRootDir(), dir.Path() + "/");
  EXPECT_EQ(TqxOSFileSystem().GetRootDir(), "");
  int32_t h = fs.FileCreate("Parts.DAT");
  ASSERT_GT(h, 0);
  fs.FileClose(h);
  // ResolveName returns the spelling the existing entry has on disk, so a lower-case query still
  // yields "Parts.DAT".
  EXPECT_EQ(fs.ResolveName("parts.dat"), dir / "Parts.DAT");
  EXPECT_TRUE(QxFileExists(&fs, "PARTS.dat"));
  EXPECT_FALSE(QxFileExists(&fs, "other.dat"));
  ASSERT_TRUE(fs.CreateDir("Blobs"));
  // QxFileExists reports only files, so the folder just made does not count.
  EXPECT_FALSE(QxFileExists(&fs, "blobs"));
  // Names that would leave the folder are refused.
  EXPECT_EQ(fs.FileCreate("..\\escape.dat"), -1);
  EXPECT_EQ(fs.GetLastError(), OS_ERROR_INVALID_NAME);
  EXPECT_EQ(fs.FileOpen("/etc/passwd", qxOpenRead | qxShareDenyNone), -1);
  // The check applies after ".." is resolved, so a detour through an existing folder still counts
  // as leaving the root.
  EXPECT_FALSE(fs.DeleteFile("blobs\\..\\..\\x"));
  EXPECT_EQ(fs.ResolveName("..\\..\\x"), "");
  EXPECT_FALSE(fs.RenameFile("parts.dat", "..\\moved.dat"));
  // Moving into a subfolder stays inside the root and is allowed, with both names matched without
  // regard to case.
  EXPECT_TRUE(fs.RenameFile("parts.dat", "blobs\\moved.dat"));
  EXPECT_TRUE(QxFileExists(&fs, "BLOBS\\MOVED.DAT"));
}

TEST(QxOSFileSystem, SizeTruncateAndEnd) {
  TempDir dir;
  TqxOSFileSystem fs(dir.Path());
  int32_t h = fs.FileCreate("t.dat");
  char data[100] = {};
  ASSERT_EQ(fs.FileWrite(h, data, 100, 0), 100);
  fs.Truncate(h, 200);  // never lengthens
  EXPECT_EQ(fs.FileSize(h), 100);
  // IsBeyondEnd is true from the file size on: in a 100-byte file offset 100 is past the last
  // byte, while offset 99 is not.
  EXPECT_TRUE(fs.IsBeyondEnd(h, 100));
  EXPECT_FALSE(fs.IsBeyondEnd(h, 99));
  fs.Truncate(h, 40);
  EXPECT_EQ(fs.FileSize(h), 40);
  // A negative offset reads nothing rather than raising.
  EXPECT_EQ(fs.FileRead(h, data, 10, -5), 0);
  fs.FileClose(h);
  // Once closed, the handle is unknown, so asking its size raises.
  EXPECT_THROW(fs.FileSize(h), Exception);
  int32_t r = fs.FileOpen("t.dat", qxOpenRead | qxShareDenyNone);
  // A handle opened only for reading cannot change the file's size.
  EXPECT_THROW(fs.Truncate(r, 10), EInOutError);
  fs.FileClose(r);
}

TEST(QxOSFileSystem, LockRangeBetweenHandles) {
  TempDir dir;
  TqxOSFileSystem fs(dir.Path());
  fs.FileClose(fs.FileCreate("l.dat"));
  int32_t a = fs.FileOpen("l.dat", qxOpenReadWrite | qxShareDenyNone);
  int32_t b = fs.FileOpen("l.dat", qxOpenReadWrite | qxShareDenyNone);
  EXPECT_EQ(fs.LockRange(a, true, 768, 778), 1);
  // The second handle's range overlaps the range the first handle holds, so it fails with code 33
  // until that lock is released.
  EXPECT_EQ(fs.LockRange(b, false, 777, 778), 0);
  EXPECT_EQ(fs.GetLastError(), 33);
  EXPECT_EQ(fs.UnlockRange(a, true, 768, 778), 1);
  EXPECT_EQ(fs.LockRange(b, false, 777, 778), 1);
  fs.FileClose(a);
  fs.FileClose(b);
  // An exclusive opener keeps others out with a sharing violation.
  int32_t x = fs.FileOpen("L.DAT", qxOpenReadWrite | qxShareExclusive);
  ASSERT_GT(x, 0);
  // While the exclusive handle is open, every other open fails with 32 and deletion is refused.
  EXPECT_EQ(fs.FileOpen("l.dat", qxOpenRead | qxShareDenyNone), -1);
  EXPECT_EQ(fs.GetLastError(), 32);
  EXPECT_FALSE(fs.DeleteFile("l.dat"));
  fs.FileClose(x);
  EXPECT_TRUE(fs.DeleteFile("l.dat"));
}

TEST(QxOSFileSystem, FindWalksTheFolder) {
  TempDir dir;
  TqxOSFileSystem fs(dir.Path());
  for (const char* n : {"a.dat", "B.DAT", "c.idx"}) fs.FileClose(fs.FileCreate(n));
  TqxFindFileRec rec;
  int count = 0;
  // The pattern matches without regard to case, so "B.DAT" counts and "c.idx" does not.
  for (bool ok = fs.FindFirst("*.dat", 0, rec); ok; ok = fs.FindNext(rec)) ++count;
  fs.FindClose(rec);
  EXPECT_EQ(count, 2);
}

TEST(QxOSFileSystem, EightBitNamesBecomeUtf8OnDisk) {
  TempDir dir;
  TqxOSFileSystem fs(dir.Path());
  const std::string ansiName = "Ma\xDF" "e.dat";  // "Maße.dat" in Windows-1252
  fs.FileClose(fs.FileCreate(ansiName));
  // On disk the name is stored in UTF-8, while FindFirst hands back the 8-bit spelling the caller
  // used.
  std::ifstream onDisk(dir / "Ma\xC3\x9F" "e.dat");
  EXPECT_TRUE(onDisk.good());
  TqxFindFileRec rec;
  ASSERT_TRUE(fs.FindFirst("ma*.dat", 0, rec));
  EXPECT_EQ(rec.Name, ansiName);
  fs.FindClose(rec);
}
