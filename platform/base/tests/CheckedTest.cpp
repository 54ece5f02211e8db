#include "platform/base/Checked.h"

#include <cstdint>

#include <gtest/gtest.h>

TEST(Checked, ArithmeticRaisesOnOverflowOnly) {
  EXPECT_EQ(CheckedAdd<int32_t>(2147483646, 1), 2147483647);
  EXPECT_THROW(CheckedAdd<int32_t>(2147483647, 1), EIntOverflow);
  EXPECT_THROW(CheckedSub<int32_t>(INT32_MIN, 1), EIntOverflow);
  // -3037000499 times 3037000499 is -9223372030926249001, just inside int64, so nothing is raised.
  EXPECT_EQ(CheckedMul<int64_t>(-3037000499LL, 3037000499LL), -9223372030926249001LL);
  // 256 * 128 = 32768, one past the int16 maximum.
  EXPECT_THROW(CheckedMul<int16_t>(256, 128), EIntOverflow);
}

TEST(Checked, NarrowingRaisesRangeError) {
  EXPECT_EQ(CheckedNarrow<uint8_t>(255), 255);
  EXPECT_THROW(CheckedNarrow<uint8_t>(256), ERangeError);
  // in_range compares values, not bits, so -1 does not fit uint32.
  EXPECT_THROW(CheckedNarrow<uint32_t>(-1), ERangeError);
  EXPECT_EQ(CheckedNarrow<int16_t>(int64_t{-32768}), -32768);
}

TEST(Exception, HierarchyCarriesMessage) {
  try {
    throw EConvertError("'x' is not a valid integer value");
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "'x' is not a valid integer value");
  }
}
