/*
 * Makes TNamedEvent a POSIX named semaphore with a count of one: WaitAndReset decrements it (takes
 * the lock) and Signal posts it (frees it). A TSharedObjectUsers keyed "e-" plus the name decides,
 * under its set-up lock, whether a semaphore under that name is stale and must be removed first,
 * and whether this object is the last user and should unlink it.
 */
#include "platform/shm/NamedEvent.h"

#include <fcntl.h>
#include <semaphore.h>
#include <time.h>

#include <cerrno>
#include <cstring>

#include "platform/base/Exception.h"
#include "platform/shm/SharedObjectUsers.h"

TNamedEvent::TNamedEvent(const std::string& Name)
    : name_(SharedObjectName(Name)), users_(std::make_unique<TSharedObjectUsers>("e-" + Name)) {
  // Without the unlink, sem_open would reopen a semaphore that a crashed holder left at 0, because
  // O_CREAT without O_EXCL ignores the initial value for an existing one.
  if (users_->First()) sem_unlink(name_.c_str());  // stale event of a crashed run
  sem_t* s = sem_open(name_.c_str(), O_CREAT, 0600, 1);
  // The throw leaves the constructor before Join; the users object closes its lock files and so
  // releases the set-up lock.
  if (s == SEM_FAILED) throw Exception("sem_open " + name_ + ": " + std::strerror(errno));
  sem_ = s;
  users_->Join();
}

TNamedEvent::~TNamedEvent() {
  sem_close(static_cast<sem_t*>(sem_));
  if (users_->Leave()) sem_unlink(name_.c_str());
}

bool TNamedEvent::WaitAndReset(uint32_t TimeOutMs) {
  timespec deadline;
  clock_gettime(CLOCK_MONOTONIC, &deadline);
  // Example: TimeOutMs 1500 adds 1 s and 500000000 ns; when the nanoseconds then reach 1e9, one
  // second is carried.
  deadline.tv_sec += TimeOutMs / 1000;
  deadline.tv_nsec += static_cast<long>(TimeOutMs % 1000) * 1000000;
  if (deadline.tv_nsec >= 1000000000) {
    deadline.tv_sec += 1;
    deadline.tv_nsec -= 1000000000;
  }
  for (;;) {
    // The deadline is absolute, so a retry after EINTR does not lengthen the wait; any other
    // failure, a time-out included, gives false.
    if (sem_clockwait(static_cast<sem_t*>(sem_), CLOCK_MONOTONIC, &deadline) == 0) return true;
    if (errno != EINTR) return false;
  }
}

void TNamedEvent::Signal() { sem_post(static_cast<sem_t*>(sem_)); }
