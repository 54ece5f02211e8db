// The process-wide list of COM ports. It follows the port directory: when a
// port link comes or goes, the change reaches the manager's message window and
// is handled in the thread that created the manager when that thread pumps
// its messages.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class TSerial;
class TMessageWindow;
class TPortDirWatcher;
struct TWinMessage;

constexpr uint32_t WM_DEVICECHANGE = 537;
constexpr uint32_t DBT_DEVICEARRIVAL = 0x8000;
constexpr uint32_t DBT_DEVICEREMOVECOMPLETE = 0x8004;
constexpr int32_t DBT_DEVTYP_PORT = 3;

struct TCOMPortEntry {
  std::string Name;         // "COM" and the number
  int32_t Port = 0;
  TSerial* Owner = nullptr;  // the component that has the port open
};

class TCOMManager {
public:
  using TNotifyEvent = std::function<void(TCOMManager& Sender)>;
  // A listener: a routine and the object it is called with.
  using TListenerProc = void (*)(void* Object);

  TCOMManager();
  ~TCOMManager();
  TCOMManager(const TCOMManager&) = delete;
  TCOMManager& operator=(const TCOMManager&) = delete;

  // Adds the ports from the highest scanned number + 1 up to MaxPort (at most
  // 99), then calls the listeners.
  void ScanPorts(int32_t MaxPort);
  // Rebuilds the list; true when it changed. An open port that is gone is
  // taken from its owner (COMRemoved).
  bool Rescan();
  bool PortExists(int32_t Port) const { return IndexOfPort(Port) >= 0; }
  int32_t IndexOfPort(int32_t Port) const;
  // The list itself is read in the thread that scans (the main thread).
  const std::vector<TCOMPortEntry>& Ports() const { return ports_; }
  int32_t HighestScanned() const { return highest_; }
  void SetPortOwner(TSerial& Serial);

  bool HasPortListener(TListenerProc Proc, void* Object) const;
  void AddPortListener(TListenerProc Proc, void* Object);
  void RemovePortListener(TListenerProc Proc, void* Object);

  TNotifyEvent OnPortArrival;
  TNotifyEvent OnPortRemoval;

  // The message window's handler of device changes.
  void DeviceChange(uint32_t Msg, uint32_t WParam, int32_t LParam);
  // True when changes of the port directory are followed.
  bool Following() const;

private:
  void CallListeners();
  static void DirChanged(void* Context, bool Arrival);

  int32_t highest_ = 0;
  // Guards the entries against a component that closes from its event thread.
  mutable std::recursive_mutex portsLock_;
  std::vector<TCOMPortEntry> ports_;
  struct TListener {
    TListenerProc Proc;
    void* Object;
  };
  std::vector<TListener> listeners_;
  std::unique_ptr<TMessageWindow> window_;
  std::unique_ptr<TPortDirWatcher> watcher_;
};

// The one manager of the process, made on first use.
TCOMManager& COMManager();
