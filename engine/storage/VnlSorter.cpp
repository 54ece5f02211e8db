/*
 * Keeps records in nodes chained twice: NextCreated in creation order, used only to free them, and
 * NextSorted in reading order, which Sort rearranges. Add copies a record into a new node, Sort
 * relinks the NextSorted chain with a recursive merge sort and resets the cursor, and Next copies
 * records out one at a time. PushState and PopState save and restore the four list pointers, the
 * context and the end flag on the session stack, so an inner sort starts empty and the outer list
 * survives it.
 */
#include "engine/storage/VnlSorter.h"

#include <cstring>
#include <new>

#include "engine/storage/VnlStack.h"
#include "platform/base/Checked.h"

// A record node: the links, then the record's bytes in the same allocation.
struct TVnlSorter::TNode {
  TNode* NextSorted;
  TNode* NextCreated;
  // Number of record bytes following the header.
  uint16_t Size;
  // Add allocates the header and the record in one block, so the bytes start right after the
  // header.
  uint8_t* Data() { return reinterpret_cast<uint8_t*>(this + 1); }
};

namespace {

// What PushState saves.
struct TSavedState {
  void* List[4];
  void* Context;
  bool AtEnd;
};

}  // namespace

TVnlSorter::TVnlSorter(TVnlStack& Stack) : FStack(Stack) {}

TVnlSorter::~TVnlSorter() { Clear(); }

void TVnlSorter::Add(const void* Record, int32_t Size) {
  const auto size = CheckedNarrow<uint16_t>(Size);
  // Freed in Clear by the destructor call plus operator delete.
  void* memory = ::operator new(sizeof(TNode) + size);
  auto* node = new (memory) TNode{nullptr, nullptr, size};
  if (size > 0) std::memcpy(node->Data(), Record, size);
  if (FList.First == nullptr) {
    FList.First = FList.Head = FList.Cursor = node;
  } else {
    FList.Last->NextCreated = node;
    // Appended in sort order too. Before a sort the last record created is
    // the tail; after one, the tail lies further along.
    TNode* tail = FList.Last;
    while (tail->NextSorted != nullptr) tail = tail->NextSorted;
    tail->NextSorted = node;
  }
  FList.Last = node;
}

TVnlSorter::TNode* TVnlSorter::MergeSort(TNode* Head, TVnlSortCompare Compare,
                                         TVnlRelation* Relation, uint8_t& Scratch, void* Context) {
  if (Head == nullptr || Head->NextSorted == nullptr) return Head;
  // Deal the records alternately into two lists.
  TNode* a = nullptr;
  TNode* b = nullptr;
  // Each entry holds the address where that half's next node goes, so appending needs no
  // empty-list case.
  TNode** tails[2] = {&a, &b};
  int side = 0;
  for (TNode* n = Head; n != nullptr;) {
    TNode* next = n->NextSorted;
    *tails[side] = n;
    tails[side] = &n->NextSorted;
    // Alternating deal: 1,2,3,4,5 gives a = 1,3,5 and b = 2,4.
    side ^= 1;
    n = next;
  }
  *tails[0] = nullptr;
  *tails[1] = nullptr;
  a = MergeSort(a, Compare, Relation, Scratch, Context);
  b = MergeSort(b, Compare, Relation, Scratch, Context);
  TNode* merged = nullptr;
  TNode** tail = &merged;
  while (a != nullptr && b != nullptr) {
    // b goes first only when it sorts strictly before a; on a tie a's node is taken.
    if (Compare(Relation, b->Data(), a->Data(), Scratch, Context)) {
      *tail = b;
      b = b->NextSorted;
    } else {
      *tail = a;
      a = a->NextSorted;
    }
    tail = &(*tail)->NextSorted;
  }
  *tail = a != nullptr ? a : b;
  return merged;
}

void TVnlSorter::Sort(TVnlSortCompare Compare, TVnlRelation* Relation) {
  uint8_t scratch = 0;
  // Only Head and Cursor change; First and Last keep creation order, which is why Add walks
  // NextSorted to find the tail.
  FList.Head = MergeSort(FList.Head, Compare, Relation, scratch, FContext);
  FList.Cursor = FList.Head;
}

void TVnlSorter::Next(void* Record) {
  TNode* node = FList.Cursor;
  if (node == nullptr) {
    FAtEnd = true;
    return;
  }
  // The caller's buffer must hold this node's Size bytes.
  if (node->Size > 0) std::memcpy(Record, node->Data(), node->Size);
  FList.Cursor = node->NextSorted;
}

void TVnlSorter::Clear() {
  // NextCreated reaches each node exactly once whatever Sort did.
  for (TNode* n = FList.First; n != nullptr;) {
    TNode* next = n->NextCreated;
    n->~TNode();
    ::operator delete(n);
    n = next;
  }
  FList = TList{};
  FAtEnd = false;
}

void TVnlSorter::PushState() {
  TSavedState s{{FList.First, FList.Head, FList.Cursor, FList.Last}, FContext, FAtEnd};
  // Only the pointers are saved; the outer nodes stay allocated while the inner list is used.
  FStack.Push(&s, sizeof s);
  FList = TList{};
  FAtEnd = false;
  FContext = &FList;
}

void TVnlSorter::PopState() {
  // The inner list is freed first; Pop needs a block of TSavedState's size, so each PopState must
  // follow a PushState.
  Clear();
  TSavedState s;
  FStack.Pop(&s, sizeof s);
  FList.First = static_cast<TNode*>(s.List[0]);
  FList.Head = static_cast<TNode*>(s.List[1]);
  FList.Cursor = static_cast<TNode*>(s.List[2]);
  FList.Last = static_cast<TNode*>(s.List[3]);
  FContext = s.Context;
  FAtEnd = s.AtEnd;
}
