// The process-wide table that turns a session number (1..100) into a session.
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "engine/storage/VnlSession.h"

class TSessionList {
public:
  static constexpr int kMaxSessions = 100;

  TSessionList() = default;
  TSessionList(const TSessionList&) = delete;
  TSessionList& operator=(const TSessionList&) = delete;
  // Closes every remaining session, then frees it.
  ~TSessionList();

  // Takes the session; its number (lowest free first), or -1 when 100 sessions exist.
  int Add(std::unique_ptr<TVnlSession> session);
  // Closes session n and frees it; its number becomes free.
  void Remove(int n);
  bool Exists(int n);
  TVnlSession* GetSession(int n);  // nullptr for a free number
  bool IsConnected(int n);

private:
  std::recursive_mutex Lock;
  std::vector<std::unique_ptr<TVnlSession>> Sessions;  // session n is entry n - 1
};

// The global session list (created by the engine's start-up).
void VnlCreateSessionList();
void VnlFreeSessionList();
TSessionList* VnlSessionList();

bool VnlSessionExists(int n);
TVnlSession* VnlGetSession(int n);
bool VnlSessionIsConnected(int n);
