// What the sampling and command threads of a channel need of the acquisition
// program's form: gauge data, calibration and zeroing, the double-mode check
// box and the operating mode. The form implements it; it is called from the
// command thread, so an implementation hands widget work to the GUI thread.
#pragma once

#include <cstdint>
#include <mutex>

class Lumeno_Thread;

class IDAQForm {
public:
  virtual ~IDAQForm() = default;

  // The sampling thread of a channel (index 0 or 1); nullptr when it has none.
  virtual Lumeno_Thread* SamplingThread(int32_t Channel) = 0;
  // Operating mode: 3 automatic, 4 manual.
  virtual void SetOperatingMode(int32_t Mode) = 0;
  // Guards the database reads of the gauge data.
  virtual std::recursive_mutex& GaugeDataLock() = 0;

  // Gauge data of gauge number Gauge (1-based) of a channel. A gauge that is
  // not configured gives bus id 0 (or raises).
  virtual int32_t SensorNrOfGauge(int32_t Channel, int32_t Gauge) = 0;
  virtual double SlopeOfGauge(int32_t Channel, int32_t Gauge) = 0;
  virtual double OffsetOfGauge(int32_t Channel, int32_t Gauge) = 0;

  // The channel's "DoubleMode" check box := On, with its click handler.
  virtual void SetDoubleModeCheck(int32_t Channel, bool On) = 0;
  virtual void ZeroGauge(int32_t Channel, int32_t Gauge, int32_t P1, float F1) = 0;
  virtual void ReadMaxMaster(int32_t Channel, int32_t Gauge, float Master, int32_t P1) = 0;
  virtual void ReadMinMaster(int32_t Channel, int32_t Gauge, float Master, int32_t P1) = 0;
  virtual void WriteAmplification(int32_t Channel, int32_t Gauge, float Amplification, int32_t P1) = 0;
  virtual void Beep() = 0;
};
