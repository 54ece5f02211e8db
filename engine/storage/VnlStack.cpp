#include "engine/storage/VnlStack.h"

#include <cstring>

#include "platform/base/Exception.h"

void TVnlStack::Push(const void* Data, int32_t Size) {
  if (Size < 0) throw ERangeError();
  const auto* bytes = static_cast<const uint8_t*>(Data);
  FBlocks.emplace_back(bytes, bytes + Size);
}

void TVnlStack::Pop(void* Buffer, int32_t Size) {
  if (FBlocks.empty()) throw ERangeError("Pop from an empty stack");
  const std::vector<uint8_t>& top = FBlocks.back();
  // A mismatch means the pushes and pops of a caller do not pair up: stop
  // before the stack's contents are misread.
  if (static_cast<size_t>(Size) != top.size()) throw ERangeError("Pop of a block of another size");
  if (Size > 0) std::memcpy(Buffer, top.data(), top.size());
  FBlocks.pop_back();
}
