/*
 * Tests TqxFileSystemStream on files in a temporary directory: its 16-bit return codes, the reopen
 * after a failed read, and byte-range locks as seen from a second stream and from a second
 * process.
 */
#include "engine/storage/QxFileSystemStream.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "engine/storage/QxOSFileSystem.h"
#include "platform/files/tests/TempDir.h"

class StreamTest : public testing::Test {
protected:
  TempDir dir;
  TqxOSFileSystem fs{dir.Path()};
  TqxFileSystemStream stream{&fs};
  ~StreamTest() override { stream.Close(); }
};

TEST_F(StreamTest, ShortReadClosesAndTheNextReadReopens) {
  ASSERT_EQ(stream.Create("log.dat", qxOpenReadWrite | qxShareDenyNone), 0);
  ASSERT_EQ(stream.WriteAt(6, "abcdef", false, 0), 0);
  EXPECT_EQ(stream.GetSize(), 6);
  char buf[8];
  // Only two bytes lie past offset 4, so the short read returns 65534, sets the status and closes
  // the handle.
  EXPECT_EQ(stream.ReadAt(4, buf, false, 4), static_cast<uint16_t>(-2));
  EXPECT_EQ(stream.Status, vnlStreamReadFailed);
  EXPECT_EQ(stream.Handle, -1);
  // The next read reopens the file and reads three bytes from offset 1.
  ASSERT_EQ(stream.ReadAt(3, buf, false, 1), 0);
  EXPECT_EQ(std::string(buf, 3), "bcd");
  EXPECT_EQ(stream.Truncate(2), 0);
  EXPECT_EQ(stream.GetSize(), 2);
  stream.Close();
  EXPECT_EQ(stream.DeleteFile(), 0);
  // The file is gone, so the second delete fails with 65533.
  EXPECT_EQ(stream.DeleteFile(), static_cast<uint16_t>(-3));
}

TEST_F(StreamTest, OpenOfAMissingFile) {
  // A failed open leaves no handle, so the size is -1 and writes fail with 65535.
  EXPECT_EQ(stream.Open("missing.dat", qxOpenReadWrite | qxShareDenyNone), 65535);
  EXPECT_EQ(stream.GetSize(), -1);
  char c = 'x';
  EXPECT_EQ(stream.WriteAt(1, &c, false, 0), 65535);
}

TEST_F(StreamTest, ReadOnlyStreamFailsToWrite) {
  ASSERT_EQ(stream.Create("r.dat", qxOpenRead | qxShareDenyNone), 0);
  // A write on a read-only handle fails and closes it.
  EXPECT_EQ(stream.WritePlainAt(1, "x", 0), static_cast<uint16_t>(-3));
  EXPECT_EQ(stream.Handle, -1);
}

TEST_F(StreamTest, NestedFileLockAndRangeTests) {
  ASSERT_EQ(stream.Create("lock.dat", qxOpenReadWrite | qxShareDenyNone), 0);
  TqxFileSystemStream other(&fs);
  ASSERT_EQ(other.Open("lock.dat", qxOpenReadWrite | qxShareDenyNone), 0);
  EXPECT_EQ(stream.LockFile(), 1);
  // File locks nest: two LockFile calls need two UnlockFile calls before another stream sees byte
  // 0 free.
  EXPECT_EQ(stream.LockFile(), 1);
  EXPECT_TRUE(other.IsRangeLocked(0, 1));
  stream.UnlockFile();
  EXPECT_TRUE(other.IsRangeLocked(0, 1));
  stream.UnlockFile();
  EXPECT_FALSE(other.IsRangeLocked(0, 1));
  EXPECT_FALSE(other.IsRangeLocked(0, 1));  // the test leaves the byte free

  EXPECT_TRUE(stream.LockRange(true, 100, 4));
  // The held range 100 to 103 blocks another stream's lock on byte 103.
  EXPECT_FALSE(other.LockRange(true, 103, 1));
  EXPECT_TRUE(other.IsRangeLocked(100, 1));
  EXPECT_EQ(stream.UnlockRange(true, 100, 4), 1);
  EXPECT_FALSE(other.IsRangeLocked(100, 4));
  other.Close();
}

TEST_F(StreamTest, RangeHeldByAnotherProcess) {
  ASSERT_EQ(stream.Create("lock.dat", qxOpenReadWrite | qxShareDenyNone), 0);
  int ready[2], done[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(done), 0);
  pid_t pid = fork();
  // The child locks byte 10 through its own stream, reports y or n on one pipe, and holds the lock
  // until the parent writes on the other pipe.
  if (pid == 0) {
    TqxFileSystemStream s(&fs);
    char c = (s.Open("lock.dat", qxOpenReadWrite | qxShareDenyNone) == 0 && s.LockRange(true, 10, 1)) ? 'y' : 'n';
    (void)!write(ready[1], &c, 1);
    (void)!read(done[0], &c, 1);
    _exit(0);
  }
  char c = 0;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  EXPECT_EQ(c, 'y');
  EXPECT_TRUE(stream.IsRangeLocked(10, 1));
  EXPECT_FALSE(stream.IsRangeLocked(11, 1));
  (void)!write(done[1], &c, 1);
  int status;
  waitpid(pid, &status, 0);
  // The child has exited, so its lock is gone.
  EXPECT_FALSE(stream.IsRangeLocked(10, 1));
  for (int fd : {ready[0], ready[1], done[0], done[1]}) close(fd);
}
