// TqxMemoryStream: a stream in one memory block that grows in steps of 4096
// bytes and never shrinks before it is destroyed, so that a request or reply
// buffer written again and again does not reallocate. Position, size and
// capacity are 32-bit; a 64-bit offset or size outside that range raises
// ERangeError.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/base/Stream.h"

class TqxMemoryStream : public TStream {
public:
  static constexpr int32_t CapacityStep = 4096;

  TqxMemoryStream() = default;

  int64_t GetSize() override { return FSize; }
  void SetSize(int64_t NewSize) override;
  int32_t Read(void* Buffer, int32_t Count) override;
  int32_t Write(const void* Buffer, int32_t Count) override;
  int64_t Seek(int64_t Offset, int Origin) override;

  // Grows the capacity to N rounded up to a multiple of 4096; never shrinks.
  void SetCapacity(int32_t N);
  int32_t Capacity() const { return FCapacity; }
  // The memory block (nullptr while the capacity is 0).
  uint8_t* Memory() { return FMemory.get(); }
  const uint8_t* Memory() const { return FMemory.get(); }

private:
  std::unique_ptr<uint8_t[]> FMemory;
  int32_t FPosition = 0;
  int32_t FSize = 0;
  int32_t FCapacity = 0;
};
