/*
 * Keeps a set of bits in bytes, either in an owned vector or over a caller's buffer, and offers
 * byte-wise set operations between arrays and sixteen shared save slots. FData is the pointer
 * every operation reads and writes through: it points at FOwned's storage for owned arrays and at
 * the caller's buffer for foreign ones. Only SetBit past the end of a growable, owned array makes
 * it grow. The save slots live in one function-local static guarded by a single mutex, and each
 * slot holds its own owned copy.
 */
#include "engine/storage/VnlBitArray.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <memory>
#include <mutex>
#include <utility>

#include "platform/base/Exception.h"

namespace {

// The process-wide save slots and their lock.
struct TSaveSlots {
  std::mutex Lock;
  std::array<std::unique_ptr<TVnlBitArray>, TVnlBitArray::SaveSlotCount> Slots;
};

// A function-local static is built on first use, and every thread gets the same instance.
TSaveSlots& SaveSlots() {
  static TSaveSlots slots;
  return slots;
}

template <typename Op>
void Combine(TVnlBitArray& A, const TVnlBitArray& B, Op op) {
  // Bytes past the shorter array are left as they were in A, so combining a 10-byte A with a
  // 4-byte B changes only A's first four bytes.
  const int32_t n = std::min(A.ByteCount(), B.ByteCount());
  uint8_t* a = A.Data();
  const uint8_t* b = B.Data();
  for (int32_t i = 0; i < n; ++i) a[i] = op(a[i], b[i]);
}

}  // namespace

TVnlBitArray::TVnlBitArray(int32_t BitCount, bool Growable) {
  if (BitCount < 0) throw ERangeError();
  FGrowable = Growable;
  FBitCount = BitCount;
  // Rounded up to whole bytes, so 13 bits need (13 + 7) / 8 = 2 bytes; the 64-bit sum keeps a
  // BitCount near INT32_MAX from overflowing.
  FByteCount = static_cast<int32_t>((int64_t(BitCount) + 7) / 8);
  FOwned.assign(static_cast<size_t>(FByteCount), 0);
  FData = FOwned.data();
}

TVnlBitArray TVnlBitArray::CreateOnBuffer(int32_t MaxIndex, uint8_t* Buffer) {
  // MaxIndex -1 gives an empty array, and INT32_MAX would overflow MaxIndex + 1. For example,
  // MaxIndex 15 gives 16 bits and (15 + 8) / 8 = 2 bytes.
  if (MaxIndex < -1 || MaxIndex == INT32_MAX) throw ERangeError();
  TVnlBitArray r;
  r.FForeign = true;
  r.FBitCount = MaxIndex + 1;
  r.FByteCount = static_cast<int32_t>((int64_t(MaxIndex) + 8) / 8);
  r.FData = Buffer;
  return r;
}

TVnlBitArray::TVnlBitArray(TVnlBitArray&& Other) noexcept { *this = std::move(Other); }

TVnlBitArray& TVnlBitArray::operator=(TVnlBitArray&& Other) noexcept {
  if (this == &Other) return *this;
  FGrowable = Other.FGrowable;
  FForeign = Other.FForeign;
  FBitCount = Other.FBitCount;
  FByteCount = Other.FByteCount;
  FOwned = std::move(Other.FOwned);
  // A foreign array keeps the caller's buffer, while an owned one points at the vector storage it
  // has just taken over.
  FData = FForeign ? Other.FData : FOwned.data();
  // Other is left empty, so it no longer reaches the bytes now held here.
  Other.FBitCount = Other.FByteCount = 0;
  Other.FData = nullptr;
  Other.FOwned.clear();
  return *this;
}

void TVnlBitArray::Grow(int32_t Index) {
  // The byte count at least doubles, or grows further to reach Index: 4 bytes growing for Index
  // 100 become max(8, 13) = 13 bytes.
  const int64_t bytes = std::max<int64_t>(2 * int64_t(FByteCount), Index / 8 + 1);
  // BitCount is 8 x ByteCount and must stay a 32-bit count.
  if (bytes * 8 > INT32_MAX) throw ERangeError();
  FOwned.resize(static_cast<size_t>(bytes), 0);
  FData = FOwned.data();
  FByteCount = static_cast<int32_t>(bytes);
  // After growth BitCount is a whole multiple of 8, so the bits after the requested index also
  // become usable.
  FBitCount = FByteCount * 8;
}

void TVnlBitArray::SetBit(int32_t Index, bool Value) {
  if (Index < 0) throw ERangeError();
  if (Index >= FBitCount) {
    // A foreign array never grows, because its buffer belongs to the caller.
    if (!FGrowable || FForeign) throw ERangeError();
    Grow(Index);
  }
  const auto mask = static_cast<uint8_t>(1u << (Index & 7));
  if (Value)
    FData[Index / 8] |= mask;
  else
    FData[Index / 8] &= static_cast<uint8_t>(~mask);
}

bool TVnlBitArray::GetBit(int32_t Index) const {
  // The bound is checked in bytes, not bits, so the spare high bits of the last byte read back
  // whatever is stored there.
  if (Index < 0 || Index / 8 >= FByteCount) return false;
  return (FData[Index / 8] >> (Index & 7)) & 1;
}

void TVnlBitArray::ClearAll() {
  if (FByteCount > 0) std::memset(FData, 0, static_cast<size_t>(FByteCount));
}

void TVnlBitArray::SetAll() {
  if (FByteCount == 0) return;
  std::memset(FData, 0xFF, static_cast<size_t>(FByteCount));
  // With 13 bits in 2 bytes, the last byte becomes (1 << 5) - 1 = 0x1F, which covers bits 8 to 12.
  if (FBitCount % 8 != 0) FData[FByteCount - 1] = static_cast<uint8_t>((1u << (FBitCount % 8)) - 1);
}

int32_t TVnlBitArray::CountSet() const {
  int32_t n = 0;
  for (int32_t i = 0; i < FByteCount; ++i) n += std::popcount(FData[i]);
  return n;
}

void TVnlBitArray::AndBits(TVnlBitArray& A, const TVnlBitArray& B) {
  Combine(A, B, [](uint8_t a, uint8_t b) { return static_cast<uint8_t>(a & b); });
}

void TVnlBitArray::OrBits(TVnlBitArray& A, const TVnlBitArray& B) {
  Combine(A, B, [](uint8_t a, uint8_t b) { return static_cast<uint8_t>(a | b); });
}

void TVnlBitArray::AndNotBits(TVnlBitArray& A, const TVnlBitArray& B) {
  Combine(A, B, [](uint8_t a, uint8_t b) { return static_cast<uint8_t>(a & ~b); });
}

void TVnlBitArray::CopyBits(TVnlBitArray& Dest, const TVnlBitArray& Source) {
  Combine(Dest, Source, [](uint8_t, uint8_t b) { return b; });
}

void TVnlBitArray::SaveToSlot(int Slot) const {
  // The copy is built before the lock is taken, so the allocation and copying happen outside it.
  auto copy = std::make_unique<TVnlBitArray>(FBitCount, false);
  CopyBits(*copy, *this);
  auto& slots = SaveSlots();
  std::unique_ptr<TVnlBitArray> old;
  {
    std::lock_guard guard(slots.Lock);
    // Slot & 15 maps any int onto 0 to 15, so slot 17 lands in slot 1.
    old = std::exchange(slots.Slots[Slot & 15], std::move(copy));
  }
  // The former copy is freed outside the lock.
}

void TVnlBitArray::LoadFromSlot(int Slot) {
  auto& slots = SaveSlots();
  std::lock_guard guard(slots.Lock);
  const auto& saved = slots.Slots[Slot & 15];
  // The lock is held during the copy, so a concurrent SaveToSlot cannot free the saved array while
  // it is being read.
  if (saved) CopyBits(*this, *saved);
}

void TVnlBitArray::FreeSaveSlots() {
  auto& slots = SaveSlots();
  std::lock_guard guard(slots.Lock);
  for (auto& slot : slots.Slots) slot.reset();
}
