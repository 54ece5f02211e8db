/*
 * Tests the named shared-memory stream: how construction normalises size and time-out, the bounds
 * on position, reads and writes, lock ownership between two objects on one name, and the sample
 * block protocol. In that protocol a writer stores a byte count followed by value/time pairs, and
 * the reader takes the pairs and clears the count, also across processes and against a lock held
 * by another process.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "platform/base/ByteOrder.h"
#include "core/IntStreamList.h"
#include "core/MapStream.h"
#include "core/tests/TestProcess.h"
#include "platform/shm/NamedEvent.h"

namespace {


// Builds value/time pairs, so Count is twice pairs.
TIntStreamList Scan(int pairs) {
  TIntStreamList s;
  for (int i = 0; i < pairs; ++i) {
    s.Add(1000 - i);  // value in µm
    s.Add(i * 2000);  // time in µs
  }
  return s;
}

}  // namespace

TEST(MapStreamTest, CreateNormalisesSizeAndTimeOut) {
  // Sizes of zero, negative or far too large become 65535 while 0x80000 is kept; time-outs of 0 or
  // 6000 become 2000 while 1, 2000 and 5000 are kept.
  struct Case {
    int32_t size, timeOut, wantSize, wantTimeOut;
  } cases[] = {{0, 0, 65535, 2000},          {-5, 6000, 65535, 2000}, {0x7FFFFFFF, 1, 65535, 1},
               {0x80000, 5000, 0x80000, 5000}, {100, 2000, 100, 2000}};
  for (const auto& c : cases) {
    TMapStream m(UniqueName("norm"), c.size, c.timeOut);
    EXPECT_EQ(m.Size(), c.wantSize);
    EXPECT_EQ(m.TimeOut(), c.wantTimeOut);
  }
}

TEST(MapStreamTest, ReadsAndWritesStopShortOfTheEnd) {
  TMapStream m(UniqueName("edge"), 64, 2000);
  std::vector<uint8_t> buf(64, 0x33);
  // Position 16 in a 64-byte block leaves 48 bytes, of which at most 47 can move in one call; a
  // refused call leaves Position unchanged.
  m.Seek(16);
  EXPECT_FALSE(m.Write(buf.data(), 48));  // exactly size - position: refused
  EXPECT_EQ(m.Position(), 16);
  EXPECT_TRUE(m.Write(buf.data(), 47));
  EXPECT_EQ(m.Position(), 63);
  m.Seek(64);  // outside: ignored
  EXPECT_EQ(m.Position(), 63);
  m.Seek(16);
  EXPECT_FALSE(m.Read(buf.data(), 48));
  EXPECT_TRUE(m.Read(buf.data(), 47));
  // A negative length is refused.
  EXPECT_FALSE(m.Read(buf.data(), -1));
  // Clear zeroes the block and returns to position 0, as the read of byte 16 below shows.
  EXPECT_TRUE(m.Clear());
  EXPECT_EQ(m.Position(), 0);
  m.Seek(16);
  uint8_t b = 1;
  EXPECT_TRUE(m.Read(&b, 1));
  EXPECT_EQ(b, 0);
}

TEST(MapStreamTest, UnlockReleasesOnlyTheOwnLock) {
  const std::string name = UniqueName("own");
  // Both objects open the same block; the 1 ms time-out keeps failed Lock calls short.
  TMapStream a(name, 4096, 1);
  TMapStream b(name, 4096, 1);
  ASSERT_TRUE(a.Lock());
  b.Unlock();  // b does not hold it: the lock stays with a
  // Clear also needs the lock, so it fails while a holds it.
  EXPECT_FALSE(b.Lock());
  EXPECT_FALSE(b.Clear());
  a.Unlock();
  a.Unlock();  // a second release does not free the lock twice
  EXPECT_TRUE(b.Lock());
  // a cannot take the lock while b holds it.
  EXPECT_FALSE(a.Lock());
  b.Unlock();
}

TEST(MapStreamTest, ReaderRefusesDamagedCounts) {
  const std::string name = UniqueName("bad");
  TMapStream w(name, TMapStream::SampleBlockSize, 2000);
  TMapStream r(name, TMapStream::SampleBlockSize, 2000);
  // The first four bytes hold the block's byte count, which must be a positive multiple of 8 that
  // fits in the block.
  struct Case {
    const char* what;
    int32_t count;
  } cases[] = {{"empty block", 0},          {"negative", -8},
               {"not pairs", 12},           {"not whole integers", 6},
               {"beyond the block", 524288}, {"one pair beyond the block", 524280 + 8}};
  for (const auto& c : cases) {
    uint8_t n[4];
    PutLeI32(n, c.count);
    ASSERT_TRUE(w.Clear());
    ASSERT_TRUE(w.Write(n, 4));
    // samples is filled first so a refused read can be seen to leave it unchanged.
    TIntStreamList samples = Scan(3);
    EXPECT_FALSE(ReadSampleBlock(r, samples)) << c.what;
    EXPECT_EQ(samples.Count(), 6) << c.what;  // unchanged
    w.Seek(0);
    ASSERT_TRUE(w.Read(n, 4));
    EXPECT_EQ(GetLeI32(n), 0) << c.what;  // cleared in every case
  }
}

TEST(MapStreamTest, SamplesWrittenInOneProcessAreReadInTheOther) {
  const std::string name = UniqueName("CNCCH1");
  TMapStream reader(name, TMapStream::SampleBlockSize, 2000);  // the operator side exists first
  TPeerProcess writer([&](int report) {
    TMapStream m(name, TMapStream::SampleBlockSize, 2000);
    // 65535 pairs give 131070 integers, the stream's limit.
    TIntStreamList s = Scan(65535);
    // The child reports 'W' only after the block is written, and exits with 3 if the write failed.
    return WriteSampleBlock(m, s) ? (Report(report, 'W'), 0) : 3;
  });
  ASSERT_EQ(writer.ReadReport(), 'W');
  EXPECT_EQ(writer.Join(), 0);
  TIntStreamList got;
  ASSERT_TRUE(ReadSampleBlock(reader, got));
  EXPECT_EQ(got.Count(), 131070);
  EXPECT_EQ(ReadIntAt(got, 0), 1000);
  // The last time is 65534 * 2000 µs, as Scan builds it.
  EXPECT_EQ(ReadIntAt(got, 131069), 65534 * 2000);
  // The reader cleared the block.
  TIntStreamList again;
  EXPECT_FALSE(ReadSampleBlock(reader, again));
}

TEST(MapStreamTest, LockHeldByAnotherProcessTimesOut) {
  const std::string name = UniqueName("CNCCH2");
  // The 50 ms time-out bounds how long each refused call below waits.
  TMapStream mine(name, 4096, 50);
  ASSERT_TRUE(mine.Write("ab", 2));
  TPeerProcess holder([&](int report) {
    // The lock is the named event of the block's name.
    TNamedEvent lock("Tarnwick_" + name + "_MAP");
    // The holder exits with 2 if it cannot take the lock within 5 seconds.
    if (!lock.WaitAndReset(5000)) return 2;
    Report(report, 'H');
    pause();  // holds the lock until the test ends and kills this process
    return 0;
  });
  ASSERT_EQ(holder.ReadReport(), 'H');
  mine.Seek(0);
  char buf[2] = {};
  // Read, Write and Clear all fail while another process holds the lock.
  EXPECT_FALSE(mine.Read(buf, 2));
  EXPECT_EQ(mine.Position(), 0);  // unchanged
  EXPECT_FALSE(mine.Write("cd", 2));
  EXPECT_FALSE(mine.Clear());
}
