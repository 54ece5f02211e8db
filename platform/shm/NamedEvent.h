// A named lock shared by the processes of one user, modelled on an event
// that is signalled while the lock is free. Built on a POSIX semaphore.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

class TSharedObjectUsers;

class TNamedEvent {
public:
  // Opens the event of that name or creates it signalled (free); an event
  // left by a crashed run is removed first. Raises Exception on failure.
  explicit TNamedEvent(const std::string& Name);
  ~TNamedEvent();
  TNamedEvent(const TNamedEvent&) = delete;
  TNamedEvent& operator=(const TNamedEvent&) = delete;

  // Waits up to TimeOutMs for the event to be signalled and resets it (takes
  // the lock); false on time-out.
  bool WaitAndReset(uint32_t TimeOutMs);
  // Signals the event (frees the lock). Only the party that reset it may call this.
  void Signal();

private:
  std::string name_;
  std::unique_ptr<TSharedObjectUsers> users_;
  void* sem_ = nullptr;
};
