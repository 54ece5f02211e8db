// TDynArray: a growable array of fixed-size items in one contiguous buffer.
// Adding to a full array doubles its capacity; item addresses stay valid
// until the next growth. An index outside 0..Count-1 raises ERangeError.
#pragma once

#include <cstdint>
#include <vector>

class TDynArray {
public:
  // Capacity items of ItemSize bytes (the capacity is at least 1).
  TDynArray(int32_t Capacity, int32_t ItemSize);
  virtual ~TDynArray() = default;

  virtual void Delete(int32_t Index);
  // Index of the first item whose bytes equal Item, or -1.
  virtual int32_t IndexOf(const void* Item) const;
  virtual int32_t Add(const void* Item);
  // Index of a new item at the end; its content is undefined.
  int32_t AddSlot();
  // Index 0..Count.
  void Insert(int32_t Index, const void* Item);
  void Clear() { FCount = 0; }
  void GetItem(int32_t Index, void* Item) const;
  void SetItem(int32_t Index, const void* Item);
  uint8_t* ItemPtr(int32_t Index);
  const uint8_t* ItemPtr(int32_t Index) const;
  // Reallocates to N items (items beyond N are dropped).
  void SetCapacity(int32_t N);

  int32_t ItemSize() const { return FItemSize; }
  int32_t Capacity() const { return FCapacity; }
  int32_t Count() const { return FCount; }

private:
  void Check(int32_t Index) const;
  void GrowIfFull();

  int32_t FItemSize;
  int32_t FCapacity = 0;
  int32_t FCount = 0;
  std::vector<uint8_t> FItems;
};
