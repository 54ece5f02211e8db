/*
 * Tests the file-name helpers: the blob format read from a file's extension, splitting and
 * composing paths, and existence and deletion checks against a real temporary file.
 */
#include "engine/storage/VnlFileNames.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

TEST(VnlFileNamesTest, BlobFormatFromExtension) {
  struct {
    const char* name;
    int format;
  } cases[] = {{"a.bmp", 1}, {"a.DIB", 1}, {"x/y.pcx", 2}, {"s.Wav", 3}, {"m.wmf", 4},
               {"m.EMF", 4}, {"g.gif", 5}, {"p.jpg", 6},   {"p.jpeg", 6}, {"p.png", 0},
               {"noext", 0}, {"dir.jpg\\file", 0}};
  // Extensions match without regard to case. Unknown extensions give 0, and so does a name whose
  // last component after a backslash has none.
  for (auto c : cases) EXPECT_EQ(VnlBlobFormatOfFile(c.name), c.format) << c.name;
}

TEST(VnlFileNamesTest, SplitAndCompose) {
  std::string dir, base, ext;
  VnlSplitFileName("C:\\data\\parts.dat", dir, base, ext);
  EXPECT_EQ(dir, "C:\\data\\");
  EXPECT_EQ(base, "parts");
  EXPECT_EQ(ext, ".dat");
  VnlSplitFileName("/a.b/readme", dir, base, ext);
  EXPECT_EQ(dir, "/a.b/");
  EXPECT_EQ(base, "readme");
  EXPECT_EQ(ext, "");
  VnlSplitFileName("x.0123456789abcdefXYZ", dir, base, ext);
  // The extension is cut to 16 characters, dot included.
  EXPECT_EQ(ext, ".0123456789abcde");
  EXPECT_EQ(VnlExtractBaseName("/tmp/t.tar.gz"), "t.tar");
  // The name's directory part is dropped and its extension replaced, and the doubled slash after
  // the directory collapses to one.
  EXPECT_EQ(VnlComposeFileName("/db//", "old/parts.x", ".idx"), "/db/parts.idx");
  EXPECT_EQ(VnlComposeFileName("db", "parts", ".dat"), "db/parts.dat");
  EXPECT_EQ(VnlExpandFileNameShort("/a/b/../c/./d"), "/a/c/d");
}

TEST(VnlFileNamesTest, ExistingFileAndDelete) {
  const auto dir = std::filesystem::temp_directory_path() /
                   ("vnlfiles_" + std::to_string(::getpid()) + "_" +
                    ::testing::UnitTest::GetInstance()->current_test_info()->name());
  std::filesystem::create_directories(dir);
  const std::string file = (dir / "f.txt").string();
  std::ofstream(file) << "x";
  // The file is made read-only, so the checks show a read-only file still exists and can be
  // deleted.
  std::filesystem::permissions(file, std::filesystem::perms::owner_read);
  EXPECT_TRUE(VnlIsExistingFile(file));
  EXPECT_FALSE(VnlIsExistingFile(dir.string()));
  EXPECT_EQ(VnlDeleteFileShort(file), 0);
  EXPECT_FALSE(VnlIsExistingFile(file));
  // Deleting a file that is gone returns nonzero.
  EXPECT_NE(VnlDeleteFileShort(file), 0);
  std::filesystem::remove_all(dir);
}

}  // namespace
