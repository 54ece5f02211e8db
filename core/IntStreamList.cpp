/*
 * Stores integers as raw little-endian bytes in a byte vector with one shared read/write position.
 * Add appends and counts, while ReadIntAt and WriteIntAt address integer Index at byte Index x 4.
 * Count tracks only Add calls, so SetSize and WriteIntAt leave it unchanged.
 */
#include "core/IntStreamList.h"

#include <cstring>

#include "platform/base/ByteOrder.h"
#include "platform/base/Checked.h"

void TIntStreamList::Add(int32_t Value) {
  if (count_ > MaxCount - 1) return;
  uint8_t b[4];
  PutLeI32(b, Value);
  // Moving to the end first makes Add append even after a Seek, and it leaves the position there.
  position_ = Size();
  Write(b, 4);
  ++count_;
}

void TIntStreamList::Clear() {
  bytes_.clear();
  position_ = 0;
  count_ = 0;
}

void TIntStreamList::SetSize(int64_t NewSize) {
  if (NewSize < 0) throw ERangeError();
  bytes_.resize(static_cast<size_t>(NewSize));
  if (position_ > NewSize) position_ = NewSize;
}

void TIntStreamList::Seek(int64_t Pos) {
  if (Pos < 0) throw ERangeError();
  position_ = Pos;
}

int64_t TIntStreamList::Read(void* Dest, int64_t Count) {
  if (Count <= 0 || position_ >= Size()) return 0;
  int64_t n = Size() - position_;
  if (n > Count) n = Count;
  std::memcpy(Dest, bytes_.data() + position_, static_cast<size_t>(n));
  position_ += n;
  return n;
}

void TIntStreamList::Write(const void* Src, int64_t Count) {
  if (Count <= 0) return;
  int64_t end = CheckedAdd(position_, Count);
  // Growing the vector fills the new bytes with zeros, including the gap when the position was
  // sought beyond the end.
  if (end > Size()) bytes_.resize(static_cast<size_t>(end));
  std::memcpy(bytes_.data() + position_, Src, static_cast<size_t>(Count));
  position_ = end;
}

int32_t ReadIntAt(TIntStreamList& Stream, int32_t Index) {
  int64_t pos = CheckedMul<int64_t>(Index, 4);
  // Example: index 2 reads bytes 8 to 11, so the stream needs at least 12 bytes.
  if (Index < 0 || pos + 4 > Stream.Size()) throw ERangeError();
  Stream.Seek(pos);
  uint8_t b[4];
  Stream.Read(b, 4);
  return GetLeI32(b);
}

void WriteIntAt(TIntStreamList& Stream, int32_t Index, int32_t Value) {
  if (Index < 0) throw ERangeError();
  uint8_t b[4];
  PutLeI32(b, Value);
  Stream.Seek(CheckedMul<int64_t>(Index, 4));
  Stream.Write(b, 4);
}
