/*
 * Serves ADS over AMS/TCP from one server thread and holds a two-variable process image. Start
 * binds a listener and a wake pipe and runs ServeLoop, which polls the pipe, the listener and
 * every connection, buffers each connection's bytes and passes complete frames through HandleInput
 * to HandleRequest. Requests are recorded and answered from the image under FLock, while
 * FSampleOrder keeps each variable's notification samples in the order of its changes. Every
 * recorded request, connection change and image change bumps FVersion through Changed, and
 * WaitUntil waits on that count. Stop wakes the thread through the pipe, joins it, then drops
 * connections and notifications.
 */
#include "tools/plcsim/PlcSim.h"

#include "platform/base/Exception.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

const std::string TPlcSim::DataInName = "TASK 1.EING\xC4NGE.DATAIN";
const std::string TPlcSim::DataOutName = "TASK 1.AUSG\xC4NGE.DATAOUT";

// Closes its socket in the destructor, so the socket stays open while FConns, a notification or
// the server loop's snapshot still holds the connection. sendLock keeps whole frames from the
// server thread and from test-thread calls such as SetDataIn and SendRaw from interleaving.
struct TPlcSim::TConn {
  explicit TConn(int s) : socket(s) {}
  ~TConn() { ::close(socket); }
  int socket;
  std::mutex sendLock;
  std::vector<uint8_t> input;   // server thread only
};

namespace {

// Divides the system clock's nanoseconds by 100 to get 100 ns ticks since 1970, then adds a fixed
// offset; the result stamps every notification.
int64_t FileTimeNow() {
  using namespace std::chrono;
  auto since1970 = duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count() / 100;
  return since1970 + 116444736000000000LL;
}

// Case is folded for ASCII a–z only, so bytes such as 0xC4 must match exactly; a length difference
// fails at once.
bool SameName(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           auto up = [](unsigned char c) { return (c >= 'a' && c <= 'z') ? c - 32 : c; };
           return up(static_cast<unsigned char>(x)) == up(static_cast<unsigned char>(y));
         });
}

}  // namespace

TPlcSim::TPlcSim() = default;

TPlcSim::~TPlcSim() { Stop(); }

void TPlcSim::SetAddress(const TAmsAddr& address) {
  std::lock_guard guard(FLock);
  FAddress = address;
}

TAmsAddr TPlcSim::Address() const {
  std::lock_guard guard(FLock);
  return FAddress;
}

uint16_t TPlcSim::Start(const std::string& host, uint16_t port) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  // AI_NUMERICHOST requires a literal address with no name lookup, and only the first result is
  // used.
  hints.ai_flags = AI_NUMERICHOST | AI_PASSIVE;
  addrinfo* list = nullptr;
  if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &list) != 0)
    throw Exception("plcsim: bad listen address " + host);
  int s = ::socket(list->ai_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int one = 1;
  bool ok = s >= 0 && ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) == 0 &&
            ::bind(s, list->ai_addr, list->ai_addrlen) == 0 && ::listen(s, 8) == 0;
  ::freeaddrinfo(list);
  if (!ok) {
    if (s >= 0) ::close(s);
    throw Exception("plcsim: cannot listen on " + host + ":" + std::to_string(port));
  }
  // The bound port is read back, so a request for port 0 returns the port the kernel chose.
  sockaddr_storage bound{};
  socklen_t len = sizeof bound;
  ::getsockname(s, reinterpret_cast<sockaddr*>(&bound), &len);
  FTcpPort = ntohs(bound.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port
                                               : reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
  // poll in ServeLoop has no timeout, so Stop needs this pipe to wake it.
  if (::pipe2(FWake, O_CLOEXEC) != 0) {
    ::close(s);
    throw Exception("plcsim: no wake pipe");
  }
  FListen = s;
  // Reset before the thread starts, so a Start after Stop serves again.
  FStop = false;
  FServer = std::thread([this] { ServeLoop(); });
  return FTcpPort;
}

void TPlcSim::Stop() {
  // A thread that is not joinable was never started or is already stopped, so a second Stop, or
  // the destructor after Stop, does nothing.
  if (!FServer.joinable()) return;
  FStop = true;
  char c = 0;
  [[maybe_unused]] auto n = ::write(FWake[1], &c, 1);
  FServer.join();
  {
    // Cleared only after the join, when no server thread still uses them; dropping the last
    // references closes the sockets.
    std::lock_guard guard(FLock);
    FNotes.clear();
    FConns.clear();
  }
  ::close(FListen);
  ::close(FWake[0]);
  ::close(FWake[1]);
  FListen = FWake[0] = FWake[1] = -1;
  // Lets waiters see the connection and notification counts fall to zero.
  Changed();
}

void TPlcSim::Changed() {
  {
    std::lock_guard guard(FLock);
    ++FVersion;
  }
  FChanged.notify_all();
}

// Each round polls a snapshot of FConns: fds[0] is the wake pipe, fds[1] the listener and fds[i +
// 2] belongs to conns[i]. A connection accepted in one round is first polled in the next.
void TPlcSim::ServeLoop() {
  std::vector<pollfd> fds;
  std::vector<std::shared_ptr<TConn>> conns;
  while (!FStop) {
    {
      std::lock_guard guard(FLock);
      conns = FConns;
    }
    fds.assign({{FWake[0], POLLIN, 0}, {FListen, POLLIN, 0}});
    for (auto& c : conns) fds.push_back({c->socket, POLLIN, 0});
    // EINTR retries the round; any other poll error ends the thread.
    if (::poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    // The wake byte is never read, so once FStop is set the loop must leave here rather than poll
    // again.
    if (FStop) break;
    if (fds[1].revents & POLLIN) {
      int s = ::accept4(FListen, nullptr, nullptr, SOCK_CLOEXEC);
      if (s >= 0) {
        int one = 1;
        ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        std::lock_guard guard(FLock);
        FConns.push_back(std::make_shared<TConn>(s));
      }
      Changed();
    }
    for (size_t i = 0; i < conns.size(); ++i) {
      // Any event, hang-up and error included, leads to a recv whose result of 0 or -1 drops the
      // connection.
      if (fds[i + 2].revents == 0) continue;
      auto& conn = conns[i];
      uint8_t buffer[65536];
      ssize_t n = ::recv(conn->socket, buffer, sizeof buffer, 0);
      if (n < 0 && errno == EINTR) continue;
      bool keep = n > 0;
      if (keep) {
        // Partial frames stay in input until later reads complete them.
        conn->input.insert(conn->input.end(), buffer, buffer + n);
        keep = HandleInput(conn);
      }
      // On end-of-file, a read error or a malformed frame, the connection loses its notifications
      // as well; its socket closes once the last reference, the loop's snapshot, goes.
      if (!keep) {
        std::lock_guard guard(FLock);
        ::shutdown(conn->socket, SHUT_RDWR);
        std::erase(FConns, conn);
        std::erase_if(FNotes, [&](const TNote& note) { return note.conn == conn; });
      }
      if (!keep) Changed();
    }
  }
}

// used counts bytes consumed by whole frames. With one complete frame and three bytes of the next,
// the first is handled, the three bytes are fewer than a header, the loop stops, and only those
// three bytes remain.
bool TPlcSim::HandleInput(const std::shared_ptr<TConn>& conn) {
  auto& in = conn->input;
  size_t used = 0;
  for (;;) {
    std::span<const uint8_t> rest(in.data() + used, in.size() - used);
    if (rest.size() < AMS_TCP_HEADER_SIZE) break;
    uint32_t length = 0;
    // A header that fails to parse returns false, which drops the whole connection.
    if (!ParseAmsTcpHeader(rest.first(AMS_TCP_HEADER_SIZE), length)) return false;
    if (rest.size() < AMS_TCP_HEADER_SIZE + length) break;
    auto packet = rest.subspan(AMS_TCP_HEADER_SIZE, length);
    TAmsHeader h;
    if (!ParseAmsHeader(packet, h)) return false;
    used += AMS_TCP_HEADER_SIZE + length;
    // Frames flagged as responses are consumed without an answer.
    if ((h.stateFlags & AMS_STATE_RESPONSE) == 0) HandleRequest(conn, h, packet.subspan(AMS_HEADER_SIZE));
  }
  in.erase(in.begin(), in.begin() + static_cast<std::ptrdiff_t>(used));
  return true;
}

// Every request is recorded before any check, so refused or misaddressed ones still count. Index
// group and offset are read only for the four commands whose data begin with them.
void TPlcSim::HandleRequest(const std::shared_ptr<TConn>& conn, const TAmsHeader& h,
                            std::span<const uint8_t> data) {
  TPlcSimRequest request;
  request.header = h;
  request.data.assign(data.begin(), data.end());
  TAmsReader r(data);
  if (h.commandId == ADSSRVID_READ || h.commandId == ADSSRVID_WRITE || h.commandId == ADSSRVID_READWRITE ||
      h.commandId == ADSSRVID_ADDDEVICENOTE) {
    request.indexGroup = r.U32();
    request.indexOffset = r.U32();
  }
  TAmsAddr address;
  {
    std::lock_guard guard(FLock);
    FRequests.push_back(request);
    address = FAddress;
  }
  Changed();
  // A refused request is recorded but never answered. The delay sleeps on the server thread, so it
  // holds back every connection.
  if (FRefuse) return;
  if (int delay = FDelayMs; delay > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delay));

  // Address errors go in the AMS header with no ADS data.
  if (h.target.netId != address.netId) return Answer(conn, h, ERR_TARGETMACHINENOTFOUND, {});
  if (h.target.port != address.port) return Answer(conn, h, ERR_TARGETPORTNOTFOUND, {});

  TAmsWriter w;
  // Maps a handle to image index 0 or 1, and any other handle to -1.
  auto variableOf = [](uint32_t handle) { return handle == DataInHandle ? 0 : handle == DataOutHandle ? 1 : -1; };
  const uint32_t group = request.indexGroup, offset = request.indexOffset;
  switch (h.commandId) {
    case ADSSRVID_READ: {
      uint32_t length = r.U32();
      // Read data must be exactly group, offset and length; extra or missing bytes fail the whole
      // command in the AMS header.
      if (r.Failed() || r.Remaining() != 0) return Answer(conn, h, ADSERR_DEVICE_INVALIDSIZE, {});
      uint32_t result = 0;
      TPlcImage value{};
      // Errors found here travel in the ADS result while the AMS error stays 0; the length must be
      // 20, the image size.
      if (group != ADSIGRP_SYM_VALBYHND) result = ADSERR_DEVICE_INVALIDGRP;
      else if (variableOf(offset) < 0) result = ADSERR_DEVICE_SYMBOLNOTFOUND;
      else if (length != value.size()) result = ADSERR_DEVICE_INVALIDSIZE;
      else {
        std::lock_guard guard(FLock);
        value = FImage[variableOf(offset)];
      }
      w.U32(result);
      w.U32(result == 0 ? static_cast<uint32_t>(value.size()) : 0);
      if (result == 0) w.Bytes(value);
      return Answer(conn, h, 0, w.Data());
    }
    case ADSSRVID_WRITE: {
      uint32_t length = r.U32();
      auto bytes = r.Bytes(length);
      if (r.Failed() || r.Remaining() != 0) return Answer(conn, h, ADSERR_DEVICE_INVALIDSIZE, {});
      uint32_t result = 0;
      // The clear groups ignore offset and length and set a zero image, so watchers hear of it
      // only when the image actually changes.
      if (group == ADSIGRP_IOIMAGE_CLEARI) SetVariable(0, {});
      else if (group == ADSIGRP_IOIMAGE_CLEARO) SetVariable(1, {});
      else if (group != ADSIGRP_SYM_VALBYHND) result = ADSERR_DEVICE_INVALIDGRP;
      else if (variableOf(offset) < 0) result = ADSERR_DEVICE_SYMBOLNOTFOUND;
      else if (length != sizeof(TPlcImage)) result = ADSERR_DEVICE_INVALIDSIZE;
      else {
        TPlcImage value;
        // The length was checked to be 20, so the copy fills the image exactly.
        std::copy(bytes.begin(), bytes.end(), value.begin());
        SetVariable(variableOf(offset), value);
      }
      w.U32(result);
      return Answer(conn, h, 0, w.Data());
    }
    case ADSSRVID_READWRITE: {
      uint32_t readLength = r.U32();
      uint32_t writeLength = r.U32();
      auto bytes = r.Bytes(writeLength);
      if (r.Failed() || r.Remaining() != 0) return Answer(conn, h, ADSERR_DEVICE_INVALIDSIZE, {});
      uint32_t result = 0;
      uint32_t handle = 0;
      // At least 4 bytes must be readable to return a handle. The name ends at the first NUL or at
      // the end of the written bytes.
      if (group != ADSIGRP_SYM_HNDBYNAME) result = ADSERR_DEVICE_INVALIDGRP;
      else if (readLength < 4) result = ADSERR_DEVICE_INVALIDSIZE;
      else {
        std::string name(bytes.begin(), std::find(bytes.begin(), bytes.end(), uint8_t{0}));
        if (SameName(name, DataInName)) handle = DataInHandle;
        else if (SameName(name, DataOutName)) handle = DataOutHandle;
        else result = ADSERR_DEVICE_SYMBOLNOTFOUND;
      }
      w.U32(result);
      w.U32(result == 0 ? 4 : 0);
      if (result == 0) w.U32(handle);
      return Answer(conn, h, 0, w.Data());
    }
    case ADSSRVID_ADDDEVICENOTE: {
      uint32_t length = r.U32();
      uint32_t mode = r.U32();
      r.U32();   // maximum delay: samples leave at once
      r.U32();   // cycle time: changes are seen at once
      r.Bytes(16);
      if (r.Failed() || r.Remaining() != 0) return Answer(conn, h, ADSERR_DEVICE_INVALIDSIZE, {});
      uint32_t result = 0;
      int variable = variableOf(offset);
      if (group != ADSIGRP_SYM_VALBYHND) result = ADSERR_DEVICE_INVALIDGRP;
      else if (variable < 0) result = ADSERR_DEVICE_SYMBOLNOTFOUND;
      else if (mode != ADSTRANS_SERVERONCHA) result = ADSERR_DEVICE_TRANSMODENOTSUPP;
      else if (length == 0 || length > sizeof(TPlcImage)) result = ADSERR_DEVICE_INVALIDSIZE;
      // Built even on failure, so a refused registration answers handle 0.
      TNote note{0, conn, h.source, variable, length};
      TPlcImage value{};
      // Held until the function returns: a SetVariable on another thread waits, so its sample
      // cannot precede the current value sent below.
      std::lock_guard order(FSampleOrder);
      if (result == 0) {
        std::lock_guard guard(FLock);
        note.handle = FNextNote++;
        FNotes.push_back(note);
        value = FImage[variable];
      }
      w.U32(result);
      w.U32(note.handle);
      // The answer leaves before the first sample, so the client learns the handle before any
      // notification carries it.
      Answer(conn, h, 0, w.Data());
      // Like a real server, the current value follows the registration.
      if (result == 0) SendSamples({note}, value);
      Changed();
      return;
    }
    case ADSSRVID_DELDEVICENOTE: {
      uint32_t handle = r.U32();
      if (r.Failed() || r.Remaining() != 0) return Answer(conn, h, ADSERR_DEVICE_INVALIDSIZE, {});
      size_t removed;
      {
        std::lock_guard guard(FLock);
        // Only a handle registered on the same connection is removed; a missing one yields an
        // invalid-handle result.
        removed = std::erase_if(FNotes, [&](const TNote& n) { return n.handle == handle && n.conn == conn; });
      }
      w.U32(removed > 0 ? 0 : ADSERR_DEVICE_NOTIFYHNDINVALID);
      Answer(conn, h, 0, w.Data());
      Changed();
      return;
    }
    default:
      return Answer(conn, h, ADSERR_DEVICE_SRVNOTSUPP, {});
  }
}

// Source and target are swapped, and command and invoke id are kept so the client can match the
// reply to its request.
void TPlcSim::Answer(const std::shared_ptr<TConn>& conn, const TAmsHeader& request, uint32_t errorCode,
                     const std::vector<uint8_t>& data) {
  TAmsHeader h;
  h.target = request.source;
  h.source = request.target;
  h.commandId = request.commandId;
  h.stateFlags = AMS_STATE_ADSCMD | AMS_STATE_RESPONSE;
  h.errorCode = errorCode;
  h.invokeId = request.invokeId;
  Send(conn, BuildAmsFrame(h, data));
}

void TPlcSim::Send(const std::shared_ptr<TConn>& conn, const std::vector<uint8_t>& frame) {
  std::lock_guard guard(conn->sendLock);
  size_t sent = 0;
  while (sent < frame.size()) {
    // Partial sends are continued. MSG_NOSIGNAL turns a closed peer into an error instead of
    // SIGPIPE.
    ssize_t n = ::send(conn->socket, frame.data() + sent, frame.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;   // the server thread sees the broken connection
    sent += static_cast<size_t>(n);
  }
}

// An unchanged value returns early with no samples and no version bump. Notes are copied under
// FLock, and samples go out after FLock is released but while FSampleOrder is still held.
void TPlcSim::SetVariable(int variable, const TPlcImage& value) {
  std::vector<TNote> notes;
  std::lock_guard order(FSampleOrder);
  {
    std::lock_guard guard(FLock);
    if (FImage[variable] == value) return;
    FImage[variable] = value;
    for (const TNote& n : FNotes)
      if (n.variable == variable) notes.push_back(n);
  }
  SendSamples(notes, value);
  Changed();
}

void TPlcSim::SendSamples(const std::vector<TNote>& notes, const TPlcImage& value) {
  // Takes FLock itself, which is why every caller calls it with FLock released.
  TAmsAddr address = Address();
  int64_t stamp = FileTimeNow();
  for (const TNote& n : notes) {
    TAmsWriter w;
    // Counts the bytes that follow: stamp count 4, stamp 8, sample count 4, handle 4, size 4, then
    // the data, so a 20-byte note gives 44. All notes in one call share one stamp.
    w.U32(4 + 8 + 4 + 8 + n.length);
    w.U32(1);   // one stamp
    w.U64(static_cast<uint64_t>(stamp));
    w.U32(1);   // one sample
    w.U32(n.handle);
    w.U32(n.length);
    w.Bytes(std::span<const uint8_t>(value.data(), n.length));
    TAmsHeader h;
    h.target = n.client;
    h.source = address;
    h.commandId = ADSSRVID_DEVICENOTE;
    h.stateFlags = AMS_STATE_ADSCMD;
    Send(n.conn, BuildAmsFrame(h, w.Data()));
  }
}

// Samples for watchers of DATAIN are sent on the caller's thread.
void TPlcSim::SetDataIn(const TPlcImage& value) { SetVariable(0, value); }

TPlcImage TPlcSim::DataIn() const {
  std::lock_guard guard(FLock);
  return FImage[0];
}

TPlcImage TPlcSim::DataOut() const {
  std::lock_guard guard(FLock);
  return FImage[1];
}

std::vector<TPlcSimRequest> TPlcSim::Requests() const {
  std::lock_guard guard(FLock);
  return FRequests;
}

size_t TPlcSim::RequestCount() const {
  std::lock_guard guard(FLock);
  return FRequests.size();
}

size_t TPlcSim::ConnectionCount() const {
  std::lock_guard guard(FLock);
  return FConns.size();
}

size_t TPlcSim::NotificationCount() const {
  std::lock_guard guard(FLock);
  return FNotes.size();
}

bool TPlcSim::WaitUntil(const std::function<bool(const TPlcSim&)>& predicate, std::chrono::milliseconds timeout) {
  // The predicate uses the public getters, which take FLock themselves: it
  // runs unlocked, and a change between its run and the wait is seen
  // through the version count.
  auto deadline = std::chrono::steady_clock::now() + timeout;
  // The version is read before the predicate runs, so a change between the predicate and the wait
  // makes the wait return at once. On timeout, the predicate is checked one last time.
  for (;;) {
    uint64_t version;
    {
      std::lock_guard guard(FLock);
      version = FVersion;
    }
    if (predicate(*this)) return true;
    std::unique_lock lock(FLock);
    if (!FChanged.wait_until(lock, deadline, [&] { return FVersion != version; })) {
      lock.unlock();
      return predicate(*this);
    }
  }
}

// Only shuts the sockets down; the server thread then reads end-of-file and removes each
// connection with its notifications.
void TPlcSim::DropConnections() {
  std::lock_guard guard(FLock);
  for (auto& c : FConns) ::shutdown(c->socket, SHUT_RDWR);
}

void TPlcSim::SendRaw(std::span<const uint8_t> bytes) {
  // Sends from a snapshot so FLock is not held during blocking sends; each send takes the
  // connection's sendLock.
  std::vector<std::shared_ptr<TConn>> conns;
  {
    std::lock_guard guard(FLock);
    conns = FConns;
  }
  std::vector<uint8_t> frame(bytes.begin(), bytes.end());
  for (auto& c : conns) Send(c, frame);
}
