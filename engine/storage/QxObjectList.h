// TqxObjectList: a list of object pointers that frees its objects when it
// owns them (removing, replacing, clearing or destroying the list).
// Entries may be nullptr. An index outside 0..count-1 raises ERangeError.
// Not thread-safe; see TqxSynchronizedObjectList.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "platform/base/Exception.h"

[[noreturn]] inline void QxListIndexError(int Index) {
  throw ERangeError("List index out of bounds (" + std::to_string(Index) + ")");
}

template <class T>
class TqxObjectList {
public:
  explicit TqxObjectList(bool OwnsObjects = true) : FOwnsObjects(OwnsObjects) {}
  TqxObjectList(const TqxObjectList&) = delete;
  TqxObjectList& operator=(const TqxObjectList&) = delete;
  virtual ~TqxObjectList() {
    if (FOwnsObjects)
      for (T* object : FItems) delete object;
  }

  bool OwnsObjects() const { return FOwnsObjects; }
  void SetOwnsObjects(bool Value) { FOwnsObjects = Value; }

  int Add(T* Object) {
    FItems.push_back(Object);
    return GetCount() - 1;
  }
  void Insert(int Index, T* Object) {
    if (Index < 0 || Index > GetCount()) QxListIndexError(Index);
    FItems.insert(FItems.begin() + Index, Object);
  }
  void Delete(int Index) {
    SetItem(Index, nullptr);
    FItems.erase(FItems.begin() + Index);
  }
  // Deletes the first entry holding Object; its former index, or -1.
  int Remove(const T* Object) {
    const int index = IndexOf(Object);
    if (index >= 0) Delete(index);
    return index;
  }
  // Removes without freeing; nullptr when Object is not in the list.
  T* Extract(const T* Object) {
    const int index = IndexOf(Object);
    return index < 0 ? nullptr : ExtractAt(index);
  }
  T* ExtractAt(int Index) {
    T* object = GetItem(Index);
    FItems.erase(FItems.begin() + Index);
    return object;
  }
  int IndexOf(const T* Object) const {
    for (size_t i = 0; i < FItems.size(); ++i)
      if (FItems[i] == Object) return static_cast<int>(i);
    return -1;
  }
  void Exchange(int I, int J) {
    Check(I);
    Check(J);
    std::swap(FItems[I], FItems[J]);
  }
  int GetCount() const { return static_cast<int>(FItems.size()); }
  // Appends nullptr entries, or deletes the last entries, until the count is N.
  void SetCount(int N) {
    if (N < 0) QxListIndexError(N);
    if (N > GetCount()) FItems.resize(static_cast<size_t>(N), nullptr);
    while (GetCount() > N) Delete(GetCount() - 1);
  }
  T* GetItem(int Index) const {
    Check(Index);
    return FItems[Index];
  }
  // Frees the replaced object first when the list owns its objects.
  void SetItem(int Index, T* Object) {
    Check(Index);
    T* old = FItems[Index];
    if (old == Object) return;
    FItems[Index] = Object;
    if (FOwnsObjects) delete old;
  }
  void SetCapacity(int N) {
    if (N < GetCount()) QxListIndexError(N);
    FItems.reserve(static_cast<size_t>(N));
  }
  void Clear() {
    for (int i = 0; i < GetCount(); ++i) SetItem(i, nullptr);
    FItems.clear();
  }

private:
  void Check(int Index) const {
    if (Index < 0 || Index >= GetCount()) QxListIndexError(Index);
  }

  std::vector<T*> FItems;
  bool FOwnsObjects;
};
