// TqxSynchronizedObjectList: an owning TqxObjectList behind a re-entrant lock.
// Each operation takes the lock for its own duration; a caller that needs
// several steps to be atomic (look an entry up and use it) brackets them with
// Acquire and Release, or holds the list with std::lock_guard.
#pragma once

#include <mutex>

#include "engine/storage/QxCriticalSection.h"
#include "engine/storage/QxObjectList.h"

template <class T>
class TqxSynchronizedObjectList {
public:
  TqxSynchronizedObjectList() = default;
  TqxSynchronizedObjectList(const TqxSynchronizedObjectList&) = delete;
  TqxSynchronizedObjectList& operator=(const TqxSynchronizedObjectList&) = delete;
  virtual ~TqxSynchronizedObjectList() = default;

  virtual void Acquire() { FLock.Enter(); }
  virtual void Release() { FLock.Leave(); }
  void lock() { Acquire(); }
  void unlock() { Release(); }

  int Add(T* Object) {
    std::lock_guard guard(*this);
    return FList.Add(Object);
  }
  T* Extract(const T* Object) {
    std::lock_guard guard(*this);
    return FList.Extract(Object);
  }
  int GetCount() {
    std::lock_guard guard(*this);
    return FList.GetCount();
  }
  T* GetItem(int Index) {
    std::lock_guard guard(*this);
    return FList.GetItem(Index);
  }
  void SetOwnsObjects(bool Value) {
    std::lock_guard guard(*this);
    FList.SetOwnsObjects(Value);
  }
  // The inner list, for steps beyond the ones above: only between Acquire and Release.
  TqxObjectList<T>& List() { return FList; }

private:
  TqxCriticalSection FLock;
  TqxObjectList<T> FList{true};
};
