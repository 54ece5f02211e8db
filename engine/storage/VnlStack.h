// TVnlStack: a stack of byte blocks, shared by the objects of one session
// (positions, sorter states, globals). Callers pop exactly what they pushed,
// in reverse order.
#pragma once

#include <cstdint>
#include <vector>

class TVnlStack {
public:
  // Stores a copy of Size bytes on top.
  void Push(const void* Data, int32_t Size);
  // Copies the top block into Buffer (at most Size bytes) and drops it.
  // Popping an empty stack, or a block of another size, raises ERangeError.
  void Pop(void* Buffer, int32_t Size);

  bool IsEmpty() const { return FBlocks.empty(); }

private:
  std::vector<std::vector<uint8_t>> FBlocks;
};
