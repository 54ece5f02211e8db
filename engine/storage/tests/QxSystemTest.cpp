/*
 * Tests the QxSystem helpers: path expansion against a base folder, file size and directory
 * queries, and byte-range locks on descriptors from the platform file API. It also covers the last
 * error, GUIDs, random names and pointer freeing. QxFileTest gives each test a folder named after
 * the process id and the test name, with an empty f.dat open read-write in fd, and removes the
 * folder afterwards.
 */
#include "engine/storage/QxSystem.h"
#include "platform/files/FileApi.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "platform/base/Exception.h"

namespace {

TEST(QxSystemTest, ExpandRelativePath) {
  struct Case {
    const char* base;
    const char* name;
    const char* result;
  } cases[] = {
      {"C:\\db\\", "..\\x\\t.dat", "C:\\x\\t.dat"},
      {"C:\\db\\", ".\\t.dat", "C:\\db\\t.dat"},
      {"C:\\db\\", "D:\\t.dat", "D:\\t.dat"},
      {"C:\\db\\", "", "C:\\db\\"},
      {"C:\\db", "", "C:\\db\\"},
      {"C:\\db", "t.dat", "C:\\db\\t.dat"},
      {"C:\\a\\b\\c", "..\\..\\t", "C:\\a\\t"},
      {"/srv/db/", "../x/t.dat", "/srv/x/t.dat"},
      {"/srv/db", "/etc/t", "/etc/t"},
      {"/srv", "../../../t", "/t"},  // never above the root
      {"/srv/db", "./t", "/srv/db/t"},
  };
  for (const auto& c : cases) EXPECT_EQ(QxExpandRelativePath(c.base, c.name), c.result) << c.name;
}

class QxFileTest : public ::testing::Test {
protected:
  void SetUp() override {
    dir = std::filesystem::temp_directory_path() /
          ("qxsys-" + std::to_string(getpid()) + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir);
    name = (dir / "f.dat").string();
    // The file is created and closed first, so fd opens an existing file in shared mode.
    OsFileClose(OsFileCreate(name));
    fd = OsFileOpen(name, OS_OPEN_READ_WRITE | OS_SHARE_DENY_NONE);
    ASSERT_GT(fd, 0);
  }
  void TearDown() override {
    OsFileClose(fd);
    std::filesystem::remove_all(dir);
  }
  std::filesystem::path dir;
  std::string name;
  int fd = -1;
};

TEST_F(QxFileTest, SizeAndDirectory) {
  EXPECT_TRUE(QxDirectoryExists(dir.string()));
  EXPECT_FALSE(QxDirectoryExists(name));
  EXPECT_FALSE(QxDirectoryExists((dir / "missing").string()));
  EXPECT_EQ(QxGetFileSize64(fd), 0);
  // QxSetFileSize both lengthens and shortens, while a negative size is rejected.
  EXPECT_TRUE(QxSetFileSize(fd, 5000));
  EXPECT_EQ(QxGetFileSize64(fd), 5000);
  EXPECT_TRUE(QxSetFileSize(fd, 10));
  EXPECT_EQ(QxGetFileSize64(fd), 10);
  EXPECT_FALSE(QxSetFileSize(fd, -1));
  // An invalid descriptor raises instead of giving a size.
  EXPECT_THROW(QxGetFileSize64(-1), Exception);
}

TEST_F(QxFileTest, RangeLocksConflictBetweenHandlesOfOneProcess) {
  const int other = OsFileOpen(name, OS_OPEN_READ_WRITE | OS_SHARE_DENY_NONE);
  ASSERT_GT(other, 0);
  EXPECT_TRUE(QxLockFileRange(fd, 10, 20));
  // Locks belong to the descriptor, so a second descriptor of the same process conflicts: 15..16
  // lies inside 10..20, which fd holds.
  EXPECT_FALSE(QxLockFileRange(other, 15, 16));
  EXPECT_EQ(QxGetLastError(), 33);  // lock violation
  EXPECT_TRUE(QxLockFileRange(other, 20, 30));  // end is exclusive
  EXPECT_TRUE(QxUnlockFileRange(fd, 10, 20));
  EXPECT_TRUE(QxLockFileRange(other, 15, 16));
  OsFileClose(other);
}

TEST(QxSystemRoutinesTest, LastErrorGuidAndRandomName) {
  QxSetLastError(33);
  EXPECT_EQ(QxGetLastError(), 33);

  TGUID g{1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
  // Every field, the eight-byte array included, is zeroed.
  QxNullGuid(g);
  EXPECT_EQ(g, TGUID{});

  for (int i = 0; i < 50; ++i) {
    // The length falls in the inclusive range 3..6, and equal bounds give exactly that length.
    const std::string name = QxRandomLowerName(3, 6);
    EXPECT_GE(name.size(), 3u);
    EXPECT_LE(name.size(), 6u);
    for (char c : name) EXPECT_TRUE(c >= 'a' && c <= 'z');
  }
  EXPECT_EQ(QxRandomLowerName(4, 4).size(), 4u);

  int* p = new int(5);
  // The object is deleted and the pointer itself is set to null.
  QxFreeAndNil(p);
  EXPECT_EQ(p, nullptr);
}

}  // namespace
