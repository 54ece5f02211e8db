/*
 * Keeps record numbers in a vector of slots where a deleted entry becomes 0 instead of being
 * erased, so the other entries keep their indexes until Pack or Assign compacts them. Top bounds
 * every scan and access, slots from Top up to the capacity are spare, and Delete lowers Top past
 * trailing zeros. Count is kept by Add, Insert and Delete, which lets Pack return at once when Top
 * equals Count.
 */
#include "engine/storage/VnlBookmarkList.h"

#include <algorithm>

#include "engine/storage/VnlBitArray.h"
#include "platform/base/Checked.h"
#include "platform/base/Exception.h"

TVnlBookmarkList::TVnlBookmarkList(int32_t Capacity) { SetCapacity(Capacity); }

void TVnlBookmarkList::SetCapacity(int32_t N) {
  if (Capacity() >= N) return;
  // The fill value 0 makes every new slot read as deleted.
  FItems.resize(Capacity() == 0 ? 1024 : static_cast<size_t>(N), 0);
}

void TVnlBookmarkList::Grow() {
  SetCapacity(Capacity() == 0 ? 1024 : CheckedMul(Capacity(), 2));
}

void TVnlBookmarkList::Add(int32_t Value) {
  if (FTop >= Capacity()) Grow();
  FItems[FTop++] = Value;
  ++FCount;
}

void TVnlBookmarkList::Insert(int32_t Index, int32_t Value) {
  if (Index < 0 || Index > FTop) throw ERangeError();
  if (FTop >= Capacity()) Grow();
  // Shifts slots Index..Top-1 up by one; the Grow above guarantees that slot Top exists, and
  // inserting at Top behaves like Add.
  std::copy_backward(FItems.begin() + Index, FItems.begin() + FTop, FItems.begin() + FTop + 1);
  FItems[Index] = Value;
  ++FTop;
  ++FCount;
}

void TVnlBookmarkList::Delete(int32_t Index) {
  if (Index < 0 || Index >= FTop || FItems[Index] <= 0) return;
  FItems[Index] = 0;
  --FCount;
  while (FTop > 0 && FItems[FTop - 1] == 0) --FTop;
}

void TVnlBookmarkList::Toggle(int32_t Value) {
  const int32_t index = IndexOf(Value);
  if (index >= 0)
    Delete(index);
  else
    Add(Value);
}

void TVnlBookmarkList::Clear() {
  FTop = 0;
  FCount = 0;
}

void TVnlBookmarkList::Pack() {
  if (FTop == FCount) return;
  const auto end = std::remove_if(FItems.begin(), FItems.begin() + FTop, [](int32_t v) { return v <= 0; });
  FTop = static_cast<int32_t>(end - FItems.begin());
}

void TVnlBookmarkList::Assign(const TVnlBookmarkList& Other) {
  if (&Other == this) {
    // Clear would reset this list's own Top before the loop reads it and nothing would be copied,
    // so a self-assignment compacts in place instead.
    Pack();
    return;
  }
  Clear();
  for (int32_t i = 0; i < Other.FTop; ++i)
    if (Other.FItems[i] > 0) Add(Other.FItems[i]);
}

void TVnlBookmarkList::AssignBits(const TVnlBitArray& Bits) {
  Clear();
  const uint8_t* data = Bits.Data();
  for (int32_t byte = 0; byte < Bits.ByteCount(); ++byte) {
    if (data[byte] == 0) continue;
    for (int bit = 0; bit < 8; ++bit)
      if ((data[byte] >> bit) & 1) Add(byte * 8 + bit + 1);
  }
}

int32_t TVnlBookmarkList::IndexOf(int32_t Value) const {
  if (Value <= 0) return -1;
  for (int32_t i = 0; i < FTop; ++i)
    if (FItems[i] == Value) return i;
  return -1;
}

int32_t TVnlBookmarkList::OrdinalOf(int32_t Value) const {
  if (Value <= 0) return -1;
  int32_t ordinal = 0;
  for (int32_t i = 0; i < FTop; ++i) {
    if (FItems[i] == Value) return ordinal;
    // Example: slots [3,0,8] give OrdinalOf(8) = 1, since the deleted slot is not counted.
    if (FItems[i] > 0) ++ordinal;
  }
  return -1;
}

int32_t TVnlBookmarkList::FirstIndex() const {
  for (int32_t i = 0; i < FTop; ++i)
    if (FItems[i] != 0) return i;
  return -1;
}

int32_t TVnlBookmarkList::LastIndex() const {
  for (int32_t i = FTop - 1; i >= 0; --i)
    if (FItems[i] != 0) return i;
  return -1;
}

int32_t TVnlBookmarkList::NextIndex(int32_t Index) const {
  if (Index < 0 || Index >= FTop) return -1;
  for (int32_t i = Index + 1; i < FTop; ++i)
    if (FItems[i] != 0) return i;
  return -1;
}

int32_t TVnlBookmarkList::PriorIndex(int32_t Index) const {
  if (Index < 0 || Index >= FTop) return -1;
  for (int32_t i = Index - 1; i >= 0; --i)
    if (FItems[i] != 0) return i;
  return -1;
}

void TVnlBookmarkList::Check(int32_t Index) const {
  if (Index < 0 || Index >= FTop) throw ERangeError();
}

int32_t TVnlBookmarkList::GetItem(int32_t Index) const {
  Check(Index);
  return FItems[Index];
}

void TVnlBookmarkList::SetItem(int32_t Index, int32_t Value) {
  Check(Index);
  FItems[Index] = Value;
}

void TVnlBookmarkList::Sort() {
  // Lists are often sorted already: check first (linear). std::sort keeps
  // its recursion depth logarithmic whatever the input.
  const auto end = FItems.begin() + FTop;
  // Deleted slots hold 0, which sorts ahead of every record number, so afterwards they lead the
  // slots; Top and Count stay unchanged.
  if (!std::is_sorted(FItems.begin(), end)) std::sort(FItems.begin(), end);
}
