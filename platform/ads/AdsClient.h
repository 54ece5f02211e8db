// One open ADS port: the AMS/TCP connection to the PLC, the reader thread
// that matches answers to requests by invoke id, and the notification
// thread that runs the registered callbacks. The reader hands samples on
// instead of calling back itself, so that a callback blocked on a lock never
// holds up the answer that the lock's holder waits for.
//
// The connection is made by the first request and again by the first
// request after it was lost; a lost connection fails every pending request.
#pragma once

#include "platform/ads/AdsDef.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

class TAdsClient {
public:
  TAdsClient(const TAdsLinkSettings& settings, uint16_t localPort);
  ~TAdsClient();
  TAdsClient(const TAdsClient&) = delete;
  TAdsClient& operator=(const TAdsClient&) = delete;

  TAmsAddr LocalAddress() const { return FLocal; }

  int32_t Read(const TAmsAddr& target, uint32_t group, uint32_t offset, uint32_t length, void* data,
               uint32_t* bytesRead = nullptr);
  int32_t ReadWrite(const TAmsAddr& target, uint32_t group, uint32_t offset, uint32_t readLength,
                    void* readData, uint32_t writeLength, const void* writeData,
                    uint32_t* bytesRead = nullptr);
  int32_t Write(const TAmsAddr& target, uint32_t group, uint32_t offset, uint32_t length, const void* data);
  int32_t AddNotification(const TAmsAddr& target, uint32_t group, uint32_t offset,
                          const TAdsNotificationAttrib& attrib, PAdsNotificationFunc callback,
                          uintptr_t user, uint32_t& handle);
  int32_t DelNotification(const TAmsAddr& target, uint32_t handle);

  // Deletes the registered notifications at the PLC (while connected), ends
  // the connection and both threads. Not from a notification callback.
  void Close();
  bool InNotificationThread() const;

private:
  struct TPending;
  struct TNoteTarget {
    PAdsNotificationFunc callback = nullptr;
    uintptr_t user = 0;
    TAmsAddr target;
  };
  struct TNoteItem {
    TAmsAddr source;
    TAdsNotificationHeader header;
    std::vector<uint8_t> data;
    PAdsNotificationFunc callback = nullptr;
    uintptr_t user = 0;
  };

  // Sends one request and waits for its answer; the answer's data (after the
  // AMS header) goes into answer. The result is the AMS error code of the
  // answer, or the link's own error.
  int32_t Request(const TAmsAddr& target, uint16_t command, const std::vector<uint8_t>& payload,
                  std::vector<uint8_t>& answer, const TNoteTarget* note = nullptr);
  int32_t ReadAnswer(const std::vector<uint8_t>& answer, uint32_t readLength, void* readData,
                     uint32_t* bytesRead);
  TAmsAddr Route(const TAmsAddr& target) const;
  int32_t EnsureConnected();
  void ReaderLoop(int socket, uint64_t generation);
  // Handles one received packet; false when it is malformed.
  bool HandlePacket(const std::vector<uint8_t>& packet);
  void ConnectionLost(uint64_t generation, int32_t error);
  void CloseSocket();
  void NotifyLoop();

  const TAdsLinkSettings FSettings;
  const TAmsAddr FLocal;

  std::mutex FConnectLock;       // one connect at a time
  std::mutex FSendLock;          // one frame on the wire at a time; guards FSocket changes
  mutable std::mutex FLock;      // everything below
  std::condition_variable FAnswered;
  int FSocket = -1;
  bool FConnected = false;
  bool FClosing = false;
  uint64_t FGeneration = 0;
  uint32_t FNextInvokeId = 1;
  std::thread FReader;
  std::map<uint32_t, TPending*> FPending;
  std::map<uint32_t, TNoteTarget> FNotes;

  std::condition_variable FNoteReady;
  std::deque<TNoteItem> FNoteQueue;
  bool FNoteStop = false;
  std::thread FNotifier;
};
