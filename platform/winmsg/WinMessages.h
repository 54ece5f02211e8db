// Window messages between threads and processes of one user.
//
// A message window is an endpoint with a 32-bit peer id (its handle) and a
// window procedure. The procedure runs in the thread that created the window,
// when that thread pumps its queue. Windows of any process of the same user
// reach each other through datagram sockets in the private runtime directory;
// a receiver accepts only datagrams from processes of the same user.
//
// Sent messages are synchronous: the sender waits for the receiver's result
// (or its time-out) and, while it waits, handles messages sent to the windows
// of its own thread, so two windows that send to each other at once do not
// block each other. Posted messages are queued without an answer.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

using TPeerId = uint32_t;

// Target that reaches every window in the runtime directory.
constexpr TPeerId BroadcastPeer = 0xFFFF;

constexpr uint32_t WM_QUERYENDSESSION = 0x0011;
constexpr uint32_t WM_COPYDATA = 0x004A;
constexpr uint32_t WM_USER = 0x0400;

// Largest copy-data block a message carries.
constexpr uint32_t MaxCopyDataSize = 65536;

// The data of a WM_COPYDATA message: a 32-bit field of the sender's choice and
// a block of bytes. On the receiving side Bytes is valid during the call only.
struct TCopyData {
  uint32_t Data = 0;
  uint32_t Size = 0;
  const uint8_t* Bytes = nullptr;
};

struct TWinMessage {
  TPeerId Window = 0;   // the receiving window
  uint32_t Msg = 0;
  uint32_t WParam = 0;
  int32_t LParam = 0;
  const TCopyData* CopyData = nullptr;  // WM_COPYDATA only
  TPeerId Sender = 0;   // the window it came from, as the transport saw it
  bool Posted = false;
  int32_t Result = 0;   // the answer of a sent message
};

enum class TSendMode {
  Normal,       // wait up to the time-out, handling sent messages meanwhile
  Block,        // wait up to the time-out without handling anything
  AbortIfHung,  // as Normal
  Infinite      // wait until answered or the receiver is gone
};

using TWndProc = std::function<void(TWinMessage&)>;

class TMessageWindow {
public:
  // Creates the endpoint; raises Exception when none can be created.
  explicit TMessageWindow(TWndProc Proc);
  ~TMessageWindow();
  TMessageWindow(const TMessageWindow&) = delete;
  TMessageWindow& operator=(const TMessageWindow&) = delete;

  // The window's peer id: 1 to 0x7FFFFFFF, never BroadcastPeer.
  TPeerId Handle() const;

  // Sends a message from this window and waits for the answer. True when the
  // receiver answered (its result in *Result); false on time-out, or when the
  // target does not exist. Callable from any thread. A broadcast succeeds when
  // every window answered within the time-out.
  bool Send(TPeerId Target, uint32_t Msg, uint32_t WParam, int32_t LParam, const TCopyData* CopyData,
            TSendMode Mode, uint32_t TimeOutMs, int32_t* Result);
  // Queues a message at the target's thread without waiting.
  bool Post(TPeerId Target, uint32_t Msg, uint32_t WParam, int32_t LParam);

private:
  std::shared_ptr<struct TWindowRec> rec_;
};

// The number of a registered message: equal names (ignoring case) give equal
// numbers in every process; numbers lie in 0xC000..0xFFFF.
uint32_t RegisterWindowMessage(std::string_view Name);

// Dispatches one pending message of the calling thread (sent ones first);
// false when none was pending.
bool PumpOneMessage();
// Blocks until a message is pending for the calling thread or Timeout passed.
bool WaitForMessage(std::chrono::nanoseconds Timeout);
// A descriptor that is readable while messages are pending for the calling
// thread, for event loops that wait on descriptors.
int MessageQueueFd();

// Hook for the posted messages of the calling thread: it sees every posted
// message before its window does and returns true when it handled it.
using TMessageHook = std::function<bool(TWinMessage&)>;
void SetThreadMessageHook(TMessageHook Hook);
