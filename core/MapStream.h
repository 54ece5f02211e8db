// A fixed-size stream over a named shared-memory block, guarded by a named
// lock between the processes. One block per channel carries the samples of a
// recorded scan from the acquisition program to the operator program.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/base/Exception.h"

class TSharedMemory;
class TNamedEvent;
class TIntStreamList;

// The block cannot be created or mapped.
class ENoMapping : public Exception {
public:
  explicit ENoMapping(const std::string& message) : Exception(message) {}
};

class TMapStream {
public:
  // Size of a channel's sample block.
  static constexpr int32_t SampleBlockSize = 0x80000;

  // Creates or opens the block Name of Size bytes (0 or less, or 2^31 - 1,
  // become 65,535) and its lock "Tarnwick_<Name>_MAP". TimeOut outside 1..5000
  // becomes 2000 ms. Raises ENoMapping when the block cannot be had.
  TMapStream(const std::string& Name, int32_t Size, int32_t TimeOut);
  ~TMapStream();
  TMapStream(const TMapStream&) = delete;
  TMapStream& operator=(const TMapStream&) = delete;

  // Position + Count stays strictly below the size.
  bool Fits(int32_t Count) const;
  // Waits up to the time-out for the lock; true when it was taken.
  bool Lock();
  // Releases the lock, only when this object holds it.
  void Unlock();
  // Zeroes the whole block under the lock and sets the position to 0.
  bool Clear();
  // Copies Count bytes from / to the position under the lock and advances it.
  // False, with nothing copied and the position unchanged, when the bytes do
  // not fit or the lock was not obtained.
  bool Read(void* Dest, int32_t Count);
  bool Write(const void* Src, int32_t Count);
  // Sets the position when 0 <= P < size; otherwise nothing.
  void Seek(int32_t P);

  int32_t Position() const { return position_; }
  int32_t Size() const { return size_; }
  int32_t TimeOut() const { return timeOut_; }
  const std::string& Name() const { return name_; }

private:
  std::string name_;
  int32_t position_ = 0;
  int32_t size_ = 0;
  int32_t timeOut_ = 2000;
  std::unique_ptr<TSharedMemory> mapping_;
  std::unique_ptr<TNamedEvent> lock_;
  std::atomic<bool> held_{false};
  uint8_t* view_ = nullptr;
};

// Writer side of a sample block: Clear, then the byte count N and the N bytes
// of the stream. False when a step failed.
bool WriteSampleBlock(TMapStream& Map, const TIntStreamList& Samples);

// Reader side: reads the byte count N and, when it is a valid count above 0
// (a multiple of 8 that fits the block and the stream's limit), the N bytes
// into Samples (its count := N / 4). The block is cleared in every case. False
// (Samples unchanged) for an empty, damaged or unreadable block; the caller
// reports that as Err_ReadingMapFile.
bool ReadSampleBlock(TMapStream& Map, TIntStreamList& Samples);
