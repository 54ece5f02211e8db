// Ring buffer of reals: the last Capacity values, oldest first.
#pragma once

#include <cstdint>
#include <vector>

using TFifoArrayOfDouble = std::vector<double>;

class TFifoArrayReal {
public:
  TFifoArrayReal() = default;

  // Forgets all values; the storage stays allocated.
  void Clear();
  // Sets a new capacity (at least 1) and forgets the values held so far.
  void SetCapacity(int32_t N);
  // Adds a value, dropping the oldest when full. Never raises: an error while
  // adding leaves the buffer as it was.
  void Add(double Value) noexcept;
  // The newest value.
  double GetLast() const;
  // Value I counted from the oldest; an index outside the storage raises ERangeError.
  double GetItem(int32_t I) const;
  int32_t GetCount() const { return count_; }
  int32_t GetAllocated() const { return static_cast<int32_t>(items_.size()); }
  int32_t Capacity() const { return capacity_; }

private:
  double At(int64_t index) const;

  TFifoArrayOfDouble items_;
  int32_t writeIndex_ = -1;
  int32_t oldest_ = 0;
  int32_t newest_ = 0;
  int32_t capacity_ = 256;
  int32_t count_ = 0;
};
