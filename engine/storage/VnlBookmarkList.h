// TVnlBookmarkList: record numbers of a selection or result, in slots.
// A valid entry is a record number above 0; a deleted slot holds 0. Top is
// the number of slots in use, Count the number of valid entries.
#pragma once

#include <cstdint>
#include <vector>

class TVnlBitArray;

class TVnlBookmarkList {
public:
  explicit TVnlBookmarkList(int32_t Capacity);

  // Nothing when the list already has N slots; a list without slots gets
  // 1024 whatever N is; else exactly N.
  void SetCapacity(int32_t N);
  void Grow();
  void Add(int32_t Value);
  // Index 0..Top; outside raises ERangeError.
  void Insert(int32_t Index, int32_t Value);
  // Clears a valid slot; deleted slots at the end leave Top. Ignored for an
  // index outside 0..Top-1 or a slot that holds no valid entry.
  void Delete(int32_t Index);
  void Remove(int32_t Value) { Delete(IndexOf(Value)); }
  // Deletes Value when present, else adds it.
  void Toggle(int32_t Value);
  void Clear();
  // Drops every slot <= 0, keeping the order of the rest.
  void Pack();
  void Assign(const TVnlBookmarkList& Other);
  // Record number i + 1 for every set bit i, ascending.
  void AssignBits(const TVnlBitArray& Bits);

  int32_t IndexOf(int32_t Value) const;
  // Position of Value among the valid entries, or -1.
  int32_t OrdinalOf(int32_t Value) const;
  // Slots holding a value other than 0, or -1.
  int32_t FirstIndex() const;
  int32_t LastIndex() const;
  int32_t NextIndex(int32_t Index) const;
  int32_t PriorIndex(int32_t Index) const;

  // Raw slot access, 0..Top-1 (else ERangeError); counts are not updated.
  int32_t GetItem(int32_t Index) const;
  void SetItem(int32_t Index, int32_t Value);
  // Ascending order of slots 0..Top-1.
  void Sort();

  int32_t Capacity() const { return static_cast<int32_t>(FItems.size()); }
  int32_t Top() const { return FTop; }
  int32_t Count() const { return FCount; }
  const int32_t* Items() const { return FItems.data(); }

private:
  void Check(int32_t Index) const;

  std::vector<int32_t> FItems;  // size() is the capacity
  int32_t FTop = 0;
  int32_t FCount = 0;
};
