// The sampling thread of an acquisition channel: reads the channel's gauges
// every 2.0 ms over its gauge bus, keeps the live value and the samples per
// second, and while a scan is recorded appends (value µm, time µs) pairs to
// the channel's sample stream.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

class TSensor;
class TIntStreamList;

struct TGaugeData {
  int32_t BusId = 0;
  int32_t Sign = 1;
  double Slope = 1.0;
  double Offset = 0.0;  // µm
};

struct TCalibrationPoints {
  int32_t MaxMaster = 0, ReadingAtMax = 0, MinMaster = 0, ReadingAtMin = 0;
  double NewAmplification = 0.0;
};

class Lumeno_Thread {
public:
  using TStreamFullProc = std::function<void(int32_t Channel)>;

  // Created without running; Start runs it.
  explicit Lumeno_Thread(TStreamFullProc OnStreamFull);
  // Terminates and joins the thread.
  ~Lumeno_Thread();
  Lumeno_Thread(const Lumeno_Thread&) = delete;
  Lumeno_Thread& operator=(const Lumeno_Thread&) = delete;

  // Set by the form before Start.
  TSensor* Sensor = nullptr;
  TIntStreamList* Stream = nullptr;
  int32_t Channel = 0;
  int32_t COMPort = 0;
  double Interval = 2.0;  // minimum milliseconds between two samples
  TCalibrationPoints Calibration[2];

  void Start();
  void Terminate();
  void WaitFor();
  bool Running() const { return running_; }

  // Cooperative pause: true once the thread has acknowledged it (or does not
  // run); false when it did not within TimeOutMs.
  bool Pause(int32_t TimeOutMs);
  void Resume();
  bool Paused() const { return pausedAck_; }

  // Gauge data, written by the command thread, read on the next pass.
  TGaugeData Gauge(int32_t Index) const;
  void SetGauge(int32_t Index, const TGaugeData& Data);
  void SetBusId(int32_t Index, int32_t BusId);
  void SetSign(int32_t Index, int32_t Sign);
  std::atomic<bool> DoubleMode{false};

  // Recording. The stream is changed only under the stream lock.
  std::mutex& StreamLock() { return streamLock_; }
  // Empties the stream, sets the recording start and switches recording on.
  void StartRecording();
  // Switches recording off; no sample is appended after it returns.
  void StopRecording();
  bool Recording() const { return recording_; }
  // Empties the stream under the lock.
  void ClearStream();
  // True when the last pass has ended; waits up to TimeOutMs for it.
  bool WaitIdle(int32_t TimeOutMs) const;
  bool Idle() const { return idle_; }

  // Live results.
  int32_t Value() const { return value_; }
  double RawDifference() const { return rawDifference_; }
  int32_t SamplesPerSecond() const { return samplesPerSecond_; }
  bool ReadOK(int32_t Index) const { return readOK_[Index & 1]; }
  int64_t Passes() const { return passes_; }

  // A sample is due once Interval milliseconds have passed since the last one.
  static bool SampleDue(double ElapsedMs, double Interval) { return ElapsedMs >= Interval; }
  // One sampling pass at counter reading Now (also used by tests to drive the
  // thread's logic without its clock).
  void SamplePass(int64_t Now);

private:
  void Execute();
  bool ReadGauge(const TGaugeData& G, double& Raw);
  void Record(int32_t Value, int64_t Now);

  TStreamFullProc onStreamFull_;
  std::thread thread_;
  std::atomic<bool> terminated_{false};
  std::atomic<bool> running_{false};
  std::atomic<bool> recording_{false};
  std::atomic<bool> idle_{false};
  std::atomic<bool> pauseRequested_{false};
  std::atomic<bool> pausedAck_{false};
  mutable std::mutex stateLock_;
  mutable std::condition_variable stateChanged_;
  std::mutex streamLock_;
  mutable std::mutex gaugeLock_;
  TGaugeData gauges_[2];
  int32_t gaugeValue_[2] = {0, 0};
  std::atomic<bool> readOK_[2] = {false, false};
  std::atomic<int32_t> value_{0};
  std::atomic<double> rawDifference_{0.0};
  std::atomic<int32_t> samplesPerSecond_{0};
  std::atomic<int64_t> passes_{0};
  int32_t sampleCounter_ = 0;
  int64_t lastSample_ = 0;
  int64_t lastSecond_ = 0;
  int64_t recordStart_ = 0;
};
