// A growable stream of 32-bit little-endian integers: the sample stream of a
// section and the recorded (value, time) pairs of an acquisition channel.
#pragma once

#include <cstdint>
#include <vector>

class TIntStreamList {
public:
  // The most integers a stream holds: 65,535 (value, time) pairs.
  static constexpr int32_t MaxCount = 131070;

  TIntStreamList() = default;

  // Appends one integer; does nothing once MaxCount integers were added.
  void Add(int32_t Value);
  // Empties the stream; Count becomes 0.
  void Clear();

  int32_t Count() const { return count_; }
  void SetCount(int32_t Value) { count_ = Value; }

  // The stream side: a byte buffer with a position, like a memory stream.
  int64_t Size() const { return static_cast<int64_t>(bytes_.size()); }
  void SetSize(int64_t NewSize);
  int64_t Position() const { return position_; }
  void Seek(int64_t Pos);
  // Reads up to Count bytes from the position; returns the number read.
  int64_t Read(void* Dest, int64_t Count);
  // Writes Count bytes at the position, growing the stream as needed.
  void Write(const void* Src, int64_t Count);
  uint8_t* Memory() { return bytes_.data(); }
  const uint8_t* Memory() const { return bytes_.data(); }

private:
  std::vector<uint8_t> bytes_;
  int64_t position_ = 0;
  int32_t count_ = 0;
};

// Positions Stream at Index x 4 and reads one integer; an index outside the
// stream raises ERangeError.
int32_t ReadIntAt(TIntStreamList& Stream, int32_t Index);
// Positions Stream at Index x 4 and writes one integer (the stream grows).
void WriteIntAt(TIntStreamList& Stream, int32_t Index, int32_t Value);
