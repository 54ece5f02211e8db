// Base of the IPC components: registered protocol messages, control messages
// and copy-data buffers sent with a time-out, and the dispatch of received
// buffers by data type. The server and the client derive from it.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/AIPCBuffer.h"
#include "platform/winmsg/WinMessages.h"

enum TSendTimeOutFlag { toNormal, toBlock, toAbortIfHung, toInfinite };

// Default of the login password setting of both sides.
inline constexpr const char* AIPCDefaultPassword = "KWZ";

class TAIPCBase {
public:
  // The protocol's registered messages.
  enum TAIPCMessage {
    amConnectRequest,
    amConnectResponse,
    amLogInAccept,
    amLogInRefuse,
    amRequestRefused,
    amLogOut,
    amShutDown,
    amStartUp,
    amCount
  };
  // Control messages travel as the registered number plus this offset.
  static constexpr uint32_t ControlOffset = 1024;

  using TNotifyEvent = std::function<void(TAIPCBase& Sender)>;
  using TOnIPCBuffer = std::function<void(TAIPCBase& Sender, TPeerId FromHandle, PAIPCBuffer Data)>;
  using TOnStringList = std::function<void(TAIPCBase& Sender, TPeerId FromHandle, const std::string& Service,
                                           const std::vector<std::string>& Strings)>;
  using TOnTextMessage =
      std::function<void(TAIPCBase& Sender, TPeerId FromHandle, const std::string& Service, const std::string& Msg)>;
  using TOnShortMessage = std::function<void(TAIPCBase& Sender, uint32_t Msg)>;
  using TExceptionEvent = std::function<void(TAIPCBase& Sender, TPeerId ClientHandle, const std::exception& E)>;

  // Registers the protocol's messages and creates the hidden window; raises
  // Exception "Cannot Allocate Window Handle" when no window can be had.
  TAIPCBase();
  virtual ~TAIPCBase();
  TAIPCBase(const TAIPCBase&) = delete;
  TAIPCBase& operator=(const TAIPCBase&) = delete;

  // Settings; set them before the component is used from several threads.
  int32_t TimeOut = 1000;
  TSendTimeOutFlag TimeOutFlag = toNormal;
  std::string Service;      // default service of outgoing buffers
  std::string SessionName;  // registered as the session message on activation

  bool Active() const { return active_; }
  virtual void SetActive(bool Value);

  TNotifyEvent OnActiveChanged;
  TOnStringList OnStringList;
  TOnTextMessage OnTextMessage;
  TOnShortMessage OnShortMessage;
  TOnIPCBuffer OnIPCBuffer;
  TExceptionEvent OnException;
  TNotifyEvent OnSendTimeOut;
  TNotifyEvent OnAfterSend;
  TNotifyEvent OnRequestRefused;

  // The hidden window's handle.
  TPeerId Handle() const;
  uint32_t SessionMessage() const { return sessionMsg_; }
  uint32_t MessageNumber(TAIPCMessage M) const { return messages_[M]; }
  // The receiver's result of the last send, 0 after a failed one.
  int32_t LastResult() const { return lastResult_; }

  // Sends Len (at most 32,768, else ERangeError) bytes as a buffer with the
  // given service (the component's Service when empty) and data type.
  // Callable from any thread.
  void SendData(TPeerId Target, const void* Data, int32_t Len, const std::string& ServiceName,
                const std::string& DataType);
  // Sends the lines (each followed by CR LF) as data type "*Strings".
  void SendStringList(TPeerId Target, const std::vector<std::string>& List);
  void SendStrings(TPeerId Target, const std::vector<std::string>& Strings) { SendStringList(Target, Strings); }
  // Sends a prepared buffer; nothing when Target is 0 or the component is inactive.
  void SendBuffer(TPeerId Target, const TAIPCBuffer& Buffer);
  // Sends a control message (registered number + 1024) with the session
  // number and the own window; Target BroadcastPeer reaches every window.
  void PostControl(TPeerId Target, uint32_t MessageNumber);
  // Synchronous send with the component's time-out settings.
  void SendMessageTo(TPeerId Target, uint32_t Msg, uint32_t WParam, int32_t LParam,
                     const TCopyData* CopyData = nullptr);
  // Queues a message at Target without waiting (the posted online values).
  bool PostMessageTo(TPeerId Target, uint32_t Msg, uint32_t WParam, int32_t LParam);

protected:
  virtual void WndProc(TWinMessage& M);
  // The filter every window procedure applies first: active, same session,
  // not from the own window, not while destroying, and the sender the message
  // names is the window it came from.
  bool Accepted(const TWinMessage& M) const;
  // Common handling of an accepted message (copy data by data type, others as
  // short messages); Buffer is the decoded buffer of a copy-data message.
  void DispatchCommon(TWinMessage& M, const TAIPCBuffer* Buffer);
  // Decodes the buffer of a copy-data message; nullptr for a refused one.
  static std::unique_ptr<TAIPCBuffer> ReceivedBuffer(const TWinMessage& M);
  // Reports an exception of a handler to OnException, or raises it again.
  void HandleException(TPeerId From, std::exception_ptr E);
  // Fills the outgoing buffer (under its lock) and sends it.
  void SendWithService(TPeerId Target, const void* Data, int32_t Len, const std::string& ServiceName,
                       const std::string& DataType);
  void SendMessageWith(TPeerId Target, uint32_t Msg, uint32_t WParam, int32_t LParam, const TCopyData* CopyData,
                       TSendTimeOutFlag Flag, int32_t TimeOutMs);
  bool IsControl(const TWinMessage& M, TAIPCMessage Which) const {
    return M.Msg == messages_[Which] + ControlOffset;
  }

  std::atomic<bool> destroying_{false};

private:
  std::array<uint32_t, amCount> messages_{};
  std::atomic<uint32_t> sessionMsg_{0};
  std::atomic<bool> active_{false};
  std::atomic<int32_t> lastResult_{0};
  std::mutex outLock_;  // the outgoing buffer is shared by the sending threads
  std::unique_ptr<TAIPCBuffer> out_;
  std::unique_ptr<TMessageWindow> window_;
};

// Splits a "*Strings" text into lines (CR LF, LF or CR end a line).
std::vector<std::string> SplitLines(const std::string& Text);
