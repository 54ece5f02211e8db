// The command thread of an acquisition channel: executes the gauge commands of
// the operator program (start and stop of a scan, scan break, zeroing,
// calibration and the rest), hands the recorded stream over in the channel's
// shared-memory block and answers through the reply callback.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "core/CommandRecord.h"

class IDAQForm;
class Lumeno_Thread;
class TMapStream;

class TDAQcmdServerThread {
public:
  static constexpr int32_t RequestCode = 1001;
  static constexpr int32_t RequestSubCode = 1011;

  explicit TDAQcmdServerThread(IDAQForm& Form);
  // Terminates and joins the thread.
  ~TDAQcmdServerThread();
  TDAQcmdServerThread(const TDAQcmdServerThread&) = delete;
  TDAQcmdServerThread& operator=(const TDAQcmdServerThread&) = delete;

  // Set by the form before Start.
  Lumeno_Thread* SamplingThread = nullptr;
  TMapStream* Map = nullptr;
  std::function<void()> CountCallback;                      // after every command
  std::function<void(const TCommandRecord&)> ReplyCallback;  // hands a reply to the form

  void Start();
  void Terminate();
  void WaitFor();

  // Hands a command over (any thread). Commands are executed in the order they
  // came; one that arrives while another executes waits for it.
  void Feed(const TCommandRecord& Command, int32_t MessageCode = RequestCode, int32_t SubCode = RequestSubCode);
  // True when every command fed so far has been executed.
  bool Processed() const;
  // Waits up to TimeOutMs until every command fed so far has been executed.
  bool WaitProcessed(int32_t TimeOutMs) const;
  int32_t LastCommand() const { return lastCommand_; }

  // Executes one command in the calling thread.
  void Execute(TCommandRecord& Command);

  // Bounded wait of a scan break for the end of a sampling pass.
  static constexpr int32_t IdleWaitMs = 2000;

private:
  struct TPending {
    TCommandRecord Command;
    int32_t MessageCode;
    int32_t SubCode;
  };
  void Run();
  void Reply(const TCommandRecord& R);
  void StartScan(TCommandRecord& R);
  void StopScan(TCommandRecord& R);
  void ScanBreak(TCommandRecord& R);

  IDAQForm& form_;
  std::thread thread_;
  mutable std::mutex lock_;  // the command hand-over lock
  mutable std::condition_variable changed_;
  std::deque<TPending> pending_;
  bool executing_ = false;
  bool terminated_ = false;
  std::atomic<int32_t> lastCommand_{0};
};

// The reply that reports a full sample stream for a channel.
TCommandRecord DataStreamFullRecord(int32_t Channel);
