/*
 * Keeps the process-wide COM port list: the constructor scans numbers 1 to 16 and starts a
 * directory watcher whose thread posts device changes to a message window, so DeviceChange, Rescan
 * and the listeners run in the window's thread. ScanPorts only extends the scanned range, while
 * Rescan rebuilds the list and carries each port's owner over.
 */
#include "core/COMManager.h"

#include <algorithm>

#include "core/Serial.h"
#include "platform/serial/SerialPort.h"
#include "platform/winmsg/WinMessages.h"

TCOMManager::TCOMManager() {
  ScanPorts(16);
  // Changes of the port directory come in on the watcher's thread and are
  // posted to this window, so that they are handled in this thread.
  try {
    window_ = std::make_unique<TMessageWindow>([this](TWinMessage& M) { DeviceChange(M.Msg, M.WParam, M.LParam); });
    watcher_ = std::make_unique<TPortDirWatcher>(&TCOMManager::DirChanged, this);
  } catch (const std::exception&) {
    // A failing watcher also drops the window, so Following reports false.
    watcher_.reset();
    window_.reset();  // no message window: the list changes by scans only
  }
}

TCOMManager::~TCOMManager() {
  watcher_.reset();  // joins its thread before the window goes
  window_.reset();
}

bool TCOMManager::Following() const { return window_ && watcher_ && watcher_->Watching(); }

void TCOMManager::DirChanged(void* Context, bool Arrival) {
  auto* self = static_cast<TCOMManager*>(Context);
  // Runs on the watcher's thread, so only a message is posted, carrying exactly the values
  // DeviceChange checks for.
  if (self->window_)
    self->window_->Post(self->window_->Handle(), WM_DEVICECHANGE,
                        Arrival ? DBT_DEVICEARRIVAL : DBT_DEVICEREMOVECOMPLETE, DBT_DEVTYP_PORT);
}

void TCOMManager::CallListeners() {
  // A listener that raises ends this notification. The chain is copied, so a
  // listener may add or remove listeners.
  auto chain = listeners_;
  try {
    for (const auto& l : chain) l.Proc(l.Object);
  } catch (...) {
  }
}

void TCOMManager::ScanPorts(int32_t MaxPort) {
  // Numbers stop at 99; a call at or below the highest scanned number, e.g. ScanPorts(10) after
  // 16, adds nothing and calls no listener.
  MaxPort = std::min(MaxPort, 99);
  if (highest_ + 1 > MaxPort) return;
  {
    std::lock_guard g(portsLock_);
    for (int32_t n = highest_ + 1; n <= MaxPort; ++n)
      if (ComPortPresent(n)) ports_.push_back({ComPortName(n), n, nullptr});
    // highest_ advances past absent numbers too, so later scans do not probe them again; only
    // Rescan resets it.
    highest_ = MaxPort;
  }
  CallListeners();
}

bool TCOMManager::Rescan() {
  std::vector<TCOMPortEntry> old;
  int32_t n;
  {
    std::lock_guard g(portsLock_);
    // The old list is taken out and highest_ cleared so that ScanPorts probes every number up to
    // the previous highest again.
    old.swap(ports_);
    n = highest_;
    highest_ = 0;
  }
  ScanPorts(n);
  std::unique_lock g(portsLock_);
  // Different sizes count as a change; equal sizes count as one only when an old port is no longer
  // found.
  bool changed = old.size() != ports_.size();
  std::vector<TSerial*> removed;
  for (const auto& e : old) {
    int32_t i = IndexOfPort(e.Port);
    if (i >= 0) {
      ports_[static_cast<size_t>(i)].Owner = e.Owner;
    } else {
      if (e.Owner) removed.push_back(e.Owner);
      changed = true;
    }
  }
  // Owners of vanished ports are collected under the lock and told only after it is released.
  g.unlock();
  for (TSerial* s : removed) s->COMRemoved();
  return changed;
}

int32_t TCOMManager::IndexOfPort(int32_t Port) const {
  std::lock_guard g(portsLock_);
  for (size_t i = 0; i < ports_.size(); ++i)
    if (ports_[i].Port == Port) return static_cast<int32_t>(i);
  return -1;
}

void TCOMManager::SetPortOwner(TSerial& Serial) {
  std::lock_guard g(portsLock_);
  int32_t i = IndexOfPort(Serial.COMPort());
  if (i >= 0) {
    auto& owner = ports_[static_cast<size_t>(i)].Owner;
    // An inactive component clears the entry only when it is the recorded owner, so closing one
    // component cannot clear another's claim.
    if (Serial.Active())
      owner = &Serial;
    else if (owner == &Serial)
      owner = nullptr;
  }
}

bool TCOMManager::HasPortListener(TListenerProc Proc, void* Object) const {
  return std::any_of(listeners_.begin(), listeners_.end(),
                     [&](const TListener& l) { return l.Proc == Proc && l.Object == Object; });
}

void TCOMManager::AddPortListener(TListenerProc Proc, void* Object) {
  if (!HasPortListener(Proc, Object)) listeners_.push_back({Proc, Object});
}

void TCOMManager::RemovePortListener(TListenerProc Proc, void* Object) {
  auto it = std::find_if(listeners_.begin(), listeners_.end(),
                         [&](const TListener& l) { return l.Proc == Proc && l.Object == Object; });
  if (it != listeners_.end()) listeners_.erase(it);
}

void TCOMManager::DeviceChange(uint32_t Msg, uint32_t WParam, int32_t LParam) {
  if (Msg != WM_DEVICECHANGE) return;
  if (WParam != DBT_DEVICEARRIVAL && WParam != DBT_DEVICEREMOVECOMPLETE) return;
  if (LParam != DBT_DEVTYP_PORT) return;
  // Handlers and listeners run only when the rescan found a change.
  if (!Rescan()) return;
  TNotifyEvent& handler = WParam == DBT_DEVICEARRIVAL ? OnPortArrival : OnPortRemoval;
  if (handler) {
    try {
      handler(*this);
    } catch (...) {
      // A handler that raises is dropped and not called again.
      handler = nullptr;
    }
  }
  CallListeners();
}

TCOMManager& COMManager() {
  static TCOMManager manager;
  return manager;
}
