// Master of one gauge bus: digital contact gauges with bus ids 1..249 on one
// COM port. Requests and replies are framed with a CRC-16 (MODBUS polynomial,
// high byte first); each exchange is purge, write and one read with a fixed
// count and a time-out, in the caller's thread. Exchanges and the opening and
// closing of the port exclude each other, so that a bus closed or used by
// another thread (calibration between sampling passes, closing at shut-down)
// never meets an exchange half way.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>

#include "core/SerialSettings.h"
#include "platform/base/Exception.h"

class TSerial;
class TSerialPort;

// The settings file cannot be read or written.
class ESettingsFileError : public Exception {
public:
  explicit ESettingsFileError(const std::string& message) : Exception(message) {}
};

class TSensor {
public:
  // Result codes of an exchange besides 0 and the gauge's exception codes.
  enum : int16_t {
    ErrPortState = -1,  // reading or clearing the port's state failed
    ErrWrite = -2,      // the request was not written completely
    ErrRead = -3,       // the read failed
    ErrNoReply = -4,    // no reply byte arrived
    ErrBadReply = -5,   // short, wrong CRC, another gauge or function, or an unknown exception
    Broadcast = 100,    // bus id 0: sent, no reply read
  };

  explicit TSensor(const std::string& Name);
  ~TSensor();
  TSensor(const TSensor&) = delete;
  TSensor& operator=(const TSensor&) = delete;

  const std::string& Name() const { return name_; }
  TSerial& Serial() { return *serial_; }
  TSerialSettings& Settings() { return settings_; }
  bool IsOpen() const { return open_; }
  int32_t GoodReads() const { return goodReads_; }
  const std::array<uint8_t, 6>& Identity() const { return identity_; }
  int16_t TimeOut() const { return timeOut_; }

  // The settings file: <program directory>/<name>Lumeno.ini, the 56-byte record.
  std::string SettingsFileName() const;
  // Writes the record (created or replaced); raises ESettingsFileError.
  void SaveComSettings();
  // False when there is no file or it does not hold exactly 56 bytes.
  bool LoadComSettings();
  // LoadComSettings and, when it succeeded, applies the record to the holder.
  bool ReloadSettings();
  // The holder's COMPort := N; the bus must be closed first.
  bool SetComPort(int32_t N);
  void SetEchoMode(bool On) { echoMode_ = On; }

  int16_t OpenBusPort(int16_t Port, int16_t ReadTimeOut, int32_t BaudRate, int16_t Parity);
  int16_t CloseBusPort();
  bool OpenBus();
  bool CloseBus();

  static uint16_t Crc16(const uint8_t* Buffer, int16_t Start, int16_t Count);
  // One exchange. Buffer holds the request; it must have room for the request,
  // its CRC, the reply and its CRC (and the echo in echo mode).
  int16_t Transact(std::span<uint8_t> Buffer, int16_t RequestLen, int16_t ReplyLen);

  int16_t ReadGaugeValue(uint8_t ID, uint8_t Selector, float& Value, uint8_t& Status);
  int16_t ReadGaugeParameter(uint8_t ID, uint8_t Parameter, float& Value);
  int16_t WriteGaugeParameter(uint8_t ID, uint8_t Parameter, float Value);
  int16_t SetGaugeBusId(uint8_t OldID, uint8_t NewID, uint8_t& EchoID);
  int16_t ReadIdentity(uint8_t ID, uint8_t& I0, uint8_t& I1, uint8_t& I2, uint8_t& I3, uint8_t& I4, uint8_t& I5);
  // Ids above 255 raise ERangeError.
  bool IdentifyGauge(int32_t ID, uint8_t& DeviceType);
  // Value := Sign x reading (mm); false when the bus is closed or the read
  // failed (Value 0). Ids outside 1..249 raise ERangeError.
  bool ReadMeasurement(int32_t ID, double& Value, int32_t Sign);


private:
  void Pause() const;
  // One exchange, called under the bus lock; PauseAfter is set when the caller
  // must pause for the time-out (after releasing the lock).
  int16_t Exchange(std::span<uint8_t> Buffer, int16_t RequestLen, int16_t ReplyLen, bool& PauseAfter);

  std::string name_;
  std::unique_ptr<TSerial> serial_;
  TSerialSettings settings_;
  std::atomic<bool> open_{false};
  std::array<uint8_t, 6> identity_{};
  int32_t goodReads_ = 0;
  std::array<uint8_t, 250> identityCache_{};
  std::atomic<int16_t> timeOut_{500};
  std::atomic<bool> echoMode_{false};
  std::mutex busLock_;  // held by an exchange and by opening or closing the port
  std::unique_ptr<TSerialPort> port_;
};
