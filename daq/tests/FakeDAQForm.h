// A stand-in for the acquisition program's form: gauge data from a table, and
// a record of the form operations the command thread called.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "daq/DAQForm.h"

class FakeDAQForm : public IDAQForm {
public:
  // Indexed by channel; SamplingThread hands these out only for channels 0 and 1 and returns
  // nullptr for any other channel.
  Lumeno_Thread* Threads[2] = {nullptr, nullptr};
  std::map<int32_t, int32_t> BusIds;  // gauge number -> bus id
  double Slope = 1.0;
  double Offset = 0.0;
  int32_t Mode = 0;
  // Each entry reads "<operation> <channel> <gauge>", e.g. ZeroGauge on channel 1, gauge 3 records
  // "ZeroGauge 1 3"; SetDoubleModeCheck records its flag as 1 or 0, and Beep records "Beep 0 0".
  std::vector<std::string> Calls;

  Lumeno_Thread* SamplingThread(int32_t Channel) override {
    return Channel == 0 || Channel == 1 ? Threads[Channel] : nullptr;
  }
  void SetOperatingMode(int32_t M) override { Mode = M; }
  // The same lock guards Calls, so a test can hold it while reading the record; because it is
  // recursive, a thread already holding it can still trigger the recording operations.
  std::recursive_mutex& GaugeDataLock() override { return lock_; }
  // A gauge missing from BusIds reports bus id 0; the channel argument is ignored.
  int32_t SensorNrOfGauge(int32_t, int32_t Gauge) override {
    auto it = BusIds.find(Gauge);
    return it == BusIds.end() ? 0 : it->second;
  }
  // Slope and Offset are the same for every channel and gauge.
  double SlopeOfGauge(int32_t, int32_t) override { return Slope; }
  double OffsetOfGauge(int32_t, int32_t) override { return Offset; }
  void SetDoubleModeCheck(int32_t Channel, bool On) override { Add("DoubleMode", Channel, On); }
  void ZeroGauge(int32_t Channel, int32_t Gauge, int32_t, float) override { Add("ZeroGauge", Channel, Gauge); }
  void ReadMaxMaster(int32_t Channel, int32_t Gauge, float, int32_t) override { Add("ReadMaxMaster", Channel, Gauge); }
  void ReadMinMaster(int32_t Channel, int32_t Gauge, float, int32_t) override { Add("ReadMinMaster", Channel, Gauge); }
  void WriteAmplification(int32_t Channel, int32_t Gauge, float, int32_t) override {
    Add("WriteAmplification", Channel, Gauge);
  }
  void Beep() override { Add("Beep", 0, 0); }

private:
  void Add(const char* What, int32_t A, int32_t B) {
    std::lock_guard g(lock_);
    Calls.push_back(std::string(What) + " " + std::to_string(A) + " " + std::to_string(B));
  }
  std::recursive_mutex lock_;
};
