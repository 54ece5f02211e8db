/*
 * Keeps one heap block in which FSize bytes out of FCapacity are in use. SetCapacity reallocates
 * the block, while Read, Write and Seek move FPosition within or past the used bytes.
 */
#include "engine/storage/QxMemoryStream.h"

#include <algorithm>
#include <cstring>

#include "platform/base/Checked.h"

void TqxMemoryStream::SetCapacity(int32_t N) {
  if (N <= FCapacity) return;
  // The rounding is done in 64 bits, so a value near the top of int32 cannot overflow the sum; for
  // example, 5000 becomes 8192.
  const int64_t rounded = (int64_t(N) + CapacityStep - 1) / CapacityStep * CapacityStep;
  const auto capacity = CheckedNarrow<int32_t>(rounded);
  auto memory = std::make_unique_for_overwrite<uint8_t[]>(static_cast<size_t>(capacity));
  // Only the used bytes are copied. Bytes past FSize are zeroed whenever SetSize or Write later
  // brings them into use.
  if (FSize > 0) std::memcpy(memory.get(), FMemory.get(), static_cast<size_t>(FSize));
  FMemory = std::move(memory);
  FCapacity = capacity;
}

void TqxMemoryStream::SetSize(int64_t NewSize) {
  const auto size = CheckedNarrow<int32_t>(NewSize);
  if (size < 0) throw ERangeError();
  SetCapacity(size);
  // Bytes that come into the stream this way read as zero, never as old data.
  if (size > FSize) std::memset(FMemory.get() + FSize, 0, static_cast<size_t>(size - FSize));
  FSize = size;
  if (FPosition > size) FPosition = size;
}

int32_t TqxMemoryStream::Read(void* Buffer, int32_t Count) {
  if (Count <= 0 || FPosition < 0 || FPosition >= FSize) return 0;
  const int32_t n = std::min(Count, FSize - FPosition);
  std::memcpy(Buffer, FMemory.get() + FPosition, static_cast<size_t>(n));
  FPosition += n;
  return n;
}

int32_t TqxMemoryStream::Write(const void* Buffer, int32_t Count) {
  if (Count <= 0 || FPosition < 0) return 0;
  const int32_t end = CheckedAdd(FPosition, Count);
  SetCapacity(end);
  // A Seek past the end leaves a gap between FSize and FPosition, and that gap is zeroed before
  // the new bytes are copied in.
  if (FPosition > FSize) std::memset(FMemory.get() + FSize, 0, static_cast<size_t>(FPosition - FSize));
  std::memcpy(FMemory.get() + FPosition, Buffer, static_cast<size_t>(Count));
  FPosition = end;
  if (end > FSize) FSize = end;
  return Count;
}

int64_t TqxMemoryStream::Seek(int64_t Offset, int Origin) {
  int64_t base = 0;
  // Any other Origin counts from the start of the stream.
  if (Origin == soFromCurrent) base = FPosition;
  if (Origin == soFromEnd) base = FSize;
  FPosition = CheckedNarrow<int32_t>(CheckedAdd(base, Offset));
  return FPosition;
}
