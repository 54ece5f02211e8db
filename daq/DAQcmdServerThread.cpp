#include "daq/DAQcmdServerThread.h"

#include <chrono>
#include <cstdint>

#include "core/IntStreamList.h"
#include "core/LumenoCmdCrypt.h"
#include "core/MapStream.h"
#include "daq/DAQForm.h"
#include "daq/Lumeno_Thread.h"

namespace {

// |V| for a number from outside; the one value without a positive twin
// becomes the largest.
int32_t Magnitude(int32_t V) {
  if (V == INT32_MIN) return INT32_MAX;
  return V < 0 ? -V : V;
}

}  // namespace

TCommandRecord DataStreamFullRecord(int32_t Channel) {
  TCommandRecord r;
  r.Cmd = Cmd_DataStreamFull;
  r.Channel = Channel;
  return r;
}

TDAQcmdServerThread::TDAQcmdServerThread(IDAQForm& Form) : form_(Form) {}

TDAQcmdServerThread::~TDAQcmdServerThread() {
  Terminate();
  WaitFor();
}

void TDAQcmdServerThread::Start() {
  if (thread_.joinable()) return;
  {
    std::lock_guard g(lock_);
    terminated_ = false;
  }
  thread_ = std::thread([this] { Run(); });
}

void TDAQcmdServerThread::Terminate() {
  {
    std::lock_guard g(lock_);
    terminated_ = true;
  }
  changed_.notify_all();
}

void TDAQcmdServerThread::WaitFor() {
  if (thread_.joinable()) thread_.join();
}

void TDAQcmdServerThread::Feed(const TCommandRecord& Command, int32_t MessageCode, int32_t SubCode) {
  {
    std::lock_guard g(lock_);
    pending_.push_back({Command, MessageCode, SubCode});
  }
  changed_.notify_all();
}

bool TDAQcmdServerThread::Processed() const {
  std::lock_guard g(lock_);
  return pending_.empty() && !executing_;
}

bool TDAQcmdServerThread::WaitProcessed(int32_t TimeOutMs) const {
  std::unique_lock l(lock_);
  return changed_.wait_for(l, std::chrono::milliseconds(TimeOutMs), [&] { return pending_.empty() && !executing_; });
}

void TDAQcmdServerThread::Run() {
  for (;;) {
    TPending p;
    {
      std::unique_lock l(lock_);
      changed_.wait(l, [&] { return terminated_ || !pending_.empty(); });
      if (terminated_) return;
      // The record is taken under the hand-over lock; the command works on
      // its own copy, which is also its reply.
      p = pending_.front();
      pending_.pop_front();
      executing_ = true;
    }
    lastCommand_ = p.Command.Cmd;
    // A form operation or callback that raises fails its command only: the
    // exception must not leave the thread (that would end the program) and
    // later commands of the channel are still executed.
    try {
      if (p.MessageCode == RequestCode) Execute(p.Command);
    } catch (...) {
    }
    try {
      if (CountCallback) CountCallback();
    } catch (...) {
    }
    {
      std::lock_guard g(lock_);
      executing_ = false;
    }
    changed_.notify_all();
  }
}

void TDAQcmdServerThread::Reply(const TCommandRecord& R) {
  if (ReplyCallback) ReplyCallback(R);
}

void TDAQcmdServerThread::StartScan(TCommandRecord& R) {
  Lumeno_Thread* t = SamplingThread;
  if (!t) return;
  t->StopRecording();
  t->ClearStream();
  t->DoubleMode = R.Extra != 0;
  // Gauge A from P1, gauge B from P2: 1-based gauge numbers within the
  // channel, negative for a gauge that counts the other way.
  TGaugeData g[2];
  int32_t numbers[2] = {R.P1, R.P2};
  bool found[2] = {false, false};
  for (int i = 0; i < 2; ++i) {
    g[i] = t->Gauge(i);
    g[i].Sign = numbers[i] < 0 ? -1 : 1;
    const int32_t n = Magnitude(numbers[i]);
    try {
      std::lock_guard lock(form_.GaugeDataLock());
      g[i].BusId = form_.SensorNrOfGauge(R.Channel, n);
      g[i].Slope = form_.SlopeOfGauge(R.Channel, n);
      g[i].Offset = form_.OffsetOfGauge(R.Channel, n);
      found[i] = g[i].BusId >= 1 && g[i].BusId <= 249;
    } catch (const std::exception&) {
      found[i] = false;
    }
  }
  // A gauge that cannot be read fails the command; sampling goes on.
  if (!found[0] || (t->DoubleMode && !found[1])) {
    R.P2 = !found[0] ? Err_GaugeAnotfound : Err_GaugeBnotfound;
    Reply(R);
    return;
  }
  t->SetGauge(0, g[0]);
  t->SetGauge(1, g[1]);
  t->StartRecording();
  R.P2 = 0;
  Reply(R);
}

void TDAQcmdServerThread::StopScan(TCommandRecord& R) {
  if (SamplingThread) {
    SamplingThread->StopRecording();
    // Recording is off: the sampling thread no longer touches the stream.
    // A failed block write is not reported: the reader finds the block empty.
    if (Map && SamplingThread->Stream) WriteSampleBlock(*Map, *SamplingThread->Stream);
  }
  R.P2 = 0;
  Reply(R);
}

void TDAQcmdServerThread::ScanBreak(TCommandRecord& R) {
  if (R.Channel == 255) {
    for (int32_t ch = 0; ch < 2; ++ch) {
      Lumeno_Thread* t = form_.SamplingThread(ch);
      if (!t) continue;
      t->StopRecording();
      t->WaitIdle(IdleWaitMs);  // bounded: a thread that never ran is idle
      t->ClearStream();
    }
    return;
  }
  Lumeno_Thread* t = form_.SamplingThread(R.Channel);
  if (!t) return;
  t->StopRecording();
  t->ClearStream();
  Lumeno_Thread* own = SamplingThread;
  if (!own || own->WaitIdle(IdleWaitMs)) R.P2 = 0;
  Reply(R);
}

void TDAQcmdServerThread::Execute(TCommandRecord& R) {
  switch (R.Cmd) {
    case Cmd_Reset:
      Reply(R);
      break;
    case Cmd_Automatic:
    case Cmd_Manuell:
      form_.SetOperatingMode(R.Cmd);
      Reply(R);
      break;
    case Cmd_StartScan:
      StartScan(R);
      break;
    case Cmd_StopScan:
      StopScan(R);
      break;
    case Cmd_ScanBreak:
      ScanBreak(R);
      break;
    case Cmd_RequestValue:
      R.P2 = 0;
      Reply(R);
      break;
    case Cmd_DoubleSensor:
      if (R.Channel == 0 || R.Channel == 1) {
        form_.SetDoubleModeCheck(R.Channel, R.P2 != 0);
        if (Lumeno_Thread* t = form_.SamplingThread(R.Channel)) t->DoubleMode = R.P2 != 0;
        R.P2 = 0;
      } else {
        R.P2 = 8;
      }
      Reply(R);
      break;
    case Cmd_Zeroing:
      if (R.Extra == 0 || R.Extra == 1)
        if (Lumeno_Thread* t = form_.SamplingThread(R.Channel)) t->SetSign(R.Extra, R.Section == 1 ? -1 : 1);
      form_.ZeroGauge(R.Channel, R.Extra, R.P1, R.F1);
      R.P2 = 0;
      Reply(R);
      break;
    case Cmd_Calibration:
      form_.Beep();
      if (R.Section == 0)
        form_.ReadMaxMaster(R.Channel, R.Extra, R.F1, R.P1);
      else if (R.Section == 1)
        form_.ReadMinMaster(R.Channel, R.Extra, R.F1, R.P1);
      else if (R.Section == 2)
        form_.WriteAmplification(R.Channel, R.Extra, R.F1, R.P1);
      Reply(R);
      break;
    case Cmd_ShowSensor:
      if (Lumeno_Thread* t = form_.SamplingThread(R.Channel)) t->SetBusId(0, Magnitude(R.P1));
      break;
    default:
      break;
  }
}
