// TDoubleLinkedList: a doubly linked list of fixed-size items with a current
// position. CurrentIndex is 0-based; "past the end" is Current == nullptr
// with CurrentIndex == Count. Sort is a stable merge sort.
#pragma once

#include <cstdint>

class TDoubleLinkedList {
public:
  struct TNode {
    TNode* Prev;
    TNode* Next;
    uint8_t* Data() { return reinterpret_cast<uint8_t*>(this + 1); }
  };
  // True when ItemA must come after ItemB.
  using TAfter = bool (*)(void* Context, const uint8_t* ItemA, const uint8_t* ItemB);

  explicit TDoubleLinkedList(int32_t ItemSize);
  TDoubleLinkedList(const TDoubleLinkedList&) = delete;
  TDoubleLinkedList& operator=(const TDoubleLinkedList&) = delete;
  virtual ~TDoubleLinkedList();

  // Inserts a copy before the current node, which stays current; past the
  // end, appends and stays past the end.
  void Insert(const void* Item);
  // Frees the current node; the next one becomes current at the same index.
  void DeleteCurrent();
  void First();
  void Last();
  // Past the end -> first node; last node -> past the end.
  void Next();
  // Past the end -> last node; first node -> past the end.
  void Prior();
  // 0..Count (Count is past the end); else ERangeError.
  void MoveTo(int32_t Index);
  // The current item, nullptr past the end.
  uint8_t* CurrentData() const { return FCurrent ? FCurrent->Data() : nullptr; }
  bool IsEmpty() const { return FCount == 0; }
  // N steps along the next links (nullptr beyond the last node).
  static TNode* NodeAfter(TNode* Node, int32_t N);
  void Clear();
  void Sort(TAfter After, void* Context);

  int32_t ItemSize() const { return FItemSize; }
  int32_t Count() const { return FCount; }
  int32_t CurrentIndex() const { return FCurrentIndex; }
  TNode* FirstNode() const { return FFirst; }
  TNode* LastNode() const { return FLast; }
  TNode* CurrentNode() const { return FCurrent; }

protected:
  // Called after Sort; nothing here.
  virtual void Changed() {}

private:
  static TNode* MergeSort(TNode* Head, int32_t Count, TAfter After, void* Context);
  void FreeNode(TNode* Node);

  int32_t FItemSize;
  TNode* FFirst = nullptr;
  TNode* FLast = nullptr;
  TNode* FCurrent = nullptr;
  int32_t FCount = 0;
  int32_t FCurrentIndex = 0;
};
