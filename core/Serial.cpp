/*
 * Implements a serial port component whose setters keep the line and buffer settings consistent
 * while the port is closed. Open configures the port, builds an event mask from the handlers
 * assigned at that moment, and starts an event thread; Close undoes these steps in reverse order.
 * Reads and writes go through member-function pointers that SelectImplementations switches between
 * do-nothing versions for a closed port and working versions for an open one. Events are
 * dispatched in the event thread or, with SyncEventHandling, posted to a message window of the
 * opening thread.
 */
#include "core/Serial.h"

#include <algorithm>

#include "core/COMManager.h"
#include "platform/base/Exception.h"
#include "platform/serial/SerialPort.h"
#include "platform/winmsg/WinMessages.h"

namespace {

// Message that carries an event mask to the opening thread.
constexpr uint32_t WM_SERIALEVENTS = WM_USER + 0x51;

}  // namespace

// ---- TCustomSerial ----

TCustomSerial::TCustomSerial() {
  const auto& ports = COMManager().Ports();
  // With no port listed, 0 stands for no port, which Open refuses.
  comPort_ = ports.empty() ? 0 : ports.front().Port;
}

TCustomSerial::~TCustomSerial() = default;

void TCustomSerial::SetCOMPort(int32_t V) {
  // 0 is always accepted and deselects the port; any other number must be one that COMManager
  // knows.
  if (V == 0 || COMManager().PortExists(V)) comPort_ = V;
}

void TCustomSerial::SelectPortIndex(int32_t Index) {
  const auto& ports = COMManager().Ports();
  // Index counts positions in COMManager's list, not port numbers; an index outside the list
  // changes nothing.
  if (Index >= 0 && static_cast<size_t>(Index) < ports.size()) SetCOMPort(ports[static_cast<size_t>(Index)].Port);
}

void TCustomSerial::COMRemoved() {
  // The component is marked inactive before the handler runs, so the handler sees it closed.
  active_ = false;
  if (OnCOMRemoved) OnCOMRemoved(*this);
}

// ---- TSerial ----

TSerial::TSerial() : port_(std::make_unique<TSerialPort>()) { SelectImplementations(false); }

TSerial::~TSerial() {
  // Close stops the thread only when the port is active; the second call also joins a thread left
  // behind by a Close made from inside a handler.
  Close();
  StopEventThread();
}

void TSerial::SelectImplementations(bool Open) {
  if (Open) {
    readString_ = &TSerial::ReadStringNT;
    writeString_ = &TSerial::WriteStringNT;
    readBuffer_ = &TSerial::ReadBufferNT;
    writeBuffer_ = &TSerial::WriteBufferNT;
  } else {
    // The closed variants return 0 or an empty string, so reads and writes on a closed port do
    // nothing.
    readString_ = &TSerial::ReadStringClosed;
    writeString_ = &TSerial::WriteStringClosed;
    readBuffer_ = &TSerial::ReadBufferClosed;
    writeBuffer_ = &TSerial::WriteBufferClosed;
  }
}

void TSerial::SetActive(bool V) {
  if (V == active_) return;
  if (V)
    active_ = Open();
  else
    Close();
}

void TSerial::SetBaudrate(int32_t V) {
  // Only rates that divide the 9.216 MHz reference are possible.
  if (V > 0 && 9216000 / V > 0) V = 9216000 / (9216000 / V);
  else return;
  // A rate such as 1000000 first becomes 1024000 and is then clamped to 921600.
  baudrate_ = std::clamp(V, 50, 921600);
}

void TSerial::SetParityBit(TParityBit V) {
  parityBit_ = V;
  parityCheck_ = V != none;
}

void TSerial::SetBufSizeTrm(int32_t V) { bufSizeTrm_ = std::max(V, 4096); }

void TSerial::SetBufSizeRec(int32_t V) {
  bufSizeRec_ = std::max(V, 4096);
  // Shrinking the receive buffer pulls the limits along, so that XOn < XOff <= buffer size still
  // holds and the data size still fits the buffer.
  xOffLimit_ = std::min(xOffLimit_, bufSizeRec_);
  if (xOnLimit_ >= xOffLimit_) xOnLimit_ = xOffLimit_ - 1;
  dataSize_ = std::min(dataSize_, bufSizeRec_);
}

void TSerial::SetXOffLimit(int32_t V) {
  // An XOff limit at or below the XOn limit is raised to XOn + 1, then capped at the receive
  // buffer size.
  if (xOnLimit_ >= V) V = xOnLimit_ + 1;
  xOffLimit_ = std::min(V, bufSizeRec_);
}

void TSerial::SetXOnLimit(int32_t V) {
  if (V >= xOffLimit_) V = xOffLimit_ - 1;
  xOnLimit_ = std::max(V, 0);
}

void TSerial::SetDataSize(int32_t V) { dataSize_ = std::clamp(V, 0, bufSizeRec_); }

bool TSerial::Open() {
  if (active_ || comPort_ < 1) return false;
  if (InEventThread()) {
    // Its own event thread cannot be joined here, and a second one must not
    // take its place while it still runs.
    lastError_ = "the port cannot be reopened from its own event handler";
    return false;
  }
  StopEventThread();  // a thread left by a Close from inside a handler
  // A window retired during a synchronous dispatch is freed here, but not while that dispatch may
  // still be inside the window's procedure.
  if (!inSyncDispatch_) retiredWindow_.reset();
  lastError_.clear();
  // The check comes before the port is opened, so a bad limit throws while the port is still
  // closed.
  if (xOnLimit_ > 65535 || xOffLimit_ > 65535) throw ERangeError("XON / XOFF limit above 65535");

  std::string error;
  bool ok = port_->Open(comPort_, error);
  if (ok) {
    TSerialLineConfig c;
    c.BaudRate = baudrate_;
    // The ordinal of the data-bits enumeration plus 4 is passed as the bit count.
    c.DataBits = dataBits_ + 4;
    c.Parity = static_cast<TSerialParity>(parityBit_);
    c.StopBits = stopBits_;
    c.ParityCheck = parityCheck_;
    c.RtsCts = HandshakeRtsCts;
    c.XOnXOff = HandshakeXOnXOff;
    c.XOnChar = XOnChar;
    c.XOffChar = XOffChar;
    // Linux has no DTR/DSR handshake: the line is raised for the peer instead.
    c.DtrOn = HandshakeDtrDsr || DTRActive;
    c.RtsOn = RTSActive;
    ok = port_->Configure(c, error);
    // A port that cannot be configured is closed again, so a failed Open leaves no half-configured
    // descriptor.
    if (!ok) port_->Close();
  }
  if (!ok) {
    lastError_ = error;
    return false;
  }
  // One time-out unit per byte: 1200 baud gives 10 and 9600 gives 1, while rates above 12000 would
  // give 0, hence the floor of 1.
  timeOutMultiplier_ = std::max(12000 / baudrate_, 1);

  eventMask_ = 0;
  // A handler assigned after Open is not in the mask until the port is reopened.
  if (OnBreak) eventMask_ |= EV_BREAK;
  if (OnCts) eventMask_ |= EV_CTS;
  if (OnDsr) eventMask_ |= EV_DSR;
  if (OnError) eventMask_ |= EV_ERR;
  if (OnRing) eventMask_ |= EV_RING;
  if (OnDcd) eventMask_ |= EV_RLSD;
  if (OnRxChar || OnData) eventMask_ |= EV_RXCHAR;
  if (OnEventChar) eventMask_ |= EV_RXFLAG;
  if (OnTxEmpty) eventMask_ |= EV_TXEMPTY;
  terminated_ = false;
  // The component is complete before its event thread starts: bytes already
  // waiting make a handler run at once, and it must find the port open.
  SelectImplementations(true);
  active_ = true;
  COMManager().SetPortOwner(*this);
  if (eventMask_ != 0) {
    if (SyncEventHandling) {
      try {
        syncWindow_ = std::make_unique<TMessageWindow>([this](TWinMessage& M) {
          if (M.Msg != WM_SERIALEVENTS || !active_) return;
          // inSyncDispatch_ tells DropSyncWindow and Open that this window's procedure is running,
          // so a handler that closes the port does not destroy the window under itself.
          inSyncDispatch_ = true;
          DispatchEvents(static_cast<uint32_t>(M.LParam));
          inSyncDispatch_ = false;
        });
      } catch (const std::exception&) {
        syncWindow_.reset();  // no message window: handlers run in the event thread
      }
    }
    // The thread notes its own id first: a handler that closes the port asks
    // for it without touching eventThread_, which this thread may still be
    // assigning.
    eventThread_ = std::thread([this] {
      eventThreadId_ = std::this_thread::get_id();
      EventLoop();
    });
  }
  return true;
}

// With no event thread, the stored id is the default one, which matches no running thread.
bool TSerial::InEventThread() const { return eventThreadId_.load() == std::this_thread::get_id(); }

void TSerial::StopEventThread() {
  terminated_ = true;
  // Wake is called before the join so the loop can leave a pending WaitEvent and see terminated_.
  port_->Wake();
  if (InEventThread()) return;  // closed from a handler: joined by the next Open or the destructor
  if (eventThread_.joinable()) {
    eventThread_.join();
    eventThreadId_ = std::thread::id();
  }
}

void TSerial::DropSyncWindow() {
  // A window is not destroyed from inside its own procedure.
  if (inSyncDispatch_)
    retiredWindow_ = std::move(syncWindow_);
  else
    syncWindow_.reset();
}

void TSerial::Close() {
  if (!active_) return;
  // The thread is stopped before the descriptor is closed, so the loop is not left waiting on a
  // closed port.
  StopEventThread();
  DropSyncWindow();  // events not yet handed over are dropped
  port_->Close();
  SelectImplementations(false);
  active_ = false;
  COMManager().SetPortOwner(*this);
}

void TSerial::COMRemoved() {
  // The device is gone: stop the thread and give the descriptor up.
  StopEventThread();
  DropSyncWindow();
  port_->Close();
  SelectImplementations(false);
  // Unlike Close, this runs whether or not the port was active; the base then sets active_ to
  // false and calls OnCOMRemoved last.
  TCustomSerial::COMRemoved();
}

void TSerial::EventLoop() {
  while (!terminated_) {
    uint32_t ev = port_->WaitEvent(eventMask_);
    // A wake from StopEventThread returns here, so no event is dispatched after termination.
    if (terminated_) break;
    if (!ev) continue;
    if (syncWindow_)
      syncWindow_->Post(syncWindow_->Handle(), WM_SERIALEVENTS, 0, static_cast<int32_t>(ev));
    else
      DispatchEvents(ev);
  }
}

void TSerial::DispatchEvents(uint32_t Mask) {
  if (!EnableEvents) return;
  auto fire = [&](uint32_t bit, TNotifyEvent& handler) {
    // terminated_ is tested before each handler, so a handler that closes the port stops the
    // remaining handlers for this mask.
    if ((Mask & bit) && handler && !terminated_) handler(*this);
  };
  fire(EV_BREAK, OnBreak);
  fire(EV_CTS, OnCts);
  fire(EV_DSR, OnDsr);
  fire(EV_ERR, OnError);
  fire(EV_RING, OnRing);
  fire(EV_RLSD, OnDcd);
  if (Mask & EV_RXCHAR) {
    fire(EV_RXCHAR, OnRxChar);
    // OnData fires only once at least dataSize_ bytes are queued; a data size of 0 turns it off.
    if (OnData && dataSize_ > 0 && !terminated_ && GetInQueue() >= dataSize_) OnData(*this);
  }
  fire(EV_RXFLAG, OnEventChar);
  fire(EV_TXEMPTY, OnTxEmpty);
}

void TSerial::GetQueues(int32_t& InQueue, int32_t& OutQueue) const {
  InQueue = OutQueue = 0;
  if (!active_) return;
  int32_t in = port_->InQueue(), out = port_->OutQueue();
  if (in < 0 || out < 0) return;
  InQueue = in;
  OutQueue = out;
}

int32_t TSerial::GetInQueue() const {
  int32_t in, out;
  GetQueues(in, out);
  return in;
}

bool TSerial::Purge(bool TxAbort, bool RxAbort, bool TxClear, bool RxClear) {
  if (!active_) return false;
  return port_->Purge(TxAbort || TxClear, RxAbort || RxClear);
}

int32_t TSerial::ReadTimeOutFor(int32_t Count) const {
  // Example: a multiplier of 1, 100 bytes and a receive time-out of 50 give 1 x 100 + 50 = 150.
  if (recTimeOut_ <= 0) return -1;  // no time-out: wait for the count
  return timeOutMultiplier_ * Count + recTimeOut_;
}

int32_t TSerial::WriteTimeOutFor(int32_t Count) const {
  if (trmTimeOut_ <= 0) return -1;
  return timeOutMultiplier_ * Count + trmTimeOut_;
}

std::string TSerial::ReadStringClosed() { return std::string(); }
int32_t TSerial::WriteBufferClosed(const void*, int32_t) { return 0; }
int32_t TSerial::ReadBufferClosed(void*, int32_t) { return 0; }
int32_t TSerial::WriteStringClosed(const std::string&) { return 0; }

std::string TSerial::ReadStringNT() {
  int32_t n = GetInQueue();
  if (n <= 0) return std::string();
  std::string s(static_cast<size_t>(n), '\0');
  int32_t got = port_->ReadAvailable(s.data(), n);
  s.resize(got > 0 ? static_cast<size_t>(got) : 0);
  return s;
}

int32_t TSerial::WriteBufferNT(const void* Buf, int32_t Count) {
  if (Count <= 0) return 0;
  // Without SyncWait the time-out is 0; a negative result from the port is reported as 0 bytes
  // written.
  int32_t n = port_->Write(Buf, Count, SyncWait ? WriteTimeOutFor(Count) : 0);
  return n < 0 ? 0 : n;
}

int32_t TSerial::WriteStringNT(const std::string& S) {
  return WriteBufferNT(S.data(), static_cast<int32_t>(S.size()));
}

int32_t TSerial::ReadBufferNT(void* Buf, int32_t Count) {
  if (Count <= 0) return 0;
  int32_t n;
  if (SyncWait) {
    n = port_->Read(Buf, Count, ReadTimeOutFor(Count));
  } else {
    // Without SyncWait, no more than the queued bytes are requested.
    n = port_->ReadAvailable(Buf, std::min(Count, GetInQueue()));
  }
  return n < 0 ? 0 : n;
}

void TSerial::GetSettings(TSerialSettings& S) const {
  // Valid = 1 marks the record for SetSettings, which ignores a record whose Valid is 0.
  S.Valid = 1;
  S.COMPort = comPort_;
  S.Baudrate = baudrate_;
  S.DataBits = dataBits_;
  S.ParityBit = parityBit_;
  S.StopBits = stopBits_;
  S.BufSizeTrm = bufSizeTrm_;
  S.BufSizeRec = bufSizeRec_;
  S.HandshakeRtsCts = HandshakeRtsCts;
  S.HandshakeDtrDsr = HandshakeDtrDsr;
  S.HandshakeXOnXOff = HandshakeXOnXOff;
  S.RTSActive = RTSActive;
  S.DTRActive = DTRActive;
  S.XOnChar = XOnChar;
  S.XOffChar = XOffChar;
  S.XOffLimit = xOffLimit_;
  S.XOnLimit = xOnLimit_;
  S.ErrorChar = ErrorChar;
  S.EofChar = EofChar;
  S.EventChar = EventChar;
  S.ContinueOnXOff = ContinueOnXOff;
  S.UseErrorChar = UseErrorChar;
  S.EliminateNullChar = EliminateNullChar;
  S.AbortOnError = AbortOnError;
  S.RecTimeOut = recTimeOut_;
  S.TrmTimeOut = trmTimeOut_;
}

void TSerial::SetSettings(const TSerialSettings& S) {
  if (S.Valid == 0) return;
  // Enumeration values outside their type (a damaged file) keep the old value.
  SetCOMPort(S.COMPort);
  SetBaudrate(S.Baudrate);
  if (S.DataBits <= db_8) SetDataBits(static_cast<TDataBits>(S.DataBits));
  if (S.ParityBit <= space) SetParityBit(static_cast<TParityBit>(S.ParityBit));
  if (S.StopBits <= sb_2) SetStopBits(static_cast<TStopBits>(S.StopBits));
  SetBufSizeTrm(S.BufSizeTrm);
  // The receive buffer is set before the limits, so both limits are clamped against the new buffer
  // size. The XOff limit is checked against the old XOn limit, and the XOn limit then against the
  // new XOff limit.
  SetBufSizeRec(S.BufSizeRec);
  HandshakeRtsCts = S.HandshakeRtsCts;
  HandshakeDtrDsr = S.HandshakeDtrDsr;
  HandshakeXOnXOff = S.HandshakeXOnXOff;
  RTSActive = S.RTSActive;
  DTRActive = S.DTRActive;
  XOnChar = S.XOnChar;
  XOffChar = S.XOffChar;
  SetXOffLimit(S.XOffLimit);
  SetXOnLimit(S.XOnLimit);
  ErrorChar = S.ErrorChar;
  EofChar = S.EofChar;
  EventChar = S.EventChar;
  ContinueOnXOff = S.ContinueOnXOff;
  UseErrorChar = S.UseErrorChar;
  EliminateNullChar = S.EliminateNullChar;
  AbortOnError = S.AbortOnError;
  SetRecTimeOut(S.RecTimeOut);
  SetTrmTimeOut(S.TrmTimeOut);
}

std::string TSerial::GetSettingsText(const TSerialSettings& S) const { return SerialSettingsToText(S); }

void TSerial::SetSettingsText(const std::string& Text, TSerialSettings& S) const {
  GetSettings(S);
  // S is filled from the current settings and marked invalid before the text is parsed into it.
  S.Valid = 0;
  SerialSettingsFromText(Text, S);
}
