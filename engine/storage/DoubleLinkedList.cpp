/*
 * Implements a doubly linked list whose nodes are single raw allocations: a two-pointer header
 * followed by FItemSize bytes of item data. A current node and its index move together through
 * First, Last, Next, Prior and MoveTo. A nullptr current node with index Count means past the end.
 * Insert and DeleteCurrent splice nodes relative to that position. Sort runs a recursive merge
 * sort over the next links only, then rebuilds the prev links, FLast and the cursor.
 */
#include "engine/storage/DoubleLinkedList.h"

#include <cstring>
#include <new>

#include "platform/base/Exception.h"

// Zero is accepted: nodes then carry no data bytes and Insert skips the copy.
TDoubleLinkedList::TDoubleLinkedList(int32_t ItemSize) : FItemSize(ItemSize) {
  if (ItemSize < 0) throw ERangeError();
}

TDoubleLinkedList::~TDoubleLinkedList() { Clear(); }

void TDoubleLinkedList::FreeNode(TNode* Node) {
  // Header and item share one ::operator new block with Data() just past the TNode, so release is
  // an explicit destructor call plus ::operator delete, never delete.
  Node->~TNode();
  ::operator delete(Node);
}

void TDoubleLinkedList::Insert(const void* Item) {
  void* memory = ::operator new(sizeof(TNode) + static_cast<size_t>(FItemSize));
  auto* node = new (memory) TNode{nullptr, nullptr};
  if (FItemSize > 0) std::memcpy(node->Data(), Item, static_cast<size_t>(FItemSize));
  // With a current node the new node goes in front of it: inserting X into A,B,C while B is
  // current gives A,X,B,C, and B stays current.
  if (FCurrent != nullptr) {
    node->Next = FCurrent;
    node->Prev = FCurrent->Prev;
    if (FCurrent->Prev != nullptr)
      FCurrent->Prev->Next = node;
    else
      FFirst = node;
    FCurrent->Prev = node;
  } else {
    node->Prev = FLast;
    if (FLast != nullptr)
      FLast->Next = node;
    else
      FFirst = node;
    FLast = node;
  }
  ++FCount;
  // In that example B moves from index 1 to 2. Past the end, Count and index both rise by one, so
  // the index still equals Count.
  ++FCurrentIndex;  // the current node moved one on; past the end stays Count
}

void TDoubleLinkedList::DeleteCurrent() {
  TNode* node = FCurrent;
  if (node == nullptr) return;
  if (node->Prev != nullptr)
    node->Prev->Next = node->Next;
  else
    FFirst = node->Next;
  if (node->Next != nullptr)
    node->Next->Prev = node->Prev;
  else
    FLast = node->Prev;
  // FCurrentIndex is kept because the successor slides into the freed slot. Deleting the last node
  // leaves nullptr with an index equal to the new Count, which is past the end.
  FCurrent = node->Next;
  --FCount;
  FreeNode(node);
}

void TDoubleLinkedList::First() {
  FCurrent = FFirst;
  FCurrentIndex = 0;
}

void TDoubleLinkedList::Last() {
  FCurrent = FLast;
  // An empty list gives nullptr with index 0, which is the past-the-end state because Count is 0.
  FCurrentIndex = FCount > 0 ? FCount - 1 : 0;
}

void TDoubleLinkedList::Next() {
  if (FCurrent == nullptr) {
    First();
    return;
  }
  FCurrent = FCurrent->Next;
  // Stepping off the last node gives index Count, the past-the-end state.
  FCurrentIndex = FCurrent != nullptr ? FCurrentIndex + 1 : FCount;
}

void TDoubleLinkedList::Prior() {
  if (FCurrent == nullptr) {
    Last();
    return;
  }
  FCurrent = FCurrent->Prev;
  // Stepping before the first node also lands past the end, with index Count rather than -1.
  FCurrentIndex = FCurrent != nullptr ? FCurrentIndex - 1 : FCount;
}

// With Count 5, MoveTo(2) from past the end (index 5) first reaches the last node through Prior,
// then steps back to index 3 and then 2.
void TDoubleLinkedList::MoveTo(int32_t Index) {
  if (Index < 0 || Index > FCount) throw ERangeError();
  if (Index == 0) {
    First();
  } else if (Index == FCount - 1) {
    Last();
  } else if (Index == FCount) {
    FCurrent = nullptr;
    FCurrentIndex = FCount;
  } else {
    // Past the end, Next would wrap to the first node: step back from there.
    while (FCurrentIndex < Index) Next();
    while (FCurrentIndex > Index) Prior();
  }
}

TDoubleLinkedList::TNode* TDoubleLinkedList::NodeAfter(TNode* Node, int32_t N) {
  for (int32_t i = 0; i < N && Node != nullptr; ++i) Node = Node->Next;
  return Node;
}

void TDoubleLinkedList::Clear() {
  for (TNode* n = FFirst; n != nullptr;) {
    // The link is read before the node is freed.
    TNode* next = n->Next;
    FreeNode(n);
    n = next;
  }
  FFirst = FLast = FCurrent = nullptr;
  FCount = 0;
  FCurrentIndex = 0;
}

// Sorts Count nodes from Head along the next links; the result's last node
// has a nullptr next link. Prev links are rebuilt by the caller.
TDoubleLinkedList::TNode* TDoubleLinkedList::MergeSort(TNode* Head, int32_t Count, TAfter After,
                                                       void* Context) {
  if (Count < 2) {
    if (Head != nullptr) Head->Next = nullptr;
    return Head;
  }
  const int32_t half = Count / 2;
  // Second is found before recursing because sorting the first half sets its last Next to nullptr,
  // cutting the chain. With Count 5, half is 2, so the halves hold 2 and 3 nodes.
  TNode* second = NodeAfter(Head, half);
  TNode* a = MergeSort(Head, half, After, Context);
  TNode* b = MergeSort(second, Count - half, After, Context);
  TNode* merged = nullptr;
  TNode** tail = &merged;
  while (a != nullptr && b != nullptr) {
    // The second half's node goes first only when the first must come after
    // it, so equal items keep their order.
    if (After(Context, a->Data(), b->Data())) {
      *tail = b;
      b = b->Next;
    } else {
      *tail = a;
      a = a->Next;
    }
    // Tail always addresses the link to fill next, so merged needs no dummy head node.
    tail = &(*tail)->Next;
  }
  *tail = a != nullptr ? a : b;
  return merged;
}

void TDoubleLinkedList::Sort(TAfter After, void* Context) {
  // MergeSort leaves prev links stale; the loop below restores them and finds the new last node.
  FFirst = MergeSort(FFirst, FCount, After, Context);
  TNode* prev = nullptr;
  for (TNode* n = FFirst; n != nullptr; n = n->Next) {
    n->Prev = prev;
    prev = n;
  }
  FLast = prev;
  // The cursor is reset because the old current node may now sit at another index.
  First();
  Changed();
}
