/*
 * Holds the IPC base shared by client and server. The constructor registers one named message per
 * protocol step and creates a message window whose procedure is WndProc. Until SetActive(true)
 * registers the session's message, nothing is sent or accepted. Sends encode a TAIPCBuffer and
 * deliver it as WM_COPYDATA, with the session message as WParam and the sender's handle inside the
 * copy data. Incoming messages are checked against the session and the real sender, decoded, and
 * passed to callbacks chosen by data type. Exceptions from the callbacks go to OnException, or are
 * rethrown when it is not set.
 */
#include "core/AIPCBase.h"

#include <cstring>

#include "platform/base/Exception.h"

// messages_[i] is registered from ProtocolNames[i], so this order must match the indexes below
// amCount.
static const char* const ProtocolNames[TAIPCBase::amCount] = {
    "AIPCConnectRequest", "AIPCConnectResponse", "AIPCLogInAccept", "AIPCLogInRefuse",
    "AIPCRequestRefused", "AIPCLogOut",          "AIPCShutDown",    "AIPCStartUp"};

// Splits on CR, LF or CRLF, counting CRLF as one break. A final break adds no empty line, and
// empty text gives no lines. For example, "a\r\n\r\nb" gives "a", "" and "b".
std::vector<std::string> SplitLines(const std::string& Text) {
  std::vector<std::string> lines;
  size_t i = 0;
  while (i < Text.size()) {
    size_t j = Text.find_first_of("\r\n", i);
    if (j == std::string::npos) {
      lines.push_back(Text.substr(i));
      break;
    }
    lines.push_back(Text.substr(i, j - i));
    i = j + (Text[j] == '\r' && j + 1 < Text.size() && Text[j + 1] == '\n' ? 2 : 1);
  }
  return lines;
}

TAIPCBase::TAIPCBase() : out_(std::make_unique<TAIPCBuffer>()) {
  for (int i = 0; i < amCount; ++i) messages_[static_cast<size_t>(i)] = RegisterWindowMessage(ProtocolNames[i]);
  try {
    // Any Exception from creating the window is replaced with one fixed message. out_ is allocated
    // once and reused for every send.
    window_ = std::make_unique<TMessageWindow>([this](TWinMessage& M) { WndProc(M); });
  } catch (const Exception&) {
    throw Exception("Cannot Allocate Window Handle");
  }
}

TAIPCBase::~TAIPCBase() {
  // destroying_ is set before the window goes, so no callback fires during teardown.
  destroying_ = true;
  window_.reset();
}

TPeerId TAIPCBase::Handle() const { return window_->Handle(); }

void TAIPCBase::SetActive(bool Value) {
  if (Value == active_) return;
  // The session message is registered only on activation, and Accepted compares every WParam with
  // it.
  if (Value) sessionMsg_ = RegisterWindowMessage(SessionName);
  active_ = Value;
  if (!destroying_ && OnActiveChanged) OnActiveChanged(*this);
}

void TAIPCBase::SendData(TPeerId Target, const void* Data, int32_t Len, const std::string& ServiceName,
                         const std::string& DataType) {
  // An empty service name falls back to the Service member.
  SendWithService(Target, Data, Len, ServiceName.empty() ? Service : ServiceName, DataType);
}

void TAIPCBase::SendWithService(TPeerId Target, const void* Data, int32_t Len, const std::string& ServiceName,
                                const std::string& DataType) {
  // The length is checked against the buffer's capacity before anything is copied into it.
  if (Len < 0 || Len > TAIPCBuffer::MaxData) throw ERangeError();
  std::vector<uint8_t> bytes;
  {
    // The lock guards the shared out_ buffer. The encoded bytes are copied out, so the blocking
    // send runs outside the lock.
    std::lock_guard lock(outLock_);
    out_->Service = ServiceName;
    out_->DataType = DataType;
    out_->Length = Len;
    if (Len > 0) std::memcpy(out_->Data.data(), Data, static_cast<size_t>(Len));
    bytes = out_->Encode();
  }
  // The buffer is encoded even when there is no target or the base is inactive, but then nothing
  // is sent.
  if (Target == 0 || !active_) return;
  // The first field carries this side's handle, which the receiver's Accepted compares with the
  // real sender.
  TCopyData cd{Handle(), static_cast<uint32_t>(bytes.size()), bytes.data()};
  SendMessageTo(Target, WM_COPYDATA, sessionMsg_, 0, &cd);
}

void TAIPCBase::SendStringList(TPeerId Target, const std::vector<std::string>& List) {
  std::string text;
  for (const std::string& s : List) text += s + "\r\n";
  // Every line gets a CRLF. If the joined text exceeds MaxData, ERangeError is thrown before
  // anything is sent.
  if (text.size() > static_cast<size_t>(TAIPCBuffer::MaxData)) throw ERangeError();
  SendData(Target, text.data(), static_cast<int32_t>(text.size()), Service, "*Strings");
}

void TAIPCBase::SendBuffer(TPeerId Target, const TAIPCBuffer& Buffer) {
  // Sends a prepared buffer as it is, without touching out_ or its lock.
  if (Target == 0 || !active_) return;
  std::vector<uint8_t> bytes = Buffer.Encode();
  TCopyData cd{Handle(), static_cast<uint32_t>(bytes.size()), bytes.data()};
  SendMessageTo(Target, WM_COPYDATA, sessionMsg_, 0, &cd);
}

void TAIPCBase::PostControl(TPeerId Target, uint32_t MessageNumber) {
  // Control messages are numbered MessageNumber + ControlOffset and carry this side's handle in
  // LParam, which Accepted checks.
  SendMessageTo(Target, MessageNumber + ControlOffset, sessionMsg_, static_cast<int32_t>(Handle()));
}

void TAIPCBase::SendMessageTo(TPeerId Target, uint32_t Msg, uint32_t WParam, int32_t LParam,
                              const TCopyData* CopyData) {
  SendMessageWith(Target, Msg, WParam, LParam, CopyData, TimeOutFlag, TimeOut);
}

void TAIPCBase::SendMessageWith(TPeerId Target, uint32_t Msg, uint32_t WParam, int32_t LParam,
                                const TCopyData* CopyData, TSendTimeOutFlag Flag, int32_t TimeOutMs) {
  static constexpr TSendMode modes[] = {TSendMode::Normal, TSendMode::Block, TSendMode::AbortIfHung,
                                        TSendMode::Infinite};
  int32_t result = 0;
  // Flag indexes the modes table, and a negative timeout is sent as 0.
  const bool ok = window_->Send(Target, Msg, WParam, LParam, CopyData, modes[Flag],
                                static_cast<uint32_t>(TimeOutMs < 0 ? 0 : TimeOutMs), &result);
  // A failed send leaves lastResult_ at 0.
  lastResult_ = ok ? result : 0;
  // OnSendTimeOut fires only on failure and never for toInfinite. OnAfterSend fires after every
  // send.
  if (!ok && Flag != toInfinite && !destroying_ && OnSendTimeOut) OnSendTimeOut(*this);
  if (!destroying_ && OnAfterSend) OnAfterSend(*this);
}

bool TAIPCBase::PostMessageTo(TPeerId Target, uint32_t Msg, uint32_t WParam, int32_t LParam) {
  return window_->Post(Target, Msg, WParam, LParam);
}

bool TAIPCBase::Accepted(const TWinMessage& M) const {
  if (!active_ || destroying_ || M.WParam != sessionMsg_) return false;
  // The claimed sender is the handle inside the copy data for WM_COPYDATA, or LParam otherwise. A
  // message is accepted only if that handle is not this side's own and equals the actual sender.
  const TPeerId claimed = M.Msg == WM_COPYDATA ? (M.CopyData ? M.CopyData->Data : 0) : static_cast<TPeerId>(M.LParam);
  return claimed != Handle() && claimed == M.Sender;
}

std::unique_ptr<TAIPCBuffer> TAIPCBase::ReceivedBuffer(const TWinMessage& M) {
  // Missing copy data or bytes, or a failed decode, gives nullptr, and WndProc then drops the
  // message.
  if (!M.CopyData || !M.CopyData->Bytes) return nullptr;
  auto b = std::make_unique<TAIPCBuffer>();
  if (!b->Decode(M.CopyData->Bytes, M.CopyData->Size)) return nullptr;
  return b;
}

void TAIPCBase::HandleException(TPeerId From, std::exception_ptr E) {
  // With no OnException, the exception goes back to whoever called WndProc.
  if (!OnException) std::rethrow_exception(E);
  try {
    std::rethrow_exception(E);
  } catch (const std::exception& e) {
    OnException(*this, From, e);
  } catch (...) {
    // Exceptions not derived from std::exception reach OnException as a generic Exception.
    OnException(*this, From, Exception("Unknown exception"));
  }
}

void TAIPCBase::WndProc(TWinMessage& M) {
  // WM_QUERYENDSESSION is answered with 1 before the session check, so it is handled even while
  // inactive.
  if (M.Msg == WM_QUERYENDSESSION) {
    M.Result = 1;
    return;
  }
  if (!Accepted(M)) return;
  if (M.Msg == WM_COPYDATA) {
    std::unique_ptr<TAIPCBuffer> b = ReceivedBuffer(M);
    if (!b) return;
    try {
      DispatchCommon(M, b.get());
    } catch (...) {
      // For copy data, the peer reported with the exception is the handle inside the copy data.
      // For other messages it is LParam.
      HandleException(M.CopyData->Data, std::current_exception());
    }
    return;
  }
  try {
    DispatchCommon(M, nullptr);
  } catch (...) {
    HandleException(static_cast<TPeerId>(M.LParam), std::current_exception());
  }
}

void TAIPCBase::DispatchCommon(TWinMessage& M, const TAIPCBuffer* Buffer) {
  if (M.Msg == WM_COPYDATA) {
    if (!Buffer) return;
    const TPeerId from = M.CopyData->Data;
    const std::string dataType = Buffer->DataType.Str();
    const std::string service = Buffer->Service.Str();
    // "*Strings", "*SimpleText" and "*Component" are reserved type names. Every other data type
    // goes to OnIPCBuffer.
    if (dataType == "*Strings") {
      if (OnStringList) {
        std::string text(reinterpret_cast<const char*>(Buffer->Data.data()), static_cast<size_t>(Buffer->Length));
        OnStringList(*this, from, service, SplitLines(text));
      }
    } else if (dataType == "*SimpleText") {
      if (OnTextMessage)
        OnTextMessage(*this, from, service,
                      std::string(reinterpret_cast<const char*>(Buffer->Data.data()),
                                  static_cast<size_t>(Buffer->Length)));
    } else if (dataType == "*Component") {
      // Objects are never built from a peer's text.
    } else if (OnIPCBuffer) {
      OnIPCBuffer(*this, from, Buffer);
    }
    return;
  }
  // Apart from a refused request, every accepted non-copy-data message reaches OnShortMessage with
  // its raw message number.
  if (IsControl(M, amRequestRefused)) {
    if (OnRequestRefused) OnRequestRefused(*this);
  } else if (OnShortMessage) {
    OnShortMessage(*this, M.Msg);
  }
}
