/*
 * Implements an AMS/TCP client that connects on the first request and reconnects after a loss.
 * Each connection has one reader thread that parses packets, matches answers to waiting requests
 * by invoke id and queues notification samples. A notifier thread, alive from construction until
 * Close, runs the callbacks without holding FLock. FLock guards all shared state; FSendLock keeps
 * sends and socket replacement apart; FConnectLock serialises connecting, joining the reader and
 * closing. A generation number ties requests and readers to one connection, so a dead reader
 * cannot fail requests made on a newer one.
 */
#include "platform/ads/AdsClient.h"

#include "platform/ads/AmsFrame.h"

#include <cerrno>
#include <chrono>
#include <cstring>

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

// Lives on the requesting thread's stack; FPending holds its address only while Request runs, and
// the reader fills it under FLock.
struct TAdsClient::TPending {
  uint16_t command = 0;
  uint64_t generation = 0;
  bool done = false;
  int32_t result = 0;
  std::vector<uint8_t> data;
  // The reader copies it into FNotes when the PLC accepts the notification.
  const TNoteTarget* note = nullptr;   // for an add-notification request
};

namespace {

// Loops over partial sends and retries on EINTR. MSG_NOSIGNAL turns a closed peer into an error
// instead of a SIGPIPE.
bool SendAll(int socket, const std::vector<uint8_t>& bytes) {
  size_t sent = 0;
  while (sent < bytes.size()) {
    ssize_t n = ::send(socket, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

// Reads exactly size bytes; false at the end of the stream or on an error.
bool RecvAll(int socket, uint8_t* data, size_t size) {
  size_t got = 0;
  while (got < size) {
    ssize_t n = ::recv(socket, data + got, size - got, 0);
    if (n < 0 && errno == EINTR) continue;
    // A return of 0 means the peer closed the stream.
    if (n <= 0) return false;
    got += static_cast<size_t>(n);
  }
  return true;
}

// A connected TCP socket to host:port within timeoutMs, or -1.
int ConnectTcp(const std::string& host, uint16_t port, uint32_t timeoutMs) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  std::string service = std::to_string(port);
  if (::getaddrinfo(host.c_str(), service.c_str(), &hints, &list) != 0) return -1;
  int result = -1;
  // Tries each resolved address in turn until one connects.
  for (addrinfo* ai = list; ai != nullptr && result < 0; ai = ai->ai_next) {
    // Non-blocking, so that connect can be bounded by the poll time-out.
    int s = ::socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, ai->ai_protocol);
    if (s < 0) continue;
    bool ok = ::connect(s, ai->ai_addr, ai->ai_addrlen) == 0;
    if (!ok && errno == EINPROGRESS) {
      pollfd p{s, POLLOUT, 0};
      int waited;
      do {
        waited = ::poll(&p, 1, static_cast<int>(timeoutMs));
      } while (waited < 0 && errno == EINTR);
      int error = 0;
      socklen_t len = sizeof error;
      // A poll result of 0 means time-out; otherwise SO_ERROR holds the connection's real outcome.
      ok = waited == 1 && ::getsockopt(s, SOL_SOCKET, SO_ERROR, &error, &len) == 0 && error == 0;
    }
    if (ok) {
      // The socket goes back to blocking mode for SendAll and RecvAll; TCP_NODELAY sends small
      // frames at once.
      int flags = ::fcntl(s, F_GETFL);
      ::fcntl(s, F_SETFL, flags & ~O_NONBLOCK);
      int one = 1;
      ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      result = s;
    } else {
      ::close(s);
    }
  }
  ::freeaddrinfo(list);
  return result;
}

}  // namespace

TAdsClient::TAdsClient(const TAdsLinkSettings& settings, uint16_t localPort)
    : FSettings(settings), FLocal{settings.LocalNetId, localPort} {
  // The notifier starts with the client and runs until Close sets FNoteStop.
  FNotifier = std::thread([this] { NotifyLoop(); });
}

TAdsClient::~TAdsClient() { Close(); }

bool TAdsClient::InNotificationThread() const { return std::this_thread::get_id() == FNotifier.get_id(); }

// Only targets addressed to the client's own NetId are redirected. For example, the local NetId
// with port 851 and TargetPort 0 becomes TargetNetId (or the local NetId when none is set) with
// port 851.
TAmsAddr TAdsClient::Route(const TAmsAddr& target) const {
  if (target.netId != FLocal.netId) return target;
  TAmsAddr routed = target;
  routed.netId = FSettings.TargetNetId.value_or(FLocal.netId);
  if (FSettings.TargetPort != 0) routed.port = FSettings.TargetPort;
  return routed;
}

int32_t TAdsClient::EnsureConnected() {
  // Only one thread at a time connects; the others wait here and then find FConnected set.
  std::lock_guard connectGuard(FConnectLock);
  {
    std::lock_guard guard(FLock);
    if (FClosing) return ADSERR_CLIENT_PORTNOTOPEN;
    if (FConnected) return ADSERR_NOERR;
  }
  // The previous connection (if any) is dead: its reader has failed the
  // pending requests and ends by itself.
  if (FReader.joinable()) FReader.join();
  CloseSocket();
  int s = ConnectTcp(FSettings.PlcHost, FSettings.PlcTcpPort, FSettings.TimeoutMs);
  if (s < 0) return ERR_HOSTUNREACHABLE;
  uint64_t generation;
  {
    std::lock_guard sendGuard(FSendLock);
    std::lock_guard guard(FLock);
    // Close may have begun while the connection was being made; the new socket is then discarded.
    if (FClosing) {
      ::close(s);
      return ADSERR_CLIENT_PORTNOTOPEN;
    }
    FSocket = s;
    FConnected = true;
    // Requests registered after this point carry the new generation, and the reader is given the
    // same number.
    generation = ++FGeneration;
  }
  FReader = std::thread([this, s, generation] { ReaderLoop(s, generation); });
  return ADSERR_NOERR;
}

void TAdsClient::CloseSocket() {
  std::lock_guard sendGuard(FSendLock);
  std::lock_guard guard(FLock);
  if (FSocket >= 0) ::close(FSocket);
  FSocket = -1;
}

void TAdsClient::ConnectionLost(uint64_t generation, int32_t error) {
  std::lock_guard guard(FLock);
  // A stale reader, or a second report for the same connection, changes nothing.
  if (generation != FGeneration || !FConnected) return;
  FConnected = false;
  ::shutdown(FSocket, SHUT_RDWR);
  for (auto& [id, pending] : FPending) {
    if (pending->generation == generation && !pending->done) {
      pending->done = true;
      pending->result = error;
    }
  }
  FAnswered.notify_all();
}

void TAdsClient::ReaderLoop(int socket, uint64_t generation) {
  // Used when the stream ends or fails; a malformed packet replaces it with
  // ADSERR_CLIENT_SYNCRESINVALID.
  int32_t error = ERR_HOSTUNREACHABLE;
  std::vector<uint8_t> packet;
  for (;;) {
    uint8_t tcpHeader[AMS_TCP_HEADER_SIZE];
    if (!RecvAll(socket, tcpHeader, sizeof tcpHeader)) break;
    uint32_t length = 0;
    if (!ParseAmsTcpHeader(tcpHeader, length)) {
      error = ADSERR_CLIENT_SYNCRESINVALID;
      break;
    }
    packet.resize(length);
    if (!RecvAll(socket, packet.data(), length)) break;
    // Any malformed packet ends the connection, and the pending requests fail with it.
    if (!HandlePacket(packet)) {
      error = ADSERR_CLIENT_SYNCRESINVALID;
      break;
    }
  }
  ConnectionLost(generation, error);
}

bool TAdsClient::HandlePacket(const std::vector<uint8_t>& packet) {
  TAmsHeader h;
  if (!ParseAmsHeader(packet, h)) return false;
  std::span<const uint8_t> data(packet.data() + AMS_HEADER_SIZE, h.dataLength);

  if ((h.stateFlags & AMS_STATE_RESPONSE) == 0) {
    // A request from the PLC: only the notification stream is expected;
    // anything else is not ours to serve and is left unanswered.
    if (h.commandId != ADSSRVID_DEVICENOTE) return true;
    std::vector<TAdsStreamSample> samples;
    if (!ParseNotificationStream(data, samples)) return false;
    // Samples are queued under FLock together with their own copies of the callback and user
    // value.
    std::lock_guard guard(FLock);
    for (const TAdsStreamSample& s : samples) {
      auto it = FNotes.find(s.handle);
      if (it == FNotes.end()) continue;   // deleted meanwhile, or not ours
      TNoteItem item;
      item.source = h.source;
      item.header.hNotification = s.handle;
      item.header.nTimeStamp = s.timeStamp;
      item.header.cbSampleSize = static_cast<uint32_t>(s.data.size());
      item.data.assign(s.data.begin(), s.data.end());
      item.callback = it->second.callback;
      item.user = it->second.user;
      FNoteQueue.push_back(std::move(item));
    }
    FNoteReady.notify_one();
    return true;
  }

  std::lock_guard guard(FLock);
  auto it = FPending.find(h.invokeId);
  // Request erases its entry under FLock before returning, so a late answer finds nothing and is
  // dropped.
  if (it == FPending.end()) return true;   // an answer that came after its time-out
  TPending& p = *it->second;
  // An answer to the wrong command breaks the protocol and drops the connection.
  if (h.commandId != p.command) return false;
  if (h.errorCode != 0) {
    // The router or the device refused the request; the data carries nothing.
    p.result = static_cast<int32_t>(h.errorCode);
  } else {
    // The answer's layout is fixed by its command; the data must be exactly it.
    TAmsReader r(data);
    // Every answer starts with the result code; the fields after it depend on the command.
    uint32_t result = r.U32();
    switch (p.command) {
      case ADSSRVID_READ:
      case ADSSRVID_READWRITE: {
        uint32_t length = r.U32();
        // The declared data length must equal the bytes left, which ReadAnswer relies on.
        if (r.Failed() || length != r.Remaining()) return false;
        break;
      }
      case ADSSRVID_ADDDEVICENOTE: {
        uint32_t handle = r.U32();
        if (r.Failed() || r.Remaining() != 0) return false;
        // Registered here, before any sample of it can be read.
        if (result == 0 && p.note != nullptr) FNotes[handle] = *p.note;
        break;
      }
      default:
        if (r.Failed() || r.Remaining() != 0) return false;
        break;
    }
    p.result = static_cast<int32_t>(result);
    // The whole answer is kept, result and length included; ReadAnswer and AddNotification read it
    // again.
    p.data.assign(data.begin(), data.end());
  }
  p.done = true;
  FAnswered.notify_all();
  return true;
}

int32_t TAdsClient::Request(const TAmsAddr& target, uint16_t command, const std::vector<uint8_t>& payload,
                            std::vector<uint8_t>& answer, const TNoteTarget* note) {
  if (int32_t error = EnsureConnected(); error != ADSERR_NOERR) return error;
  TPending pending;
  pending.command = command;
  pending.note = note;
  TAmsHeader h;
  h.target = Route(target);
  h.source = FLocal;
  h.commandId = command;
  h.stateFlags = AMS_STATE_ADSCMD;
  {
    std::lock_guard guard(FLock);
    // The connection may have been lost since EnsureConnected returned.
    if (!FConnected) return ERR_HOSTUNREACHABLE;
    pending.generation = FGeneration;
    // The id skips 0 and any id still pending, and wraps at the end of its range.
    do {
      h.invokeId = FNextInvokeId++;
    } while (h.invokeId == 0 || FPending.count(h.invokeId) != 0);
    // The address of a local is safe here because the entry is erased under FLock before Request
    // returns.
    FPending[h.invokeId] = &pending;
  }
  std::vector<uint8_t> frame = BuildAmsFrame(h, payload);
  bool sent;
  {
    std::lock_guard sendGuard(FSendLock);
    int s;
    {
      std::lock_guard guard(FLock);
      // The socket is read under FSendLock, so it cannot be replaced during the send. The
      // generation check keeps the frame off a newer connection than the one the request was
      // registered for.
      s = (FConnected && FGeneration == pending.generation) ? FSocket : -1;
    }
    sent = s >= 0 && SendAll(s, frame);
    // The failed connection's reader then ends and fails its pending requests.
    if (!sent && s >= 0) ::shutdown(s, SHUT_RDWR);   // the reader then fails everything pending
  }
  std::unique_lock lock(FLock);
  if (sent) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(FSettings.TimeoutMs);
    FAnswered.wait_until(lock, deadline, [&] { return pending.done; });
  }
  FPending.erase(h.invokeId);
  // An unsent request reports ERR_TCPSEND unless ConnectionLost has already given it an error.
  if (!pending.done) return sent ? ADSERR_CLIENT_SYNCTIMEOUT : ERR_TCPSEND;
  answer = std::move(pending.data);
  return pending.result;
}

int32_t TAdsClient::ReadAnswer(const std::vector<uint8_t>& answer, uint32_t readLength, void* readData,
                               uint32_t* bytesRead) {
  // Layout checked by the reader: result, length, exactly length bytes.
  TAmsReader r(answer);
  r.U32();
  uint32_t length = r.U32();
  // An answer larger than the caller's buffer is refused rather than truncated.
  if (length > readLength) return ADSERR_CLIENT_SYNCRESINVALID;
  auto bytes = r.Bytes(length);
  if (length > 0) std::memcpy(readData, bytes.data(), length);
  if (bytesRead != nullptr) *bytesRead = length;
  return ADSERR_NOERR;
}

int32_t TAdsClient::Read(const TAmsAddr& target, uint32_t group, uint32_t offset, uint32_t length, void* data,
                         uint32_t* bytesRead) {
  if (length > 0 && data == nullptr) return ADSERR_CLIENT_INVALIDPARM;
  TAmsWriter w;
  w.U32(group);
  w.U32(offset);
  w.U32(length);
  std::vector<uint8_t> answer;
  int32_t result = Request(target, ADSSRVID_READ, w.Data(), answer);
  if (result != ADSERR_NOERR) return result;
  return ReadAnswer(answer, length, data, bytesRead);
}

int32_t TAdsClient::ReadWrite(const TAmsAddr& target, uint32_t group, uint32_t offset, uint32_t readLength,
                              void* readData, uint32_t writeLength, const void* writeData, uint32_t* bytesRead) {
  // The limit leaves room for the AMS header and the four 4-byte fields, 16 bytes in all.
  if ((readLength > 0 && readData == nullptr) || (writeLength > 0 && writeData == nullptr) ||
      writeLength > AMS_MAX_PACKET - AMS_HEADER_SIZE - 16)
    return ADSERR_CLIENT_INVALIDPARM;
  TAmsWriter w;
  w.U32(group);
  w.U32(offset);
  w.U32(readLength);
  w.U32(writeLength);
  w.Bytes({static_cast<const uint8_t*>(writeData), writeLength});
  std::vector<uint8_t> answer;
  int32_t result = Request(target, ADSSRVID_READWRITE, w.Data(), answer);
  if (result != ADSERR_NOERR) return result;
  return ReadAnswer(answer, readLength, readData, bytesRead);
}

int32_t TAdsClient::Write(const TAmsAddr& target, uint32_t group, uint32_t offset, uint32_t length,
                          const void* data) {
  // Three 4-byte fields precede the data here, hence 12.
  if ((length > 0 && data == nullptr) || length > AMS_MAX_PACKET - AMS_HEADER_SIZE - 12)
    return ADSERR_CLIENT_INVALIDPARM;
  TAmsWriter w;
  w.U32(group);
  w.U32(offset);
  w.U32(length);
  w.Bytes({static_cast<const uint8_t*>(data), length});
  std::vector<uint8_t> answer;
  return Request(target, ADSSRVID_WRITE, w.Data(), answer);
}

int32_t TAdsClient::AddNotification(const TAmsAddr& target, uint32_t group, uint32_t offset,
                                    const TAdsNotificationAttrib& attrib, PAdsNotificationFunc callback,
                                    uintptr_t user, uint32_t& handle) {
  if (callback == nullptr) return ADSERR_CLIENT_INVALIDPARM;
  TAmsWriter w;
  w.U32(group);
  w.U32(offset);
  w.U32(attrib.cbLength);
  w.U32(attrib.nTransMode);
  w.U32(attrib.nMaxDelay);
  w.U32(attrib.nCycleTime);
  // The request carries 16 trailing zero bytes.
  w.Zeros(16);
  // Lives on this stack for the whole Request call, during which the reader copies it.
  TNoteTarget note{callback, user, target};
  std::vector<uint8_t> answer;
  int32_t result = Request(target, ADSSRVID_ADDDEVICENOTE, w.Data(), answer, &note);
  if (result != ADSERR_NOERR) return result;
  TAmsReader r(answer);
  // The result was already checked through Request's return; the handle is the second field.
  r.U32();
  handle = r.U32();
  return ADSERR_NOERR;
}

int32_t TAdsClient::DelNotification(const TAmsAddr& target, uint32_t handle) {
  {
    std::lock_guard guard(FLock);
    // The local entry goes first, so no more samples are queued for the handle even if the PLC
    // refuses the deletion.
    FNotes.erase(handle);
  }
  TAmsWriter w;
  w.U32(handle);
  std::vector<uint8_t> answer;
  return Request(target, ADSSRVID_DELDEVICENOTE, w.Data(), answer);
}

void TAdsClient::Close() {
  if (InNotificationThread()) return;   // refused by the caller already; never join ourselves
  std::vector<std::pair<uint32_t, TAmsAddr>> notes;
  bool connected;
  {
    std::lock_guard guard(FLock);
    for (auto& [handle, note] : FNotes) notes.emplace_back(handle, note.target);
    connected = FConnected && !FClosing;
  }
  // Ends the notifications at the PLC while the link is up; a dead link
  // is not reconnected just for this.
  for (auto& [handle, target] : notes) {
    if (!connected) break;
    // The first failure stops the loop, so a lost link does not cost one time-out per
    // notification.
    if (DelNotification(target, handle) != ADSERR_NOERR) break;
  }
  {
    std::lock_guard guard(FLock);
    // FClosing stops EnsureConnected from reconnecting. The shutdown makes the reader's recv
    // return, so the join below completes.
    FClosing = true;
    FNotes.clear();
    if (FSocket >= 0) ::shutdown(FSocket, SHUT_RDWR);
  }
  {
    std::lock_guard connectGuard(FConnectLock);
    // Holding FConnectLock keeps a connect attempt from starting a new reader between the join and
    // the socket's closing.
    if (FReader.joinable()) FReader.join();
    CloseSocket();
  }
  {
    std::lock_guard guard(FLock);
    // The notifier tests FNoteStop first, so samples still queued are dropped.
    FNoteStop = true;
    FNoteReady.notify_all();
  }
  if (FNotifier.joinable()) FNotifier.join();
}

void TAdsClient::NotifyLoop() {
  std::unique_lock lock(FLock);
  for (;;) {
    FNoteReady.wait(lock, [this] { return FNoteStop || !FNoteQueue.empty(); });
    if (FNoteStop) return;
    TNoteItem item = std::move(FNoteQueue.front());
    FNoteQueue.pop_front();
    // The callback runs without FLock, so it may issue requests, though not close the port.
    lock.unlock();
    // The header points into the item's own buffer, which stays valid for the callback's duration.
    item.header.data = item.data.data();
    item.callback(&item.source, &item.header, item.user);
    lock.lock();
  }
}
