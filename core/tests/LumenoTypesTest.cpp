/*
 * Exercises the core containers and system helpers: the fixed-capacity real FIFO, the
 * little-endian integer stream with its count limit, the case-insensitive type-name lookup, the
 * generic variable-definition search, and the program path, tick and wait functions, including
 * waits nested through the message pump hook.
 */
#include <gtest/gtest.h>

#include "core/FifoArrayReal.h"
#include "core/IntStreamList.h"
#include "core/LumenoTypes.h"
#include "core/QomSys.h"
#include "platform/base/Exception.h"

TEST(FifoArrayRealTest, KeepsTheNewestValuesOldestFirst) {
  TFifoArrayReal f;
  f.SetCapacity(3);
  for (double v : {1.0, 2.0, 3.0, 4.0, 5.0}) f.Add(v);
  EXPECT_EQ(f.GetCount(), 3);
  // With capacity 3 each add beyond the third drops the oldest value, and index 0 is the oldest
  // value still held.
  EXPECT_EQ(f.GetItem(0), 3.0);
  EXPECT_EQ(f.GetItem(1), 4.0);
  EXPECT_EQ(f.GetItem(2), 5.0);
  EXPECT_EQ(f.GetLast(), 5.0);
  EXPECT_EQ(f.GetAllocated(), 3);

  f.Clear();  // storage stays, values are gone
  EXPECT_EQ(f.GetCount(), 0);
  // Clear keeps the allocated slots, so later adds need no new storage.
  EXPECT_EQ(f.GetAllocated(), 3);
  f.Add(7.0);
  EXPECT_EQ(f.GetCount(), 1);
  EXPECT_EQ(f.GetItem(0), 7.0);
  EXPECT_EQ(f.GetLast(), 7.0);
}

TEST(FifoArrayRealTest, DefaultCapacityAndRangeErrors) {
  TFifoArrayReal f;
  // Without SetCapacity the FIFO holds 256 values; GetLast on an empty FIFO throws.
  EXPECT_EQ(f.Capacity(), 256);
  EXPECT_THROW(f.GetLast(), ERangeError);
  for (int i = 0; i < 300; ++i) f.Add(i);
  EXPECT_EQ(f.GetCount(), 256);
  // 300 adds into 256 slots keep 44 to 299, so index 0 holds 300 - 256 = 44.
  EXPECT_EQ(f.GetItem(0), 44.0);
  EXPECT_EQ(f.GetItem(255), 299.0);
  // Indexes outside 0 to Count - 1 throw, and a capacity of zero is refused.
  EXPECT_THROW(f.GetItem(-300), ERangeError);
  EXPECT_THROW(f.SetCapacity(0), ERangeError);
}

TEST(IntStreamListTest, AddStopsAtTheLimit) {
  TIntStreamList s;
  for (int32_t i = 0; i < TIntStreamList::MaxCount; ++i) s.Add(i);
  EXPECT_EQ(s.Count(), 131070);
  // Adds beyond MaxCount are dropped without an error.
  s.Add(-1);
  EXPECT_EQ(s.Count(), 131070);
  // Each integer takes four bytes of the stream.
  EXPECT_EQ(s.Size(), 131070 * 4);
  EXPECT_EQ(ReadIntAt(s, 131069), 131069);
  s.Clear();
  EXPECT_EQ(s.Count(), 0);
  EXPECT_EQ(s.Size(), 0);
}

TEST(IntStreamListTest, IntegersAreLittleEndianAndIndexed) {
  TIntStreamList s;
  s.Add(0x01020304);
  s.Add(-2);
  const uint8_t* m = s.Memory();
  // 0x01020304 is stored low byte first, and -2 starts with 0xFE.
  EXPECT_EQ(m[0], 0x04);
  EXPECT_EQ(m[3], 0x01);
  EXPECT_EQ(m[4], 0xFE);
  EXPECT_EQ(ReadIntAt(s, 1), -2);
  WriteIntAt(s, 0, 42);
  EXPECT_EQ(ReadIntAt(s, 0), 42);
  s.Add(9);  // appends after a positioned read or write
  EXPECT_EQ(ReadIntAt(s, 2), 9);
  // Reads at or beyond Count, or below 0, throw.
  EXPECT_THROW(ReadIntAt(s, 3), ERangeError);
  EXPECT_THROW(ReadIntAt(s, -1), ERangeError);
}

TEST(LumenoTypesTest, DefVarTypeLookupIgnoresCase) {
  struct Case {
    const char* name;
    int base;
  } cases[] = {{"longint", 6}, {"LONGINT", 6}, {"Variant", 0}, {"boolean", 129}, {"byte", 1}, {"String", 10}};
  for (const auto& c : cases) {
    int32_t i = IndexOfDefVarType(c.name);
    ASSERT_GE(i, 0) << c.name;
    // Upper and lower case spellings find the same entry.
    EXPECT_EQ(DefVarTypeTable[static_cast<size_t>(i)].BaseType, c.base) << c.name;
  }
  EXPECT_EQ(DefVarTypeTable[static_cast<size_t>(IndexOfDefVarType("LongBool"))].SubCode, 18);
  EXPECT_EQ(IndexOfDefVarType("Pointer"), 13);  // first of two entries
  // A name that only starts with a known type name is not found.
  EXPECT_EQ(IndexOfDefVarType("Integerx"), -1);
}

TEST(LumenoTypesTest, FindVarDefTakesTheFirstExactMatch) {
  struct TDef {
    std::string VarCalcName;
    int Tag;
  };
  std::vector<TDef> defs;
  int32_t index = -1;
  // An empty list gives false.
  EXPECT_FALSE(FindVarDef(defs, "S1_Cone", index));
  defs = {{"S1_Cyl", 0}, {"S1_Cone", 1}, {"S1_Cone", 2}};
  ASSERT_TRUE(FindVarDef(defs, "S1_Cone", index));
  EXPECT_EQ(index, 1);
  // Unlike the type lookup, FindVarDef compares case-sensitively; it takes any element type with a
  // VarCalcName field.
  EXPECT_FALSE(FindVarDef(defs, "s1_cone", index));
}

TEST(QomSysTest, ProgramPathAndTimebase) {
  EXPECT_FALSE(AppPath.empty());
  EXPECT_FALSE(AppName.empty());
  EXPECT_EQ(AppName.find('/'), std::string::npos);
  // MsPerTick converts performance counter ticks to milliseconds.
  EXPECT_GT(PerfFrequency, 0);
  EXPECT_DOUBLE_EQ(MsPerTick, 1000.0 / static_cast<double>(PerfFrequency));
}

TEST(QomSysTest, WaitsEndAfterTheirPeriod) {
  uint64_t t0 = TickCountMs();
  WaitMs(0);
  // Even a zero wait lasts at least one millisecond of TickCountMs.
  EXPECT_GE(TickCountMs() - t0, 1u);
  int64_t c0 = QueryPerfCounter();
  WaitPrecise(0);
  EXPECT_GT(QueryPerfCounter(), c0);
}

TEST(QomSysTest, NestedWaitsMeasureFromTheirOwnStart) {
  // A wait started inside another one (through the pump hook) must not
  // restart the outer wait's measurement: once the inner 20 ms wait is over,
  // the outer 10 ms wait is over too and returns without pumping again.
  int calls = 0, callsAfterInner = 0;
  bool innerDone = false;
  // The hook runs while WaitMs pumps messages; only its first call starts the inner wait.
  SetPumpMessagesHook([&] {
    if (innerDone) ++callsAfterInner;
    if (calls++ == 0) {
      WaitMs(20);
      innerDone = true;
    }
  });
  WaitMs(10);
  SetPumpMessagesHook(nullptr);
  EXPECT_TRUE(innerDone);
  EXPECT_EQ(callsAfterInner, 0);
}
