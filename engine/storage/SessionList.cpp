/*
 * Keeps a process-wide table of owned sessions addressed by 1-based numbers. Removed numbers leave
 * empty slots, which Add fills before it grows the table, so a session's number stays stable while
 * others come and go. Every member takes the recursive mutex, which lets IsConnected call Exists
 * while already holding it. The Vnl* functions reach the one global table and answer false or
 * nullptr until VnlCreateSessionList has run.
 */
#include "engine/storage/SessionList.h"

namespace {

TSessionList* gSessionList = nullptr;

}  // namespace

TSessionList::~TSessionList() {
  std::lock_guard<std::recursive_mutex> guard(Lock);
  for (auto& s : Sessions)
    if (s) s->Close();
  Sessions.clear();
}

int TSessionList::Add(std::unique_ptr<TVnlSession> session) {
  std::lock_guard<std::recursive_mutex> guard(Lock);
  // The lowest empty slot is reused first: with slots 1 to 5 filled and slot 3 empty, Add returns
  // 3.
  for (size_t i = 0; i < Sessions.size(); ++i)
    if (!Sessions[i]) {
      Sessions[i] = std::move(session);
      return static_cast<int>(i) + 1;
    }
  if (Sessions.size() >= static_cast<size_t>(kMaxSessions)) return -1;
  Sessions.push_back(std::move(session));
  return static_cast<int>(Sessions.size());
}

void TSessionList::Remove(int n) {
  // The session is moved out under the lock and destroyed only when the function returns, after
  // the lock is released.
  std::unique_ptr<TVnlSession> session;
  {
    std::lock_guard<std::recursive_mutex> guard(Lock);
    if (n < 1 || n > static_cast<int>(Sessions.size()) || !Sessions[static_cast<size_t>(n - 1)]) return;
    Sessions[static_cast<size_t>(n - 1)]->Close();
    session = std::move(Sessions[static_cast<size_t>(n - 1)]);
  }
}

bool TSessionList::Exists(int n) {
  std::lock_guard<std::recursive_mutex> guard(Lock);
  return n >= 1 && n <= static_cast<int>(Sessions.size()) && Sessions[static_cast<size_t>(n - 1)] != nullptr;
}

TVnlSession* TSessionList::GetSession(int n) {
  std::lock_guard<std::recursive_mutex> guard(Lock);
  if (n < 1 || n > static_cast<int>(Sessions.size())) return nullptr;
  // The pointer stays owned by the list and is freed by Remove or by the list's destructor.
  return Sessions[static_cast<size_t>(n - 1)].get();
}

bool TSessionList::IsConnected(int n) {
  std::lock_guard<std::recursive_mutex> guard(Lock);
  return Exists(n) && Sessions[static_cast<size_t>(n - 1)]->IsConnected();
}

void VnlCreateSessionList() {
  // Repeated calls keep the existing table and its sessions.
  if (!gSessionList) gSessionList = new TSessionList();
}

void VnlFreeSessionList() {
  delete gSessionList;
  gSessionList = nullptr;
}

TSessionList* VnlSessionList() { return gSessionList; }

bool VnlSessionExists(int n) { return gSessionList && gSessionList->Exists(n); }

TVnlSession* VnlGetSession(int n) { return gSessionList ? gSessionList->GetSession(n) : nullptr; }

bool VnlSessionIsConnected(int n) { return gSessionList && gSessionList->IsConnected(n); }
