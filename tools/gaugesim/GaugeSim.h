// Digital contact gauges on a pseudo-terminal, answering the gauge-bus frames:
// read value, read and write parameter, set bus id and identity, each closed
// by a CRC-16 (MODBUS polynomial) sent high byte first. Each gauge follows a
// scripted value profile; faults can be injected per gauge. A test fixture and
// the engine of the gaugesim program.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

enum class TGaugeFault : uint8_t {
  None,
  NoReply,         // the request goes unanswered
  BadCrc,          // the reply's CRC is wrong
  ShortReply,      // the reply stops three bytes early
  LateOtherGauge,  // a valid reply of another gauge comes first, then this gauge's own
  SwappedCrc,      // the reply's CRC is sent low byte first
  Exception,       // an exception reply with the injected code
};

struct TGaugeProfilePoint {
  double TimeS = 0.0;    // seconds since the simulator started
  double ValueMm = 0.0;  // reading in millimetres
};

class TGaugeSim {
public:
  // Opens a pseudo-terminal; when Port > 0 links it as <LUMENO_HOME or
  // Home>/ports/COM<Port>. Raises std::runtime_error when that fails.
  explicit TGaugeSim(int32_t Port, const std::string& Home = std::string());
  ~TGaugeSim();
  TGaugeSim(const TGaugeSim&) = delete;
  TGaugeSim& operator=(const TGaugeSim&) = delete;

  const std::string& DevicePath() const { return slavePath_; }
  const std::string& LinkPath() const { return linkPath_; }

  void AddGauge(uint8_t Id, double ValueMm = 0.0);
  void RemoveGauge(uint8_t Id);
  bool HasGauge(uint8_t Id) const;
  // A constant reading.
  void SetValue(uint8_t Id, double ValueMm);
  // Linear between the points, repeated with the period of the last point's time.
  void SetProfile(uint8_t Id, std::vector<TGaugeProfilePoint> Points);
  void SetStatus(uint8_t Id, uint8_t Status);
  void SetIdentity(uint8_t Id, const std::array<uint8_t, 6>& Identity);
  float Parameter(uint8_t Id, uint8_t Number) const;
  void SetParameter(uint8_t Id, uint8_t Number, float Value);
  // The next Count requests to Id meet Fault.
  void InjectFault(uint8_t Id, TGaugeFault Fault, int32_t Count = 1);
  // The next request to Id gets an exception reply with Code.
  void InjectException(uint8_t Id, uint8_t Code);
  // Returns every request before its reply (a two-wire bus).
  void SetEcho(bool On) { echo_ = On; }
  // Holds every reply back this long, like the line time of a real bus.
  void SetReplyDelayUs(int32_t Us) { replyDelayUs_ = Us; }

  // Value requests answered, per gauge id.
  int64_t ValueReads(uint8_t Id) const;
  // All well-formed requests received.
  int64_t Requests() const { return requests_; }

  static uint16_t Crc16(const uint8_t* Data, std::size_t Count);

private:
  struct TGauge {
    std::vector<TGaugeProfilePoint> Profile;
    uint8_t Status = 0;
    std::array<uint8_t, 6> Identity{5, 0x11, 0x22, 0x33, 0x44, 0x01};
    std::map<uint8_t, float> Parameters;
    TGaugeFault Fault = TGaugeFault::None;
    int32_t FaultCount = 0;
    uint8_t ExceptionCode = 0;
    int64_t ValueReads = 0;
  };
  void Run();
  void Handle(const uint8_t* Frame, std::size_t Len);
  void Send(std::vector<uint8_t> Reply, TGaugeFault Fault);
  double ValueAt(const TGauge& G) const;

  int master_ = -1;
  int slave_ = -1;
  int stop_ = -1;
  std::string slavePath_;
  std::string linkPath_;
  mutable std::mutex lock_;
  std::map<uint8_t, TGauge> gauges_;
  std::atomic<bool> echo_{false};
  std::atomic<int32_t> replyDelayUs_{0};
  std::atomic<int64_t> requests_{0};
  int64_t startNs_ = 0;
  std::thread thread_;
};
