// The IPC server: announces itself, answers connection requests, logs
// clients in and out, and takes data only from logged-in clients.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/AIPCBase.h"
#include "core/AIPCClientItem.h"

class TAIPCServer : public TAIPCBase {
public:
  using TOnClientLogIn = std::function<void(TAIPCServer& Sender, TAIPCClientItem& Client, bool& Accept)>;
  using TOnClientLogOut = std::function<void(TAIPCServer& Sender, const TAIPCClientItem& Client)>;

  TAIPCServer() = default;
  // Deactivates first (the clients hear the shut-down).
  ~TAIPCServer() override;

  bool AllowDuplicateNames = false;
  // The password a client must give; a login with another one is refused.
  std::string Password = AIPCDefaultPassword;
  TOnClientLogIn OnClientLogIn;
  TOnClientLogOut OnClientLogOut;

  // Switching on announces the server ("AIPCStartUp"); switching off
  // announces the shut-down and forgets all clients. Both announce also when
  // the state does not change.
  void SetActive(bool Value) override;
  // Announces an active server once the component's settings are in place.
  void Loaded();

  int IndexOfClient(TPeerId Handle) const;
  int IndexOfName(const std::string& Name) const;
  // The name of a logged-in window; empty for any other.
  std::string ClientName(TPeerId Handle) const;
  int ClientCount() const;
  TAIPCClientItem Client(int Index) const;

protected:
  void WndProc(TWinMessage& M) override;

private:
  void LogInRequest(TPeerId From, const TAIPCBuffer& Buffer);

  mutable std::recursive_mutex clientsLock_;
  std::vector<std::unique_ptr<TAIPCClientItem>> clients_;
};
