/*
 * Implements the server side: SetActive and Loaded broadcast start-up or shut-down, and WndProc
 * answers connection requests, sends copy data of the login service to LogInRequest, passes other
 * copy data on only from logged-in windows, and handles log-outs. The client list is guarded by a
 * recursive mutex, so the lookup helpers may run while it is already held.
 */
#include "core/AIPCServer.h"

#include "platform/base/Exception.h"

TAIPCServer::~TAIPCServer() {
  try {
    // Errors are dropped here; destroying_ then makes the window filter ignore any later message.
    if (Active()) TAIPCServer::SetActive(false);
  } catch (...) {
  }
  destroying_ = true;
}

void TAIPCServer::SetActive(bool Value) {
  TAIPCBase::SetActive(Value);
  // Announced also when the state did not change: a repeated activation
  // reaches clients that started in between.
  if (Active()) {
    PostControl(BroadcastPeer, MessageNumber(amStartUp));
  } else {
    PostControl(BroadcastPeer, MessageNumber(amShutDown));
    std::lock_guard lock(clientsLock_);
    // Clients are forgotten without OnClientLogOut being called for them.
    clients_.clear();
  }
}

void TAIPCServer::Loaded() {
  if (Active()) PostControl(BroadcastPeer, MessageNumber(amStartUp));
}

int TAIPCServer::IndexOfClient(TPeerId Handle) const {
  std::lock_guard lock(clientsLock_);
  for (size_t i = 0; i < clients_.size(); ++i)
    if (clients_[i]->Handle == Handle) return static_cast<int>(i);
  return -1;
}

int TAIPCServer::IndexOfName(const std::string& Name) const {
  std::lock_guard lock(clientsLock_);
  for (size_t i = 0; i < clients_.size(); ++i)
    if (clients_[i]->Name == Name) return static_cast<int>(i);
  return -1;
}

std::string TAIPCServer::ClientName(TPeerId Handle) const {
  std::lock_guard lock(clientsLock_);
  // The nested lock in IndexOfClient is allowed because clientsLock_ is recursive, and holding it
  // keeps the index valid until the name is copied.
  int i = IndexOfClient(Handle);
  return i < 0 ? std::string() : clients_[static_cast<size_t>(i)]->Name;
}

int TAIPCServer::ClientCount() const {
  std::lock_guard lock(clientsLock_);
  return static_cast<int>(clients_.size());
}

TAIPCClientItem TAIPCServer::Client(int Index) const {
  std::lock_guard lock(clientsLock_);
  if (Index < 0 || Index >= static_cast<int>(clients_.size())) throw ERangeError();
  // A copy is returned, so the caller keeps it after the client logs out.
  return *clients_[static_cast<size_t>(Index)];
}

void TAIPCServer::LogInRequest(TPeerId From, const TAIPCBuffer& Buffer) {
  if (Buffer.DataType.View() != "*Strings") return;
  const std::vector<std::string> lines =
      SplitLines(std::string(reinterpret_cast<const char*>(Buffer.Data.data()), static_cast<size_t>(Buffer.Length)));
  auto item = std::make_unique<TAIPCClientItem>();
  item->Name = lines.empty() ? std::string() : lines[0];
  item->Password = lines.size() > 1 ? lines[1] : std::string();
  item->Kind = lines.size() > 2 ? lines[2] : std::string();
  item->Handle = From;
  if (item->Name.empty()) {
    PostControl(From, MessageNumber(amLogInRefuse));
    return;
  }
  if (IndexOfClient(From) >= 0) return;  // already logged in: no answer
  // A name already in use is refused unless AllowDuplicateNames is set, and the password must
  // match exactly.
  if ((IndexOfName(item->Name) >= 0 && !AllowDuplicateNames) || item->Password != Password) {
    PostControl(From, MessageNumber(amLogInRefuse));
    return;
  }
  bool accept = true;
  // The handler may veto through accept and may change the item's fields before it is stored.
  if (OnClientLogIn) OnClientLogIn(*this, *item, accept);
  if (!accept) {
    PostControl(From, MessageNumber(amLogInRefuse));
    return;
  }
  {
    std::lock_guard lock(clientsLock_);
    clients_.push_back(std::move(item));
  }
  PostControl(From, MessageNumber(amLogInAccept));
}

void TAIPCServer::WndProc(TWinMessage& M) {
  if (M.Msg == WM_QUERYENDSESSION) {
    M.Result = 1;
    return;
  }
  if (!Accepted(M)) return;
  if (M.Msg == WM_COPYDATA) {
    const TPeerId from = M.CopyData->Data;
    std::unique_ptr<TAIPCBuffer> b = ReceivedBuffer(M);
    if (!b) return;
    try {
      if (b->Service.View() == "*AIPCLogIn")
        LogInRequest(from, *b);
      else if (IndexOfClient(from) >= 0)
        DispatchCommon(M, b.get());
      else
        PostControl(from, MessageNumber(amRequestRefused));
    } catch (...) {
      HandleException(from, std::current_exception());
    }
    return;
  }
  const TPeerId from = static_cast<TPeerId>(M.LParam);
  try {
    if (IsControl(M, amConnectRequest)) {
      PostControl(from, MessageNumber(amConnectResponse));
    } else if (IsControl(M, amLogOut)) {
      std::unique_ptr<TAIPCClientItem> gone;
      {
        std::lock_guard lock(clientsLock_);
        int i = IndexOfClient(from);
        if (i >= 0) {
          // The item is moved out under the lock so OnClientLogOut runs unlocked with the removed
          // entry.
          gone = std::move(clients_[static_cast<size_t>(i)]);
          clients_.erase(clients_.begin() + i);
        }
      }
      if (gone) {
        if (OnClientLogOut) OnClientLogOut(*this, *gone);
      } else {
        // A log-out from a window that is not logged in is refused and still passed on as a short
        // message.
        PostControl(from, MessageNumber(amRequestRefused));
        DispatchCommon(M, nullptr);
      }
    } else {
      DispatchCommon(M, nullptr);
    }
  } catch (...) {
    HandleException(from, std::current_exception());
  }
}
