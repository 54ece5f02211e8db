/*
 * Wraps a shared-memory block as a stream whose position belongs to this object while the bytes
 * are shared between processes. A named event serves as the lock: it is taken by waiting on it and
 * released by signalling it. Each Read, Write and Clear takes and releases the lock on its own,
 * and the sample block functions build their count-then-bytes layout from these calls.
 */
#include "core/MapStream.h"

#include <cstring>

#include "platform/base/ByteOrder.h"
#include "core/IntStreamList.h"
#include "platform/shm/NamedEvent.h"
#include "platform/shm/SharedMemory.h"

TMapStream::TMapStream(const std::string& Name, int32_t Size, int32_t TimeOut) : name_(Name) {
  if (Size <= 0 || Size == 0x7FFFFFFF) Size = 65535;
  if (TimeOut < 1 || TimeOut > 5000) TimeOut = 2000;
  size_ = Size;
  timeOut_ = TimeOut;
  try {
    mapping_ = std::make_unique<TSharedMemory>(Name, static_cast<size_t>(Size));
    lock_ = std::make_unique<TNamedEvent>("Tarnwick_" + Name + "_MAP");
  } catch (const Exception&) {
    throw ENoMapping(Name + " file mapping failed.");
  }
  view_ = mapping_->Data();
}

TMapStream::~TMapStream() { Unlock(); }

bool TMapStream::Fits(int32_t Count) const {
  // Widening to 64 bits keeps position + Count from overflowing; the strict < leaves the last byte
  // of the block out of every transfer.
  return Count >= 0 && static_cast<int64_t>(position_) + Count < size_;
}

bool TMapStream::Lock() {
  if (!lock_->WaitAndReset(static_cast<uint32_t>(timeOut_))) return false;
  held_ = true;
  return true;
}

void TMapStream::Unlock() {
  // exchange clears the flag and reports whether it was set in one step, so the event is signalled
  // at most once per Lock, also when called from the destructor.
  if (held_.exchange(false)) lock_->Signal();
}

bool TMapStream::Clear() {
  if (!Lock()) return false;
  std::memset(view_, 0, static_cast<size_t>(size_));
  position_ = 0;
  Unlock();
  return true;
}

bool TMapStream::Read(void* Dest, int32_t Count) {
  if (!Fits(Count) || !Lock()) return false;
  std::memcpy(Dest, view_ + position_, static_cast<size_t>(Count));
  position_ += Count;
  Unlock();
  return true;
}

bool TMapStream::Write(const void* Src, int32_t Count) {
  if (!Fits(Count) || !Lock()) return false;
  std::memcpy(view_ + position_, Src, static_cast<size_t>(Count));
  position_ += Count;
  Unlock();
  return true;
}

void TMapStream::Seek(int32_t P) {
  if (P >= 0 && P < size_) position_ = P;
}

bool WriteSampleBlock(TMapStream& Map, const TIntStreamList& Samples) {
  if (Samples.Size() > 0x7FFFFFFF) return false;
  const int32_t n = static_cast<int32_t>(Samples.Size());
  uint8_t count[4];
  PutLeI32(count, n);
  if (!Map.Clear() || !Map.Write(count, 4)) return false;
  return n == 0 || Map.Write(Samples.Memory(), n);
}

bool ReadSampleBlock(TMapStream& Map, TIntStreamList& Samples) {
  bool ok = false;
  Map.Seek(0);
  uint8_t count[4];
  if (Map.Read(count, 4)) {
    const int32_t n = GetLeI32(count);
    // The count comes from another process: a damaged one is refused.
    const bool valid = n > 0 && n % 8 == 0 && n <= TIntStreamList::MaxCount * 4 && Map.Fits(n);
    if (valid) {
      // Reading into a temporary keeps Samples untouched when the block read fails.
      TIntStreamList got;
      got.SetSize(n);
      if (Map.Read(got.Memory(), n)) {
        Samples.Clear();
        Samples.SetSize(n);
        std::memcpy(Samples.Memory(), got.Memory(), static_cast<size_t>(n));
        Samples.SetCount(n / 4);
        ok = true;
      }
    }
  }
  // Clearing after every read, including a failed one, leaves no count behind for a later reader
  // to take again.
  Map.Clear();
  return ok;
}
