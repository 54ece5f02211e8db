// The IPC client: finds the server, logs in with name, password and kind,
// and afterwards exchanges data with that server only.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "core/AIPCBase.h"

class TAIPCClient : public TAIPCBase {
public:
  using TClientEvent = std::function<void(TAIPCClient& Sender)>;

  TAIPCClient() = default;
  // Logs out first.
  ~TAIPCClient() override;

  std::string Kind;
  std::string ClientName;
  // The login password setting.
  std::string Password = AIPCDefaultPassword;

  TClientEvent OnServerStartUp;
  TClientEvent OnServerShutDown;
  TClientEvent OnServerAvailable;
  TClientEvent OnServerNotAvailable;
  TClientEvent OnLogInAccepted;
  TClientEvent OnLogInRefused;
  TClientEvent OnUnlinked;

  // Asks every window for a server (TimeOut, when not 0, replaces the
  // component's time-out for this request); true when a server answered.
  bool Connect(int32_t TimeOut);
  bool Connected() const { return server_ != 0; }
  // 0 accepted, 1 refused, 2 no answer, 3 not active, 5 already logged in.
  uint8_t LogIn(const std::string& Password, int32_t TimeOut);
  void LogOut();
  bool LoggedIn() const { return loggedIn_; }
  TPeerId ServerWindow() const { return server_; }
  uint8_t LogInResult() const { return logInResult_; }

  // Switching off logs out and forgets the server.
  void SetActive(bool Value) override;

protected:
  void WndProc(TWinMessage& M) override;

private:
  std::atomic<TPeerId> server_{0};
  std::atomic<bool> loggedIn_{false};
  std::atomic<uint8_t> logInResult_{2};
};
