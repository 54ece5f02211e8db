#include "daq/Lumeno_Thread.h"

#include <pthread.h>
#include <sys/prctl.h>
#include <time.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <limits>
#include <string>

#include "core/IntStreamList.h"
#include "core/QomSys.h"
#include "gca/Sensor.h"

namespace {

// Trunc of a gauge value in µm; false for a reading no value can come from.
bool TruncMicrons(double V, int32_t& Out) {
  if (!std::isfinite(V) || V >= 2147483648.0 || V <= -2147483649.0) return false;
  Out = static_cast<int32_t>(std::trunc(V));
  return true;
}

void SleepUntilTick(int64_t Tick) {
  // The counter is the monotonic clock in nanoseconds.
  timespec ts{static_cast<time_t>(Tick / 1000000000), static_cast<long>(Tick % 1000000000)};
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
  }
}

}  // namespace

Lumeno_Thread::Lumeno_Thread(TStreamFullProc OnStreamFull) : onStreamFull_(std::move(OnStreamFull)) {}

Lumeno_Thread::~Lumeno_Thread() {
  Terminate();
  WaitFor();
}

void Lumeno_Thread::Start() {
  if (thread_.joinable()) return;
  terminated_ = false;
  running_ = true;
  thread_ = std::thread([this] { Execute(); });
}

void Lumeno_Thread::Terminate() {
  {
    std::lock_guard g(stateLock_);
    terminated_ = true;
  }
  stateChanged_.notify_all();
}

void Lumeno_Thread::WaitFor() {
  if (thread_.joinable()) thread_.join();
}

bool Lumeno_Thread::Pause(int32_t TimeOutMs) {
  std::unique_lock l(stateLock_);
  pauseRequested_ = true;
  stateChanged_.notify_all();
  return stateChanged_.wait_for(l, std::chrono::milliseconds(TimeOutMs),
                                [&] { return pausedAck_ || !running_; });
}

void Lumeno_Thread::Resume() {
  {
    std::lock_guard g(stateLock_);
    pauseRequested_ = false;
  }
  stateChanged_.notify_all();
}

TGaugeData Lumeno_Thread::Gauge(int32_t Index) const {
  std::lock_guard g(gaugeLock_);
  return gauges_[Index & 1];
}

void Lumeno_Thread::SetGauge(int32_t Index, const TGaugeData& Data) {
  std::lock_guard g(gaugeLock_);
  gauges_[Index & 1] = Data;
}

void Lumeno_Thread::SetBusId(int32_t Index, int32_t BusId) {
  std::lock_guard g(gaugeLock_);
  gauges_[Index & 1].BusId = BusId;
}

void Lumeno_Thread::SetSign(int32_t Index, int32_t Sign) {
  std::lock_guard g(gaugeLock_);
  gauges_[Index & 1].Sign = Sign;
}

void Lumeno_Thread::StartRecording() {
  std::lock_guard g(streamLock_);
  if (Stream) Stream->Clear();
  recordStart_ = QueryPerfCounter();
  recording_ = true;
}

void Lumeno_Thread::StopRecording() {
  std::lock_guard g(streamLock_);  // a pass that is appending finishes first
  recording_ = false;
}

void Lumeno_Thread::ClearStream() {
  std::lock_guard g(streamLock_);
  if (Stream) Stream->Clear();
}

bool Lumeno_Thread::WaitIdle(int32_t TimeOutMs) const {
  std::unique_lock l(stateLock_);
  return stateChanged_.wait_for(l, std::chrono::milliseconds(TimeOutMs), [&] { return idle_ || !running_; });
}

bool Lumeno_Thread::ReadGauge(const TGaugeData& G, double& Raw) {
  Raw = 0.0;
  if (!Sensor) return false;
  try {
    return Sensor->ReadMeasurement(G.BusId, Raw, G.Sign);
  } catch (const std::exception&) {
    // A bus id outside 1..249 fails this read; sampling goes on.
    Raw = 0.0;
    return false;
  }
}

void Lumeno_Thread::Record(int32_t Value, int64_t Now) {
  bool full = false;
  {
    std::lock_guard g(streamLock_);
    // A pass that began before the scan started read the gauges of the
    // previous set-up: it does not belong to this scan.
    if (!recording_ || !Stream || Now < recordStart_) return;
    if (Stream->Count() >= TIntStreamList::MaxCount) {
      recording_ = false;
      full = true;
    } else {
      Stream->Add(Value);
      double us = static_cast<double>(Now - recordStart_) * MsPerTick * 1000.0;
      int32_t t = 0;
      TruncMicrons(us, t);
      Stream->Add(t);
    }
  }
  if (full && onStreamFull_) onStreamFull_(Channel);
}

void Lumeno_Thread::SamplePass(int64_t Now) {
  double elapsed = static_cast<double>(Now - lastSample_) * MsPerTick;
  if (SampleDue(elapsed, Interval)) {
    lastSample_ = Now;
    TGaugeData a, b;
    {
      std::lock_guard g(gaugeLock_);
      a = gauges_[0];
      b = gauges_[1];
    }
    bool good = false;
    if (DoubleMode) {
      double rawA, rawB;
      bool okA = ReadGauge(a, rawA);
      bool okB = ReadGauge(b, rawB);
      int32_t va = 0, vb = 0;
      int32_t difference = 0;
      // The difference of the two values must fit the live value as well.
      if (okA && okB && TruncMicrons(rawA * 1000.0 * a.Slope + a.Offset, va) &&
          TruncMicrons(rawB * 1000.0 * b.Slope + b.Offset, vb) &&
          TruncMicrons(static_cast<double>(va) - static_cast<double>(vb), difference)) {
        gaugeValue_[0] = va;
        gaugeValue_[1] = vb;
        good = true;
      }
      readOK_[0] = okA;
      readOK_[1] = okB;
      rawDifference_ = rawA - rawB;
      value_ = gaugeValue_[0] - gaugeValue_[1];
    } else {
      double rawA;
      bool okA = ReadGauge(a, rawA);
      int32_t va = 0;
      if (okA && TruncMicrons(rawA * 1000.0 * a.Slope + a.Offset, va)) {
        rawDifference_ = rawA;
        gaugeValue_[0] = va;
        value_ = va;
        good = true;
      }
      readOK_[0] = okA;
    }
    if (good) {
      ++sampleCounter_;
      Record(value_, Now);
    }
  }
  if (static_cast<double>(Now - lastSecond_) * MsPerTick >= 1000.0) {
    samplesPerSecond_ = sampleCounter_;
    sampleCounter_ = 0;
    lastSecond_ = Now;
  }
  ++passes_;
}

void Lumeno_Thread::Execute() {
  // Named for process monitors: "sampling CH" and the channel index.
  pthread_setname_np(pthread_self(), ("sampling CH" + std::to_string(Channel)).c_str());
  // Wake at the due time, not up to the default 50 µs later.
  prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
  lastSample_ = lastSecond_ = QueryPerfCounter() - static_cast<int64_t>(Interval / MsPerTick);
  while (!terminated_) {
    if (pauseRequested_) {
      std::unique_lock l(stateLock_);
      pausedAck_ = true;
      idle_ = true;
      stateChanged_.notify_all();
      stateChanged_.wait(l, [&] { return !pauseRequested_ || terminated_; });
      pausedAck_ = false;
      continue;
    }
    idle_ = false;
    try {
      SamplePass(QueryPerfCounter());
    } catch (const std::exception&) {
      // Nothing that one pass meets ends the sampling of the channel.
    }
    {
      std::lock_guard g(stateLock_);
      idle_ = true;
    }
    stateChanged_.notify_all();
    // Sleep to the next due time instead of polling the counter.
    int64_t due = lastSample_ + static_cast<int64_t>(std::ceil(Interval / MsPerTick));
    if (due > QueryPerfCounter() && !terminated_ && !pauseRequested_) SleepUntilTick(due);
  }
  {
    std::lock_guard g(stateLock_);
    running_ = false;
    idle_ = true;
  }
  stateChanged_.notify_all();
  onStreamFull_ = nullptr;
}
