/*
 * Implements a growable array holding Count items of FItemSize bytes in one std::vector buffer of
 * Capacity times ItemSize bytes. Add, AddSlot and Insert call GrowIfFull, which doubles the
 * capacity when full. Reads and writes by index go through ItemPtr and Check.
 */
#include "engine/storage/DynArray.h"

#include <cstring>

#include "platform/base/Checked.h"
#include "platform/base/Exception.h"

TDynArray::TDynArray(int32_t Capacity, int32_t ItemSize) : FItemSize(ItemSize) {
  if (ItemSize <= 0) throw ERangeError();
  // A capacity below 1 is raised to 1.
  SetCapacity(Capacity < 1 ? 1 : Capacity);
}

void TDynArray::SetCapacity(int32_t N) {
  if (N < 0) throw ERangeError();
  FItems.resize(static_cast<size_t>(CheckedMul(N, FItemSize)));
  FCapacity = N;
  // Shrinking below Count drops the tail items. Resizing may move the buffer, which invalidates
  // earlier ItemPtr results.
  if (FCount > N) FCount = N;
}

void TDynArray::GrowIfFull() {
  // For example, Capacity 4 with Count 4 becomes 8.
  if (FCount >= FCapacity) SetCapacity(FCapacity < 1 ? 1 : CheckedMul(FCapacity, 2));
}

void TDynArray::Check(int32_t Index) const {
  if (Index < 0 || Index >= FCount) throw ERangeError();
}

uint8_t* TDynArray::ItemPtr(int32_t Index) {
  Check(Index);
  return FItems.data() + size_t(Index) * size_t(FItemSize);
}

const uint8_t* TDynArray::ItemPtr(int32_t Index) const {
  Check(Index);
  return FItems.data() + size_t(Index) * size_t(FItemSize);
}

int32_t TDynArray::AddSlot() {
  GrowIfFull();
  // Returns the old Count as the new slot's index; the slot keeps whatever bytes the buffer held.
  return FCount++;
}

int32_t TDynArray::Add(const void* Item) {
  const int32_t index = AddSlot();
  // ItemPtr runs after AddSlot has raised Count, so Check accepts the new index.
  std::memcpy(ItemPtr(index), Item, static_cast<size_t>(FItemSize));
  return index;
}

void TDynArray::Insert(int32_t Index, const void* Item) {
  if (Index < 0 || Index > FCount) throw ERangeError();
  GrowIfFull();
  // The address is computed directly because Index may equal Count, which Check rejects. After
  // growth there is room for one more item.
  uint8_t* at = FItems.data() + size_t(Index) * size_t(FItemSize);
  std::memmove(at + FItemSize, at, size_t(FCount - Index) * size_t(FItemSize));
  std::memcpy(at, Item, static_cast<size_t>(FItemSize));
  ++FCount;
}

void TDynArray::Delete(int32_t Index) {
  uint8_t* at = ItemPtr(Index);
  // With Count 5, deleting index 1 moves 3 items down one slot.
  std::memmove(at, at + FItemSize, size_t(FCount - Index - 1) * size_t(FItemSize));
  --FCount;
}

int32_t TDynArray::IndexOf(const void* Item) const {
  for (int32_t i = 0; i < FCount; ++i)
    if (std::memcmp(ItemPtr(i), Item, static_cast<size_t>(FItemSize)) == 0) return i;
  return -1;
}

void TDynArray::GetItem(int32_t Index, void* Item) const {
  std::memcpy(Item, ItemPtr(Index), static_cast<size_t>(FItemSize));
}

void TDynArray::SetItem(int32_t Index, const void* Item) {
  std::memcpy(ItemPtr(Index), Item, static_cast<size_t>(FItemSize));
}
