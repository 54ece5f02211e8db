/*
 * Keeps the newest values in a vector that grows by one slot per Add until it reaches the
 * capacity, and is written circularly after that. oldest_ and newest_ mark the ends of the ring,
 * so GetItem counts from the oldest and GetLast reads the newest.
 */
#include "core/FifoArrayReal.h"

#include "platform/base/Exception.h"

void TFifoArrayReal::Clear() {
  writeIndex_ = -1;
  count_ = 0;
}

void TFifoArrayReal::SetCapacity(int32_t N) {
  if (N < 1) throw ERangeError();
  capacity_ = N;
  if (static_cast<int32_t>(items_.size()) > N) items_.resize(static_cast<size_t>(N));
  oldest_ = 0;
  newest_ = 0;
  Clear();
}

void TFifoArrayReal::Add(double Value) noexcept {
  try {
    if (static_cast<int32_t>(items_.size()) < capacity_) items_.push_back(0.0);
    int32_t w = writeIndex_;
    if (w >= capacity_ - 1) w = -1;
    ++w;
    if (w >= static_cast<int32_t>(items_.size())) return;  // storage lags behind: leave as is
    items_[static_cast<size_t>(w)] = Value;
    writeIndex_ = w;
    if (count_ < capacity_) {
      ++count_;
      oldest_ = 0;
      newest_ = writeIndex_;
    } else {
      newest_ = writeIndex_;
      oldest_ = writeIndex_ == capacity_ - 1 ? 0 : writeIndex_ + 1;
    }
  } catch (...) {
  }
}

double TFifoArrayReal::At(int64_t index) const {
  if (index < 0 || index >= static_cast<int64_t>(items_.size())) throw ERangeError();
  return items_[static_cast<size_t>(index)];
}

double TFifoArrayReal::GetLast() const { return At(newest_); }

double TFifoArrayReal::GetItem(int32_t I) const {
  int64_t index = static_cast<int64_t>(oldest_) + I;
  // Wraps past the end: with oldest_ 1 and a count of 3, item 2 maps to slot 3 - 3 = 0.
  if (index >= count_) index -= count_;
  return At(index);
}
