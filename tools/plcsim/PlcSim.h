// A simulated PLC for tests: serves ADS over AMS/TCP on a local address and
// holds the two 20-byte process-image variables of the machine link,
// "TASK 1.EINGÄNGE.DATAIN" (inputs) and "TASK 1.AUSGÄNGE.DATAOUT" (outputs).
//
// It answers handle by name (0xF003), value by handle (0xF005, read and
// write), clear inputs (0xF040) and clear outputs (0xF050), adds and deletes
// notifications on change (transmission mode 4, sent at once on a change and
// once with the current value when added), records every request, and can
// drop its connections, delay or refuse answers, or send raw bytes.
#pragma once

#include "platform/ads/AdsDef.h"
#include "platform/ads/AmsFrame.h"

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

using TPlcImage = std::array<uint8_t, 20>;

// One request as it arrived: its AMS header and its ADS data. Index group and
// offset are filled for the commands that carry them.
struct TPlcSimRequest {
  TAmsHeader header;
  uint32_t indexGroup = 0;
  uint32_t indexOffset = 0;
  std::vector<uint8_t> data;
};

class TPlcSim {
public:
  // The names in the Windows code page ("Ä" is 0xC4).
  static const std::string DataInName;
  static const std::string DataOutName;
  static constexpr uint32_t DataInHandle = 0x00010001;
  static constexpr uint32_t DataOutHandle = 0x00010002;

  TPlcSim();
  ~TPlcSim();
  TPlcSim(const TPlcSim&) = delete;
  TPlcSim& operator=(const TPlcSim&) = delete;

  // Address before Start: its NetId (default 127.0.0.1.1.1) and AMS port (301).
  void SetAddress(const TAmsAddr& address);
  TAmsAddr Address() const;
  // Listens on host:port (0: an ephemeral port) and returns the TCP port;
  // throws Exception when it cannot listen.
  uint16_t Start(const std::string& host = "127.0.0.1", uint16_t port = 0);
  void Stop();
  uint16_t TcpPort() const { return FTcpPort; }

  // The process image. A change of a watched variable is notified at once.
  void SetDataIn(const TPlcImage& value);
  TPlcImage DataIn() const;
  TPlcImage DataOut() const;

  std::vector<TPlcSimRequest> Requests() const;
  size_t RequestCount() const;
  size_t ConnectionCount() const;
  size_t NotificationCount() const;
  // Waits (at most timeout) until the predicate over the simulator holds;
  // checked on every request, connection change and image change.
  bool WaitUntil(const std::function<bool(const TPlcSim&)>& predicate, std::chrono::milliseconds timeout);

  // Faults.
  void DropConnections();
  void SetAnswerDelay(std::chrono::milliseconds delay) { FDelayMs = static_cast<int>(delay.count()); }
  void SetRefuseAnswers(bool refuse) { FRefuse = refuse; }
  // Sends bytes as they are to every connection.
  void SendRaw(std::span<const uint8_t> bytes);

private:
  struct TConn;
  struct TNote {
    uint32_t handle;
    std::shared_ptr<TConn> conn;
    TAmsAddr client;
    int variable;      // 0 DATAIN, 1 DATAOUT
    uint32_t length;
  };

  void ServeLoop();
  // Handles the complete frames in a connection's buffer; false on a
  // malformed frame.
  bool HandleInput(const std::shared_ptr<TConn>& conn);
  void HandleRequest(const std::shared_ptr<TConn>& conn, const TAmsHeader& h, std::span<const uint8_t> data);
  void Answer(const std::shared_ptr<TConn>& conn, const TAmsHeader& request, uint32_t errorCode,
              const std::vector<uint8_t>& data);
  // Sets a variable under FLock and sends its notifications when it changed.
  void SetVariable(int variable, const TPlcImage& value);
  void SendSamples(const std::vector<TNote>& notes, const TPlcImage& value);
  void Send(const std::shared_ptr<TConn>& conn, const std::vector<uint8_t>& frame);
  void Changed();

  mutable std::mutex FLock;
  // Held from taking a variable's value to sending its samples, so that the
  // samples of one variable leave in the order of its changes (the current
  // value that follows a registration never overtakes a later change).
  std::mutex FSampleOrder;
  std::condition_variable FChanged;
  uint64_t FVersion = 0;   // counts changes, for WaitUntil
  TAmsAddr FAddress{{{127, 0, 0, 1, 1, 1}}, 301};
  TPlcImage FImage[2]{};
  std::vector<TPlcSimRequest> FRequests;
  std::vector<std::shared_ptr<TConn>> FConns;
  std::vector<TNote> FNotes;
  uint32_t FNextNote = 1;

  int FListen = -1;
  int FWake[2] = {-1, -1};
  uint16_t FTcpPort = 0;
  std::atomic<bool> FStop{false};
  std::atomic<bool> FRefuse{false};
  std::atomic<int> FDelayMs{0};
  std::thread FServer;
};
