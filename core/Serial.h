// The serial component: one COM port, its configuration as properties, an
// event thread that dispatches the port's communication events to handlers,
// and read / write operations that switch with the port's state.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "core/SerialSettings.h"

class TSerialPort;
class TMessageWindow;

enum TThreadPriority : uint8_t { tpIdle, tpLowest, tpLower, tpNormal, tpHigher, tpHighest, tpTimeCritical };

class TCustomSerial {
public:
  using TNotifyEvent = std::function<void(TCustomSerial& Sender)>;

  TCustomSerial();
  virtual ~TCustomSerial();
  TCustomSerial(const TCustomSerial&) = delete;
  TCustomSerial& operator=(const TCustomSerial&) = delete;

  int32_t COMPort() const { return comPort_; }
  // Taken only when V is 0 or a listed port; an open port is not touched.
  void SetCOMPort(int32_t V);
  // COMPort := the port of list entry Index; ignored outside the list.
  void SelectPortIndex(int32_t Index);
  bool Active() const { return active_; }

  TThreadPriority ThreadPriority = tpNormal;
  TNotifyEvent OnCOMRemoved;

  // The port was removed from the machine: the component is closed.
  virtual void COMRemoved();

protected:
  std::atomic<bool> active_{false};
  int32_t comPort_ = 0;
  int32_t bufSizeTrm_ = 16384;
  int32_t bufSizeRec_ = 16384;
};

class TSerial : public TCustomSerial {
public:
  TSerial();
  ~TSerial() override;

  void SetActive(bool V);
  // Opens the configured port; false (and closed) when it is missing, busy or
  // refuses the configuration, or when called from the component's own event
  // thread (a handler closes; the reopening is done elsewhere). XON / XOFF
  // limits above 65535 raise ERangeError.
  virtual bool Open();
  // Stops and joins the event thread, then closes the port.
  virtual void Close();
  void COMRemoved() override;

  int32_t Baudrate() const { return baudrate_; }
  void SetBaudrate(int32_t V);
  TDataBits DataBits() const { return dataBits_; }
  void SetDataBits(TDataBits V) { dataBits_ = V; }
  TParityBit ParityBit() const { return parityBit_; }
  void SetParityBit(TParityBit V);
  TStopBits StopBits() const { return stopBits_; }
  void SetStopBits(TStopBits V) { stopBits_ = V; }
  int32_t BufSizeTrm() const { return bufSizeTrm_; }
  void SetBufSizeTrm(int32_t V);
  int32_t BufSizeRec() const { return bufSizeRec_; }
  void SetBufSizeRec(int32_t V);
  int32_t XOffLimit() const { return xOffLimit_; }
  void SetXOffLimit(int32_t V);
  int32_t XOnLimit() const { return xOnLimit_; }
  void SetXOnLimit(int32_t V);
  int32_t DataSize() const { return dataSize_; }
  void SetDataSize(int32_t V);
  bool ParityCheck() const { return parityCheck_; }
  int32_t RecTimeOut() const { return recTimeOut_; }
  void SetRecTimeOut(int32_t V) { recTimeOut_ = V < 0 ? 0 : V; }
  int32_t TrmTimeOut() const { return trmTimeOut_; }
  void SetTrmTimeOut(int32_t V) { trmTimeOut_ = V < 0 ? 0 : V; }

  // Plain properties.
  bool HandshakeRtsCts = false;
  bool HandshakeDtrDsr = false;
  bool HandshakeXOnXOff = false;
  bool RTSActive = false;
  bool DTRActive = false;
  uint8_t XOnChar = 17;
  uint8_t XOffChar = 19;
  uint8_t ErrorChar = '?';
  uint8_t EofChar = 26;
  uint8_t EventChar = 13;
  bool ContinueOnXOff = false;
  bool UseErrorChar = false;
  bool EliminateNullChar = false;
  bool AbortOnError = false;
  // Handlers run in the thread that opened the port (when it pumps its
  // messages) instead of the event thread.
  bool SyncEventHandling = false;
  std::atomic<bool> EnableEvents{true};
  bool SyncWait = true;

  TNotifyEvent OnBreak, OnCts, OnDsr, OnError, OnRing, OnDcd, OnRxChar, OnEventChar, OnTxEmpty, OnData;

  // Bytes waiting in the receive and transmit queues (0 when closed).
  void GetQueues(int32_t& InQueue, int32_t& OutQueue) const;
  int32_t GetInQueue() const;
  bool Purge(bool TxAbort, bool RxAbort, bool TxClear, bool RxClear);

  // Read and write through the implementations of the current state.
  std::string ReadString() { return (this->*readString_)(); }
  int32_t WriteString(const std::string& S) { return (this->*writeString_)(S); }
  int32_t ReadBuffer(void* Buf, int32_t Count) { return (this->*readBuffer_)(Buf, Count); }
  int32_t WriteBuffer(const void* Buf, int32_t Count) { return (this->*writeBuffer_)(Buf, Count); }

  virtual std::string ReadStringClosed();
  virtual std::string ReadStringNT();
  virtual int32_t WriteBufferClosed(const void* Buf, int32_t Count);
  virtual int32_t WriteBufferNT(const void* Buf, int32_t Count);
  virtual int32_t ReadBufferClosed(void* Buf, int32_t Count);
  virtual int32_t ReadBufferNT(void* Buf, int32_t Count);
  virtual int32_t WriteStringClosed(const std::string& S);
  virtual int32_t WriteStringNT(const std::string& S);

  virtual void GetSettings(TSerialSettings& S) const;
  // Applies a valid record through the setters; the port is not touched.
  virtual void SetSettings(const TSerialSettings& S);
  virtual std::string GetSettingsText(const TSerialSettings& S) const;
  // Reads Text into S (starting from this component's settings); the
  // component is not changed.
  virtual void SetSettingsText(const std::string& Text, TSerialSettings& S) const;

  // Why the last Open failed (empty after a success).
  const std::string& LastError() const { return lastError_; }

private:
  void SelectImplementations(bool Open);
  void StopEventThread();
  void EventLoop();
  void DispatchEvents(uint32_t Mask);
  int32_t ReadTimeOutFor(int32_t Count) const;
  int32_t WriteTimeOutFor(int32_t Count) const;

  int32_t baudrate_ = 9600;
  TDataBits dataBits_ = db_8;
  TParityBit parityBit_ = none;
  TStopBits stopBits_ = sb_1;
  int32_t xOffLimit_ = 8192;
  int32_t xOnLimit_ = 512;
  int32_t dataSize_ = 0;
  bool parityCheck_ = false;
  int32_t recTimeOut_ = 0;
  int32_t trmTimeOut_ = 0;
  int32_t timeOutMultiplier_ = 1;
  std::string lastError_;

  std::unique_ptr<TSerialPort> port_;
  std::thread eventThread_;
  std::atomic<std::thread::id> eventThreadId_{};  // set by the event thread itself
  bool InEventThread() const;
  std::unique_ptr<TMessageWindow> syncWindow_;  // hands events to the opening thread
  std::unique_ptr<TMessageWindow> retiredWindow_;  // closed from its own handler
  bool inSyncDispatch_ = false;
  void DropSyncWindow();
  std::atomic<bool> terminated_{false};
  uint32_t eventMask_ = 0;

  std::string (TSerial::*readString_)();
  int32_t (TSerial::*writeString_)(const std::string&);
  int32_t (TSerial::*readBuffer_)(void*, int32_t);
  int32_t (TSerial::*writeBuffer_)(const void*, int32_t);
};
