/*
 * Drives the client side of the login protocol: Connect broadcasts a connection request, WndProc
 * records the answering window as the server, and LogIn sends name, password and kind to it.
 * WndProc takes copy data and most control messages only from that recorded server. The login
 * result is written by WndProc while LogIn's send is in progress and read by LogIn afterwards.
 */
#include "core/AIPCClient.h"

TAIPCClient::~TAIPCClient() {
  try {
    // A destructor must not throw, so errors of LogOut are dropped; destroying_ is set afterwards
    // so the window filter rejects later messages.
    LogOut();
  } catch (...) {
  }
  destroying_ = true;
}

bool TAIPCClient::Connect(int32_t TimeOut) {
  if (TimeOut != 0)
    SendMessageWith(BroadcastPeer, MessageNumber(amConnectRequest) + ControlOffset, SessionMessage(),
                    static_cast<int32_t>(Handle()), nullptr, toNormal, TimeOut);
  else
    PostControl(BroadcastPeer, MessageNumber(amConnectRequest));
  // Connected reflects only a connection response already handled by WndProc; otherwise
  // OnServerNotAvailable fires and false is returned.
  if (Connected()) return true;
  if (OnServerNotAvailable) OnServerNotAvailable(*this);
  return false;
}

uint8_t TAIPCClient::LogIn(const std::string& Password, int32_t TimeOut) {
  if (!Active()) return 3;
  if (loggedIn_) return 5;
  // Reset to 2 so that, when neither accept nor refuse is handled during the send, the result
  // reads as no answer.
  logInResult_ = 2;
  if (!Connected()) Connect(TimeOut);
  if (Connected()) {
    // The server's answer arrives while this send is in progress.
    std::string text = ClientName + "\r\n" + Password + "\r\n" + Kind + "\r\n";
    SendWithService(server_, text.data(), static_cast<int32_t>(text.size()), "*AIPCLogIn", "*Strings");
  }
  loggedIn_ = logInResult_ == 0;
  return logInResult_;
}

void TAIPCClient::LogOut() {
  if (!loggedIn_) return;
  PostControl(server_, MessageNumber(amLogOut));
  loggedIn_ = false;
}

void TAIPCClient::SetActive(bool Value) {
  if (!Value && Active()) {
    LogOut();
    server_ = 0;
  }
  TAIPCBase::SetActive(Value);
}

void TAIPCClient::WndProc(TWinMessage& M) {
  if (M.Msg == WM_QUERYENDSESSION) {
    M.Result = 1;
    return;
  }
  if (!Accepted(M)) return;
  try {
    if (M.Msg == WM_COPYDATA) {
      // A matching sender window is required in the copy data itself, so copy data from any window
      // other than the recorded server is dropped.
      if (server_ == 0 || M.CopyData->Data != server_) return;
      std::unique_ptr<TAIPCBuffer> b = ReceivedBuffer(M);
      if (b) DispatchCommon(M, b.get());
      return;
    }
    const TPeerId from = static_cast<TPeerId>(M.LParam);
    if (IsControl(M, amConnectResponse)) {
      server_ = from;
      if (from != 0 && OnServerAvailable) OnServerAvailable(*this);
    } else if (IsControl(M, amStartUp)) {
      // A start-up announcement is taken only while no server is known, so a second server cannot
      // replace an existing link.
      if (server_ == 0) {
        server_ = from;
        if (OnServerStartUp) OnServerStartUp(*this);
      }
    } else if (server_ == 0 || from != server_) {
      return;  // only the known server speaks to a client
    } else if (IsControl(M, amShutDown)) {
      server_ = 0;
      loggedIn_ = false;
      if (OnServerShutDown) OnServerShutDown(*this);
    } else if (IsControl(M, amLogOut)) {
      loggedIn_ = false;
      if (OnUnlinked) OnUnlinked(*this);
    } else if (IsControl(M, amLogInAccept)) {
      logInResult_ = 0;
      loggedIn_ = true;
      if (OnLogInAccepted) OnLogInAccepted(*this);
    } else if (IsControl(M, amLogInRefuse)) {
      logInResult_ = 1;
      loggedIn_ = false;
      if (OnLogInRefused) OnLogInRefused(*this);
    } else {
      DispatchCommon(M, nullptr);
    }
  } catch (...) {
    HandleException(server_, std::current_exception());
  }
}
