// TqxCriticalSection: a re-entrant lock. It also meets the standard Lockable
// requirements, so std::lock_guard and std::unique_lock can hold it.
#pragma once

#include <mutex>

class TqxCriticalSection {
public:
  void Enter() { FMutex.lock(); }
  void Leave() { FMutex.unlock(); }
  // True when entered without waiting.
  bool TryEnter() { return FMutex.try_lock(); }

  void lock() { Enter(); }
  void unlock() { Leave(); }
  bool try_lock() { return TryEnter(); }

private:
  std::recursive_mutex FMutex;
};
