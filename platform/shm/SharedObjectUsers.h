// Bookkeeping of the processes that use one named shared object.
//
// Named shared memory and semaphores outlive a crashed process. Every user of
// an object holds a shared lock on a file in the private runtime directory
// for as long as it uses the object; the first user of a name finds no other
// holder and knows that whatever exists under that name is stale.
#pragma once

#include <string>

class TSharedObjectUsers {
public:
  // Takes the set-up lock of Key; call Join (or let the object go) afterwards.
  explicit TSharedObjectUsers(const std::string& Key);
  ~TSharedObjectUsers();
  TSharedObjectUsers(const TSharedObjectUsers&) = delete;
  TSharedObjectUsers& operator=(const TSharedObjectUsers&) = delete;

  // True when no other process (or object) uses the name: the caller removes
  // stale objects and creates fresh ones before Join.
  bool First() const { return first_; }
  // Registers this user and releases the set-up lock.
  void Join();
  // At the end: true when this was the last user (the set-up lock is then held
  // until the object is destroyed, so that the caller can remove the objects).
  bool Leave();

private:
  int setupFd_ = -1;
  int usersFd_ = -1;
  bool first_ = false;
  bool setupHeld_ = false;
};

// A name safe for shm_open and sem_open: the user's prefix, then Name with
// characters other than letters, digits, '_', '-' and '.' replaced by '_'.
std::string SharedObjectName(const std::string& Name);
