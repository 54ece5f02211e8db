/*
 * Drives a Linux terminal device, found as COMn in a "ports" folder beside the program or under
 * LUMENO_HOME, as a serial port with timed reads and writes, line settings, modem lines and event
 * waits; it also watches that folder for ports that appear or vanish. TSerialPort opens the device
 * nonblocking and locks it, and Configure then sets raw mode and the rate. Read, Write, WaitEvent
 * and SendBreak sleep in poll on the device together with an eventfd, so Wake from another thread
 * ends any wait. woken_ is cleared only by OpenPath. WaitEvent reports received bytes, drained
 * output, modem-line changes and changes in the break and error counters by comparing each with
 * remembered state. TPortDirWatcher runs its own thread on inotify and calls its callback with
 * true for arrivals and false for removals.
 */
#include "platform/serial/SerialPort.h"

// termios2 (any baud rate through BOTHER) comes from the kernel's header, which
// cannot be mixed with <termios.h>: this unit uses the ioctl forms only.
#include <asm/termbits.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace {

// LUMENO_HOME wins, with trailing slashes stripped while keeping a lone "/" (for example
// "/opt/x//" becomes "/opt/x"). Otherwise the directory of /proc/self/exe is used, or "." if that
// link cannot be read.
std::string ProgramDirectory() {
  if (const char* home = std::getenv("LUMENO_HOME"); home && *home) {
    std::string dir = home;
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    return dir;
  }
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string(".") : exe.parent_path().string();
}

// A monotonic clock keeps deadlines unaffected by changes to the wall clock.
int64_t NowMs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Calls the device refuses because it has no such line (pseudo-terminals).
bool NotSupported(int err) { return err == ENOTTY || err == EINVAL || err == EIO || err == 515; }

}  // namespace

std::string SerialPortDirectory() { return ProgramDirectory() + "/ports"; }

std::string ComPortName(int32_t Port) { return "COM" + std::to_string(Port); }

std::string ComPortPath(int32_t Port) { return SerialPortDirectory() + "/" + ComPortName(Port); }

// Port numbers below 1 are refused. stat follows symlinks, so a link to a terminal device counts
// as present.
bool ComPortPresent(int32_t Port) {
  if (Port < 1) return false;
  struct stat st;
  return stat(ComPortPath(Port).c_str(), &st) == 0 && S_ISCHR(st.st_mode);
}

// One eventfd serves every open of this object. If it cannot be created, OpenPath refuses.
TSerialPort::TSerialPort() { wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK); }

TSerialPort::~TSerialPort() {
  Close();
  if (wakeFd_ >= 0) ::close(wakeFd_);
}

bool TSerialPort::Open(int32_t Port, std::string& Error) {
  if (Port < 1) {
    Error = "no port number";
    return false;
  }
  return OpenPath(ComPortPath(Port), Error);
}

bool TSerialPort::OpenPath(const std::string& Path, std::string& Error) {
  if (fd_ >= 0) {
    Error = "the port is already open";
    return false;
  }
  if (wakeFd_ < 0) {
    Error = "no wake-up descriptor";
    return false;
  }
  // O_NONBLOCK makes reads and writes return EAGAIN rather than block, because all waiting is done
  // in poll. O_NOCTTY keeps the device from becoming the process's controlling terminal.
  int fd = ::open(Path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    Error = Path + ": " + std::strerror(errno);
    return false;
  }
  struct stat st;
  // isatty rejects character devices that are not terminals.
  if (fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode) || !isatty(fd)) {
    ::close(fd);
    Error = Path + ": not a serial device";
    return false;
  }
  // TIOCEXCL keeps other openers out (but not a privileged one); the flock on
  // the device makes a port held by another program of this system busy.
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    int err = errno;
    ::close(fd);
    Error = Path + (err == EWOULDBLOCK ? ": the port is in use" : std::string(": ") + std::strerror(err));
    return false;
  }
  ioctl(fd, TIOCEXCL);
  fd_ = fd;
  // Resets the state of each open. The eventfd counter left by an earlier Wake is drained so the
  // first poll does not return at once. The modem lines and counters are taken as a baseline, so
  // WaitEvent reports only changes made after the open.
  woken_ = false;
  txPending_ = false;
  uint64_t drain;
  while (::read(wakeFd_, &drain, sizeof drain) > 0) {
  }
  rxSeen_ = 0;
  lastModem_ = ModemLines();
  std::lock_guard g(countsLock_);
  // haveCounts_ stays false when the device has no counters. Break and error events are then never
  // reported.
  haveCounts_ = ReadCounts(lastCounts_);
  return true;
}

bool TSerialPort::Configure(const TSerialLineConfig& C, std::string& Error) {
  if (fd_ < 0) {
    Error = "the port is not open";
    return false;
  }
  if (C.BaudRate <= 0) {
    Error = "invalid baud rate " + std::to_string(C.BaudRate);
    return false;
  }
  if (C.DataBits < 5 || C.DataBits > 8) {
    Error = std::to_string(C.DataBits) + " data bits are not supported on this system";
    return false;
  }
  // StopBits is coded as 0 for one, 1 for one and a half (refused here) and 2 for two.
  if (C.StopBits == 1) {
    Error = "1.5 stop bits are not supported on this system";
    return false;
  }
  if (C.StopBits != 0 && C.StopBits != 2) {
    Error = "invalid stop bits";
    return false;
  }
  struct termios2 t;
  if (ioctl(fd_, TCGETS2, &t) != 0) {
    Error = std::string("reading the line settings: ") + std::strerror(errno);
    return false;
  }
  // Raw mode.
  t.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF | IXANY | INPCK |
                 IGNPAR | IUCLC | IMAXBEL);
  t.c_oflag &= ~OPOST;
  t.c_lflag &= ~(ECHO | ECHOE | ECHOK | ECHONL | ICANON | ISIG | IEXTEN);
  // CBAUD and its input-speed copy at IBSHIFT are cleared, so BOTHER below is the only rate code
  // left.
  t.c_cflag &= ~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS | HUPCL | CBAUD | (CBAUD << IBSHIFT));
  t.c_cflag |= CREAD | CLOCAL;
  static const tcflag_t sizes[] = {CS5, CS6, CS7, CS8};
  // DataBits 5 to 8 map to index 0 to 3, so 8 selects CS8.
  t.c_cflag |= sizes[C.DataBits - 5];
  switch (C.Parity) {
    case TSerialParity::None: break;
    case TSerialParity::Odd: t.c_cflag |= PARENB | PARODD; break;
    case TSerialParity::Even: t.c_cflag |= PARENB; break;
    // Mark parity is odd parity with CMSPAR, and space parity is even parity with CMSPAR.
    case TSerialParity::Mark: t.c_cflag |= PARENB | PARODD | CMSPAR; break;
    case TSerialParity::Space: t.c_cflag |= PARENB | CMSPAR; break;
  }
  // INPCK is set only when a parity bit exists.
  if (C.ParityCheck && C.Parity != TSerialParity::None) t.c_iflag |= INPCK;
  if (C.StopBits == 2) t.c_cflag |= CSTOPB;
  if (C.RtsCts) t.c_cflag |= CRTSCTS;
  if (C.XOnXOff) t.c_iflag |= IXON | IXOFF;
  t.c_cc[VSTART] = C.XOnChar;
  t.c_cc[VSTOP] = C.XOffChar;
  // With VMIN and VTIME at 0, read returns at once with whatever is queued. Read takes its
  // timeouts from poll instead.
  t.c_cc[VMIN] = 0;
  t.c_cc[VTIME] = 0;
  // Every rate, standard or not, through BOTHER.
  t.c_cflag |= BOTHER | (BOTHER << IBSHIFT);
  // Any integer rate passes unchanged, for example 250000.
  t.c_ispeed = static_cast<speed_t>(C.BaudRate);
  t.c_ospeed = static_cast<speed_t>(C.BaudRate);
  if (ioctl(fd_, TCSETS2, &t) != 0) {
    Error = std::string("applying the line settings: ") + std::strerror(errno);
    return false;
  }
  // RTS is driven by hand only when hardware flow control does not own it.
  if (!C.RtsCts) SetRTS(C.RtsOn);
  SetDTR(C.DtrOn);
  return true;
}

void TSerialPort::Close() {
  if (fd_ >= 0) {
    ioctl(fd_, TIOCNXCL);  // the flag outlives this descriptor when others hold the device
    flock(fd_, LOCK_UN);
    ::close(fd_);
    fd_ = -1;
  }
}

// woken_ is set before the eventfd write, so a waiter leaving poll sees the flag. The counter
// stays nonzero until OpenPath drains it, so later polls also return at once.
void TSerialPort::Wake() {
  woken_ = true;
  uint64_t one = 1;
  if (wakeFd_ >= 0) [[maybe_unused]] auto n = ::write(wakeFd_, &one, sizeof one);
}

// Returns false once woken so callers stop. If the device reports only a hangup or error rather
// than the wanted event, it sleeps on the eventfd instead: TimeOutMs of -1 or 500 gives 10 ms, and
// 3 gives 3 ms.
bool TSerialPort::WaitFd(short Events, int TimeOutMs) {
  pollfd fds[2] = {{wakeFd_, POLLIN, 0}, {fd_, Events, 0}};
  int n;
  do {
    n = poll(fds, 2, TimeOutMs);
  } while (n < 0 && errno == EINTR);
  if (n > 0 && (fds[1].revents & (POLLHUP | POLLERR)) && !(fds[1].revents & Events)) {
    // A line without a peer reports itself at once: wait out a slice instead
    // of spinning.
    pollfd w{wakeFd_, POLLIN, 0};
    poll(&w, 1, TimeOutMs < 0 || TimeOutMs > 10 ? 10 : TimeOutMs);
  }
  return !woken_;
}

// Loops until Count bytes are read, Wake is called or the deadline passes. A negative TimeOutMs
// waits without limit, and 0 takes only what is queued now (deadline equals now, so the first
// empty read breaks). It returns -1 only on a hard error with nothing read.
int32_t TSerialPort::Read(void* Buf, int32_t Count, int32_t TimeOutMs) {
  if (fd_ < 0 || Count < 0) return -1;
  auto* p = static_cast<uint8_t*>(Buf);
  int32_t got = 0;
  const int64_t deadline = NowMs() + TimeOutMs;
  while (got < Count && !woken_) {
    // In raw mode with no minimum count an empty line reads 0 bytes.
    ssize_t n = ::read(fd_, p + got, static_cast<size_t>(Count - got));
    if (n > 0) {
      got += static_cast<int32_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN) return got > 0 ? got : -1;
    int wait = -1;
    if (TimeOutMs >= 0) {
      int64_t left = deadline - NowMs();
      if (left <= 0) break;
      wait = static_cast<int>(left);
    }
    if (!WaitFd(POLLIN, wait)) break;
  }
  if (got > 0) TookBytes();
  return got;
}

// rxSeen_ becomes the number of bytes still queued, so WaitEvent raises EV_RXCHAR only for bytes
// that arrive later. A failing InQueue counts as 0.
void TSerialPort::TookBytes() {
  // What is left was reported already; bytes arriving later are new.
  int32_t left = InQueue();
  rxSeen_ = left > 0 ? left : 0;
}

// Makes one read without waiting. It returns 0 when nothing is queued or Count is not positive,
// and -1 on error.
int32_t TSerialPort::ReadAvailable(void* Buf, int32_t Count) {
  if (fd_ < 0 || Count <= 0) return 0;
  ssize_t n;
  do {
    n = ::read(fd_, Buf, static_cast<size_t>(Count));
  } while (n < 0 && errno == EINTR);
  if (n > 0) TookBytes();
  return n < 0 ? (errno == EAGAIN ? 0 : -1) : static_cast<int32_t>(n);
}

// Uses the same deadline scheme as Read. txPending_ lets WaitEvent report EV_TXEMPTY once the
// output queue drains.
int32_t TSerialPort::Write(const void* Buf, int32_t Count, int32_t TimeOutMs) {
  if (fd_ < 0 || Count < 0) return -1;
  const auto* p = static_cast<const uint8_t*>(Buf);
  int32_t done = 0;
  const int64_t deadline = NowMs() + TimeOutMs;
  while (done < Count && !woken_) {
    ssize_t n = ::write(fd_, p + done, static_cast<size_t>(Count - done));
    if (n > 0) {
      done += static_cast<int32_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN) return done > 0 ? done : -1;
    int wait = -1;
    if (TimeOutMs >= 0) {
      int64_t left = deadline - NowMs();
      if (left <= 0) break;
      wait = static_cast<int>(left);
    }
    if (!WaitFd(POLLOUT, wait)) break;
  }
  if (done > 0) txPending_ = true;
  return done;
}

int32_t TSerialPort::InQueue() const {
  int n = 0;
  if (fd_ < 0 || ioctl(fd_, FIONREAD, &n) != 0) return -1;
  return n;
}

int32_t TSerialPort::OutQueue() const {
  int n = 0;
  if (fd_ < 0 || ioctl(fd_, TIOCOUTQ, &n) != 0) return -1;
  return n;
}

// Asking for neither queue succeeds without a call. Flushing input resets rxSeen_, since those
// bytes are gone.
bool TSerialPort::Purge(bool Tx, bool Rx) {
  if (fd_ < 0) return false;
  if (!Tx && !Rx) return true;
  int what = Tx && Rx ? TCIOFLUSH : (Tx ? TCOFLUSH : TCIFLUSH);
  if (ioctl(fd_, TCFLSH, what) != 0) return false;
  if (Rx) rxSeen_ = 0;
  return true;
}

bool TSerialPort::ReadCounts(TCounts& C) const {
  serial_icounter_struct ic;
  std::memset(&ic, 0, sizeof ic);
  if (fd_ < 0 || ioctl(fd_, TIOCGICOUNT, &ic) != 0) return false;
  C.Breaks = ic.brk;
  // Only changes in this sum are compared, so any counter rising raises EV_ERR.
  C.Errors = ic.frame + ic.overrun + ic.parity + ic.buf_overrun;
  return true;
}

// Rebases the counters so that errors already counted are not reported. lastCounts_ is shared with
// WaitEvent under countsLock_.
bool TSerialPort::ClearErrors() {
  if (fd_ < 0) return false;
  std::lock_guard g(countsLock_);
  haveCounts_ = ReadCounts(lastCounts_);
  return true;
}

int32_t TSerialPort::ModemLines() const {
  int lines = 0;
  if (fd_ < 0 || ioctl(fd_, TIOCMGET, &lines) != 0) return -1;
  return lines;
}

// Devices without modem lines, such as pseudo-terminals, still report success.
bool TSerialPort::SetDTR(bool On) {
  if (fd_ < 0) return false;
  int bit = TIOCM_DTR;
  if (ioctl(fd_, On ? TIOCMBIS : TIOCMBIC, &bit) == 0) return true;
  return NotSupported(errno);
}

bool TSerialPort::SetRTS(bool On) {
  if (fd_ < 0) return false;
  int bit = TIOCM_RTS;
  if (ioctl(fd_, On ? TIOCMBIS : TIOCMBIC, &bit) == 0) return true;
  return NotSupported(errno);
}

// Holds the break for Ms milliseconds by waiting on the eventfd, so Wake cuts it short. The break
// is cleared in either case, and Ms of 0 or less clears it at once.
bool TSerialPort::SendBreak(int32_t Ms) {
  if (fd_ < 0) return false;
  if (ioctl(fd_, TIOCSBRK) != 0) return NotSupported(errno);
  pollfd w{wakeFd_, POLLIN, 0};
  poll(&w, 1, Ms > 0 ? Ms : 0);
  return ioctl(fd_, TIOCCBRK) == 0;
}

// Returns the set bits of Mask that occurred. It returns 0 when woken, when the port is closed or
// when Mask is empty.
uint32_t TSerialPort::WaitEvent(uint32_t Mask) {
  if (fd_ < 0 || Mask == 0) return 0;
  const uint32_t lineMask = Mask & (EV_CTS | EV_DSR | EV_RLSD | EV_RING);
  const uint32_t countMask = Mask & (EV_BREAK | EV_ERR);
  while (!woken_) {
    uint32_t ev = 0;
    int32_t inq = InQueue();
    if (inq < 0) inq = 0;
    if (inq < rxSeen_) rxSeen_ = inq;  // bytes were taken by a reader
    // Example: with rxSeen_ at 3 and 5 bytes queued, EV_RXCHAR fires and rxSeen_ becomes 5. No
    // further event comes while those bytes stay unread.
    if ((Mask & EV_RXCHAR) && inq > rxSeen_) {
      ev |= EV_RXCHAR;
      rxSeen_ = inq;
    }
    // Fires once per written burst. An OutQueue error of -1 also counts as empty.
    if ((Mask & EV_TXEMPTY) && txPending_ && OutQueue() <= 0) {
      txPending_ = false;
      ev |= EV_TXEMPTY;
    }
    if (lineMask) {
      int32_t lines = ModemLines();
      if (lines >= 0 && lastModem_ >= 0) {
        // A line change in either direction raises the event. A failed read stores -1, so the next
        // comparison is skipped instead of being made against -1.
        int32_t changed = lines ^ lastModem_;
        if ((changed & TIOCM_CTS) && (Mask & EV_CTS)) ev |= EV_CTS;
        if ((changed & TIOCM_DSR) && (Mask & EV_DSR)) ev |= EV_DSR;
        if ((changed & TIOCM_CD) && (Mask & EV_RLSD)) ev |= EV_RLSD;
        if ((changed & TIOCM_RI) && (Mask & EV_RING)) ev |= EV_RING;
      }
      lastModem_ = lines;
    }
    // Counters give no descriptor event, so having them forces polling in slices.
    bool followCounts = false;
    if (countMask) {
      std::lock_guard g(countsLock_);
      followCounts = haveCounts_;
      TCounts c;
      if (haveCounts_ && ReadCounts(c)) {
        if (c.Breaks != lastCounts_.Breaks && (Mask & EV_BREAK)) ev |= EV_BREAK;
        if (c.Errors != lastCounts_.Errors && (Mask & EV_ERR)) ev |= EV_ERR;
        lastCounts_ = c;
      }
    }
    if (ev) return ev;
    // Sleep until bytes arrive; while seen bytes wait unread, or something is
    // followed by polling, sleep in short slices.
    int timeout = -1;
    bool watchRx = (Mask & EV_RXCHAR) && inq == 0;
    // Unread bytes that were already seen would make POLLIN fire at once, so the device is polled
    // only when its queue is empty. Otherwise the loop sleeps 2 ms, or 10 ms when only lines or
    // counters are followed.
    if (((Mask & EV_RXCHAR) && inq > 0) || ((Mask & EV_TXEMPTY) && txPending_)) timeout = 2;
    else if (lineMask || followCounts) timeout = 10;
    pollfd fds[2] = {{wakeFd_, POLLIN, 0}, {fd_, POLLIN, 0}};
    int n;
    do {
      n = poll(fds, watchRx ? 2 : 1, timeout);
    } while (n < 0 && errno == EINTR);
    if (watchRx && (fds[1].revents & (POLLHUP | POLLERR | POLLNVAL)) && !(fds[1].revents & POLLIN)) {
      // A line without a peer: keep waiting without spinning.
      pollfd w{wakeFd_, POLLIN, 0};
      poll(&w, 1, 10);
    }
  }
  return 0;
}

// ---- port directory watcher ----

TPortDirWatcher::TPortDirWatcher(TChanged Changed, void* Context) : changed_(Changed), context_(Context) {
  // If either descriptor fails, inotifyFd_ becomes -1 and no thread starts, so the callback is
  // never called.
  dir_ = SerialPortDirectory();
  inotifyFd_ = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  stopFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (inotifyFd_ < 0 || stopFd_ < 0) {
    if (inotifyFd_ >= 0) ::close(inotifyFd_);
    inotifyFd_ = -1;
    return;
  }
  const uint32_t linkEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF;
  // If the ports folder is missing, this watch fails and only the home watch below can notice the
  // folder being created later.
  dirWatch_ = inotify_add_watch(inotifyFd_, dir_.c_str(), linkEvents);
  // The home folder too, so that a ports folder made or replaced later is followed.
  std::string home = std::filesystem::path(dir_).parent_path().string();
  homeWatch_ = inotify_add_watch(inotifyFd_, home.c_str(), IN_CREATE | IN_MOVED_TO);
  // The thread starts last, after every field that Run reads has been set.
  thread_ = std::thread([this] { Run(); });
}

TPortDirWatcher::~TPortDirWatcher() {
  if (thread_.joinable()) {
    uint64_t one = 1;
    // The eventfd write ends Run's poll. The join happens before the descriptors the thread uses
    // are closed.
    [[maybe_unused]] auto n = ::write(stopFd_, &one, sizeof one);
    thread_.join();
  }
  if (inotifyFd_ >= 0) ::close(inotifyFd_);
  if (stopFd_ >= 0) ::close(stopFd_);
}

// A stop signal wins over any pending events. All queued events are read until the nonblocking
// read comes up empty, then folded into at most one arrival and one removal callback, both called
// on this thread.
void TPortDirWatcher::Run() {
  const uint32_t linkEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF;
  alignas(inotify_event) char buf[4096];
  for (;;) {
    pollfd fds[2] = {{stopFd_, POLLIN, 0}, {inotifyFd_, POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[0].revents) return;
    bool arrival = false, removal = false;
    ssize_t n;
    while ((n = ::read(inotifyFd_, buf, sizeof buf)) > 0) {
      for (ssize_t off = 0; off < n;) {
        auto* e = reinterpret_cast<inotify_event*>(buf + off);
        // Each record is its header plus e->len bytes of name.
        off += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
        if (e->wd == homeWatch_) {
          // When a new "ports" folder appears, its watch is added again. The folder may already
          // hold ports, so this counts as an arrival.
          if (e->len && std::strcmp(e->name, "ports") == 0) {
            dirWatch_ = inotify_add_watch(inotifyFd_, dir_.c_str(), linkEvents);
            arrival = true;
          }
          continue;
        }
        if (e->mask & (IN_CREATE | IN_MOVED_TO)) arrival = true;
        if (e->mask & (IN_DELETE | IN_MOVED_FROM | IN_DELETE_SELF | IN_MOVE_SELF)) removal = true;
      }
    }
    if (arrival) changed_(context_, true);
    if (removal) changed_(context_, false);
  }
}
