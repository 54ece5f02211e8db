/*
 * Simulates numbered gauges behind a pseudo-terminal, so code under test talks to them as a serial
 * device, optionally through a COM<n> link under the home directory. A background thread (Run)
 * reads the master side, cuts the byte stream into request frames by function code and CRC, and
 * passes each to Handle, which builds the answer from the gauge table and hands it to Send for
 * CRC, injected faults, delay and writing. The setters and Handle share gauges_ under lock_; the
 * destructor stops the thread through the stop_ eventfd before closing anything.
 */
#include "tools/gaugesim/GaugeSim.h"

#include "platform/base/ByteOrder.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <stdlib.h>
#include <sys/eventfd.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <utility>

namespace {

// Monotonic nanoseconds, so clock adjustments do not shift profile time.
int64_t NowNs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// Request length with its CRC, by function; 0 for an unknown function.
std::size_t RequestLength(uint8_t Function) {
  // Lengths count id, function, payload and two CRC bytes: 0x1F is 1 + 1 + parameter number +
  // 4-byte float + 2 = 9, and 0x30 has no payload, so 4.
  switch (Function) {
    case 0x49: return 5;
    case 0x1E: return 5;
    case 0x1F: return 9;
    case 0x42: return 5;
    case 0x30: return 4;
    default: return 0;
  }
}

void PutFloatBE(std::vector<uint8_t>& Out, float V) {
  Out.resize(Out.size() + 4);
  PutBeF32(Out.data() + Out.size() - 4, V);
}

// On EAGAIN it waits up to 10 ms for room and retries, on EINTR it retries at once, and on any
// other error or a zero-byte write it returns with the rest unwritten.
void WriteAll(int Fd, const uint8_t* P, std::size_t N) {
  while (N > 0) {
    ssize_t n = ::write(Fd, P, N);
    if (n > 0) {
      P += n;
      N -= static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EAGAIN) {
      pollfd w{Fd, POLLOUT, 0};
      poll(&w, 1, 10);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      return;
    }
  }
}

}  // namespace

// Reflected CRC-16 with polynomial 0xA001, initial value 0xFFFF and no final xor; frames carry it
// high byte first, as Run checks and Send writes.
uint16_t TGaugeSim::Crc16(const uint8_t* Data, std::size_t Count) {
  uint16_t crc = 0xFFFF;
  for (std::size_t i = 0; i < Count; ++i) {
    crc ^= Data[i];
    for (int b = 0; b < 8; ++b) crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0xA001) : crc >> 1;
  }
  return crc;
}

TGaugeSim::TGaugeSim(int32_t Port, const std::string& Home) {
  master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0)
    throw std::runtime_error("gaugesim: no pseudo-terminal");
  char name[128];
  if (ptsname_r(master_, name, sizeof name) != 0) throw std::runtime_error("gaugesim: no terminal name");
  slavePath_ = name;
  // Keep one handle of the terminal side, so that the line stays up while the
  // master under test opens and closes it.
  slave_ = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  if (slave_ < 0) throw std::runtime_error("gaugesim: cannot open " + slavePath_);
  termios t;
  // Raw mode keeps the line discipline from echoing or translating bytes.
  if (tcgetattr(slave_, &t) == 0) {
    cfmakeraw(&t);
    tcsetattr(slave_, TCSANOW, &t);
  }
  // Only used to wake Run's poll when the simulator is destroyed.
  stop_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (Port > 0) {
    std::string home = Home;
    if (home.empty()) {
      const char* env = std::getenv("LUMENO_HOME");
      if (!env || !*env) throw std::runtime_error("gaugesim: LUMENO_HOME is not set");
      home = env;
    }
    std::filesystem::create_directories(home + "/ports");
    // Port 3 gives <home>/ports/COM3; an existing entry there is replaced by the link to the
    // terminal.
    linkPath_ = home + "/ports/COM" + std::to_string(Port);
    std::error_code ec;
    std::filesystem::remove(linkPath_, ec);
    std::filesystem::create_symlink(slavePath_, linkPath_);
  }
  // Set before the thread starts, so ValueAt measures profile time from construction.
  startNs_ = NowNs();
  thread_ = std::thread([this] { Run(); });
}

TGaugeSim::~TGaugeSim() {
  uint64_t one = 1;
  // Writing 1 makes stop_ readable, which ends Run; joining before the closes keeps the thread off
  // closed descriptors.
  [[maybe_unused]] auto n = ::write(stop_, &one, sizeof one);
  if (thread_.joinable()) thread_.join();
  if (!linkPath_.empty()) {
    std::error_code ec;
    std::filesystem::remove(linkPath_, ec);
  }
  if (slave_ >= 0) ::close(slave_);
  if (master_ >= 0) ::close(master_);
  if (stop_ >= 0) ::close(stop_);
}

void TGaugeSim::AddGauge(uint8_t Id, double ValueMm) {
  std::lock_guard g(lock_);
  // operator[] creates the gauge or keeps an existing one, replacing only its profile and this
  // parameter.
  auto& gauge = gauges_[Id];
  gauge.Profile = {{0.0, ValueMm}};
  gauge.Parameters[65] = 1.0f;  // amplification
}

void TGaugeSim::RemoveGauge(uint8_t Id) {
  std::lock_guard g(lock_);
  gauges_.erase(Id);
}

bool TGaugeSim::HasGauge(uint8_t Id) const {
  std::lock_guard g(lock_);
  return gauges_.count(Id) != 0;
}

void TGaugeSim::SetValue(uint8_t Id, double ValueMm) { SetProfile(Id, {{0.0, ValueMm}}); }

void TGaugeSim::SetProfile(uint8_t Id, std::vector<TGaugeProfilePoint> Points) {
  std::lock_guard g(lock_);
  // An empty list becomes one zero point, so ValueAt can always index the profile.
  if (Points.empty()) Points.push_back({0.0, 0.0});
  gauges_[Id].Profile = std::move(Points);
}

void TGaugeSim::SetStatus(uint8_t Id, uint8_t Status) {
  std::lock_guard g(lock_);
  // Like the other setters, this creates the gauge when Id is unknown, after which it answers
  // requests.
  gauges_[Id].Status = Status;
}

void TGaugeSim::SetIdentity(uint8_t Id, const std::array<uint8_t, 6>& Identity) {
  std::lock_guard g(lock_);
  gauges_[Id].Identity = Identity;
}

float TGaugeSim::Parameter(uint8_t Id, uint8_t Number) const {
  std::lock_guard g(lock_);
  auto it = gauges_.find(Id);
  if (it == gauges_.end()) return 0.0f;
  auto p = it->second.Parameters.find(Number);
  return p == it->second.Parameters.end() ? 0.0f : p->second;
}

void TGaugeSim::SetParameter(uint8_t Id, uint8_t Number, float Value) {
  std::lock_guard g(lock_);
  gauges_[Id].Parameters[Number] = Value;
}

// The next Count requests to this gauge get Fault; Handle consumes one per request and clears the
// fault at zero.
void TGaugeSim::InjectFault(uint8_t Id, TGaugeFault Fault, int32_t Count) {
  std::lock_guard g(lock_);
  auto& gauge = gauges_[Id];
  gauge.Fault = Fault;
  gauge.FaultCount = Count;
}

void TGaugeSim::InjectException(uint8_t Id, uint8_t Code) {
  std::lock_guard g(lock_);
  auto& gauge = gauges_[Id];
  gauge.Fault = TGaugeFault::Exception;
  gauge.FaultCount = 1;
  gauge.ExceptionCode = Code;
}

int64_t TGaugeSim::ValueReads(uint8_t Id) const {
  std::lock_guard g(lock_);
  auto it = gauges_.find(Id);
  return it == gauges_.end() ? 0 : it->second.ValueReads;
}

// Profiles are piecewise linear and repeat with the last point's time as period: with (0 s, 1 mm)
// and (2 s, 3 mm), at 5 s t wraps to 1 s and the value is 1 + 0.5 * 2 = 2 mm. A zero span takes
// the later point; a single point is constant.
double TGaugeSim::ValueAt(const TGauge& G) const {
  const auto& p = G.Profile;
  if (p.size() == 1) return p[0].ValueMm;
  double t = static_cast<double>(NowNs() - startNs_) / 1e9;
  double period = p.back().TimeS;
  if (period > 0) t = std::fmod(t, period);
  for (std::size_t i = 1; i < p.size(); ++i) {
    if (t <= p[i].TimeS) {
      double span = p[i].TimeS - p[i - 1].TimeS;
      double f = span > 0 ? (t - p[i - 1].TimeS) / span : 1.0;
      return p[i - 1].ValueMm + f * (p[i].ValueMm - p[i - 1].ValueMm);
    }
  }
  return p.back().ValueMm;
}

void TGaugeSim::Run() {
  pthread_setname_np(pthread_self(), "gaugesim");
  std::vector<uint8_t> buf;
  uint8_t chunk[512];
  for (;;) {
    pollfd fds[2] = {{stop_, POLLIN, 0}, {master_, POLLIN, 0}};
    // A frame left incomplete for 50 ms is noise: drop it.
    int n = poll(fds, 2, buf.empty() ? -1 : 50);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[0].revents) return;
    if (n == 0) {
      buf.clear();
      continue;
    }
    if (fds[1].revents & POLLIN) {
      ssize_t got;
      while ((got = ::read(master_, chunk, sizeof chunk)) > 0) buf.insert(buf.end(), chunk, chunk + got);
    } else if (fds[1].revents) {
      // Error or hang-up on the master without data: wait briefly on stop_ instead of spinning,
      // and leave if it fires.
      pollfd w{stop_, POLLIN, 0};
      if (poll(&w, 1, 10) > 0) return;
      continue;
    }
    while (buf.size() >= 2) {
      // An unknown function byte or a wrong CRC drops only the first byte, so a real frame
      // starting later in the buffer is still found.
      std::size_t len = RequestLength(buf[1]);
      if (len == 0) {
        buf.erase(buf.begin());  // not a frame start: resynchronise
        continue;
      }
      if (buf.size() < len) break;
      uint16_t crc = Crc16(buf.data(), len - 2);
      if (buf[len - 2] != (crc >> 8) || buf[len - 1] != (crc & 0xFF)) {
        buf.erase(buf.begin());
        continue;
      }
      ++requests_;
      // With echo_ the request is repeated on the line before the answer.
      if (echo_) WriteAll(master_, buf.data(), len);
      Handle(buf.data(), len);
      buf.erase(buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(len));
    }
  }
}

void TGaugeSim::Handle(const uint8_t* F, std::size_t Len) {
  const uint8_t id = F[0];
  uint8_t fn = F[1];
  std::vector<uint8_t> reply{id, fn};
  TGaugeFault fault = TGaugeFault::None;
  uint8_t otherId = 0;
  {
    std::lock_guard g(lock_);
    if (id == 0) return;  // broadcast: no gauge answers
    auto it = gauges_.find(id);
    if (it == gauges_.end()) return;
    TGauge& gauge = it->second;
    if (gauge.FaultCount > 0) {
      fault = gauge.Fault;
      if (--gauge.FaultCount == 0) gauge.Fault = TGaugeFault::None;
    }
    // The id used for LateOtherGauge: the first other gauge in the table's order, else the next id
    // with 249 wrapping to 1.
    for (const auto& [other, unused] : gauges_)
      if (other != id) {
        otherId = other;
        break;
      }
    if (otherId == 0) otherId = static_cast<uint8_t>(id == 249 ? 1 : id + 1);
    auto exception = [&](uint8_t code) { reply = {id, static_cast<uint8_t>(fn + 0x80), code}; };
    // An injected exception answers any function with fn + 0x80 and the stored code; clearing fn
    // sends the switch to the empty case 0.
    if (fault == TGaugeFault::Exception) {
      exception(gauge.ExceptionCode);
      fn = 0;  // nothing else is done
    }
    switch (fn) {
      case 0x49:
        // Only a count of 1 is accepted, answered with the value as a big-endian float plus the
        // status byte; anything else gets code 3.
        if (F[2] != 1) {
          exception(3);
        } else {
          PutFloatBE(reply, static_cast<float>(ValueAt(gauge)));
          reply.push_back(gauge.Status);
          ++gauge.ValueReads;
        }
        break;
      case 0x1E: {
        auto p = gauge.Parameters.find(F[2]);
        if (p == gauge.Parameters.end()) exception(2);
        else PutFloatBE(reply, p->second);
        break;
      }
      case 0x1F: {
        gauge.Parameters[F[2]] = GetBeF32(F + 3);
        reply.push_back(F[2]);
        break;
      }
      case 0x42: {
        uint8_t newId = F[2];
        // The new id must be 1..249 and not held by another gauge; the answer keeps the old id in
        // byte 0 while the record moves under the new one.
        if (newId == 0 || newId > 249 || (newId != id && gauges_.count(newId))) {
          exception(3);
        } else {
          reply.push_back(newId);
          if (newId != id) {
            TGauge moved = std::move(gauge);
            gauges_.erase(it);
            gauges_[newId] = std::move(moved);
          }
        }
        break;
      }
      case 0x30:
        reply.insert(reply.end(), gauge.Identity.begin(), gauge.Identity.end());
        break;
      case 0:
        break;  // the injected exception reply
      default:
        return;
    }
  }
  (void)Len;
  // The lock is released by now, so the delay and writes in Send do not hold up the setters.
  if (fault == TGaugeFault::NoReply) return;
  // A copy under otherId goes out first, then the real answer without further fault.
  if (fault == TGaugeFault::LateOtherGauge) {
    std::vector<uint8_t> late = reply;
    late[0] = otherId;
    Send(std::move(late), TGaugeFault::None);
    fault = TGaugeFault::None;
  }
  Send(std::move(reply), fault);
}

void TGaugeSim::Send(std::vector<uint8_t> Reply, TGaugeFault Fault) {
  uint16_t crc = Crc16(Reply.data(), Reply.size());
  Reply.push_back(static_cast<uint8_t>(crc >> 8));
  Reply.push_back(static_cast<uint8_t>(crc & 0xFF));
  // Faults alter the finished frame: BadCrc flips bits of the low CRC byte, SwappedCrc exchanges
  // the two CRC bytes, ShortReply cuts the last 3 bytes.
  if (Fault == TGaugeFault::BadCrc) Reply.back() ^= 0x5A;
  if (Fault == TGaugeFault::SwappedCrc) std::swap(Reply[Reply.size() - 2], Reply[Reply.size() - 1]);
  if (Fault == TGaugeFault::ShortReply) Reply.resize(Reply.size() - 3);
  if (int32_t us = replyDelayUs_; us > 0) {
    // 1500000 µs gives {1 s, 500000000 ns}; on EINTR nanosleep leaves the remaining time in ts, so
    // the loop sleeps only what is left.
    timespec ts{us / 1000000, (us % 1000000) * 1000L};
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
  }
  WriteAll(master_, Reply.data(), Reply.size());
}
