// TVnlSorter: an in-memory list of records (sort keys) with a merge sort.
// A session has one sorter; every use brackets its work with PushState and
// PopState, which save the current list on the session's stack, so sorts
// may nest.
#pragma once

#include <cstdint>

class TVnlRelation;
class TVnlStack;

// True when RecordA sorts before RecordB. Scratch is a byte the function may
// write; Context is the sorter's context.
using TVnlSortCompare = bool (*)(TVnlRelation* Relation, const uint8_t* RecordA,
                                 const uint8_t* RecordB, uint8_t& Scratch, void* Context);

class TVnlSorter {
public:
  explicit TVnlSorter(TVnlStack& Stack);
  TVnlSorter(const TVnlSorter&) = delete;
  TVnlSorter& operator=(const TVnlSorter&) = delete;
  ~TVnlSorter();

  // Appends a copy of Size (at most 65535) bytes.
  void Add(const void* Record, int32_t Size);
  // Merge sort (not stable); the read cursor then stands on the first record.
  void Sort(TVnlSortCompare Compare, TVnlRelation* Relation);
  // Copies the record under the cursor (its own size) and advances; with no
  // record left sets AtEnd instead.
  void Next(void* Record);
  // True when the cursor has passed the last record.
  bool Eof() const { return FList.Cursor == nullptr; }
  bool AtEnd() const { return FAtEnd; }
  void Clear();
  // Saves the list, the context and AtEnd on the stack and starts an empty
  // list whose context is the sorter's own list.
  void PushState();
  // Frees the current list and restores the saved one.
  void PopState();
  void SetContext(void* Data) { FContext = Data; }
  void* Context() const { return FContext; }

private:
  struct TNode;
  struct TList {
    TNode* First = nullptr;   // creation order, for freeing
    TNode* Head = nullptr;    // sort order
    TNode* Cursor = nullptr;  // next record to read
    TNode* Last = nullptr;    // last created
  };
  static TNode* MergeSort(TNode* Head, TVnlSortCompare Compare, TVnlRelation* Relation,
                          uint8_t& Scratch, void* Context);

  TVnlStack& FStack;
  TList FList;
  void* FContext = nullptr;
  bool FAtEnd = false;
};
