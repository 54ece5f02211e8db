#include "platform/winmsg/WinMessages.h"

#include <dirent.h>
#include <pthread.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/base/Exception.h"
#include "platform/runtime/RuntimeDir.h"

// How messages travel
//
// Every window is a bound datagram socket. Its datagrams are read either by
// the thread that owns the window, while that thread waits (for a message or
// for the answer to its own send), or otherwise by the process's transport
// thread, which queues them for the owner. A waiting owner so gets its
// messages and answers straight from the kernel, and a busy one still has its
// socket drained, so that senders never block on a full socket.
//
// Per window, one reader at a time (its read lock): the transport thread
// watches a window with a one-shot event and leaves it alone ("parks" it)
// while the owner is polling; the owner hands it back when it stops.

namespace {

// Datagram layout (little-endian): magic, kind, flags, 2 reserved, sequence,
// message, wParam, lParam, result, copy-data field, payload length, payload.
constexpr uint32_t FrameMagic = 0x314D574C;  // "LWM1"
constexpr size_t HeaderSize = 36;
constexpr size_t ReceiveBufferSize = HeaderSize + MaxCopyDataSize + 64;
enum : uint8_t { KindSend = 1, KindPost = 2, KindReply = 3 };
enum : uint8_t { FlagCopyData = 1 };

void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
uint32_t Get32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

struct TIncoming {
  TPeerId Window = 0;
  TPeerId Sender = 0;
  uint32_t Seq = 0;
  bool NeedsReply = false;
  uint32_t Msg = 0, WParam = 0;
  int32_t LParam = 0;
  bool HasCopyData = false;
  uint32_t CopyField = 0;
  std::vector<uint8_t> Payload;
};

}  // namespace

struct TWindowRec;

struct TThreadQueue {
  std::mutex M;
  std::deque<TIncoming> Sent, Posted;
  std::unordered_map<uint32_t, int32_t> Replies;  // sequence -> result
  std::vector<std::shared_ptr<TWindowRec>> Owned;  // windows this thread owns
  TMessageHook Hook;
  std::atomic<bool> Polling{false};  // the owner reads its sockets itself
  int WakeFd = -1;     // signalled on every queued message and answer; drained by waits
  int PendingFd = -1;  // readable while messages are queued; drained when the queue empties

  TThreadQueue() {
    WakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    PendingFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  }
  ~TThreadQueue() {
    if (WakeFd >= 0) close(WakeFd);
    if (PendingFd >= 0) close(PendingFd);
  }
  static void Raise(int fd) {
    uint64_t one = 1;
    (void)!write(fd, &one, sizeof one);
  }
  static void Lower(int fd) {
    uint64_t v;
    (void)!read(fd, &v, sizeof v);
  }
  // Called with M held.
  void Queued() {
    Raise(PendingFd);
    Raise(WakeFd);
  }
  void Answered() { Raise(WakeFd); }
};

struct TWindowRec {
  TPeerId Id = 0;
  int Fd = -1;
  std::string Path;
  TWndProc Proc;
  std::shared_ptr<TThreadQueue> Owner;
  std::thread::id OwnerThread;
  std::mutex ReadLock;  // one reader of the socket at a time
  bool Parked = false;  // under ReadLock: the transport thread left it to the owner
  ~TWindowRec() {
    if (Fd >= 0) close(Fd);
    if (!Path.empty()) unlink(Path.c_str());
  }
};

namespace {

std::shared_ptr<TThreadQueue>& CurrentQueue() {
  thread_local std::shared_ptr<TThreadQueue> q = std::make_shared<TThreadQueue>();
  return q;
}

std::string PeerPath(const std::string& dir, TPeerId id) {
  char name[16];
  std::snprintf(name, sizeof name, "w-%08x", id);
  return dir + "/" + name;
}

bool ParsePeerName(const char* name, TPeerId& id) {
  if (std::strncmp(name, "w-", 2) != 0 || std::strlen(name) != 10) return false;
  uint32_t v = 0;
  for (int i = 2; i < 10; ++i) {
    char c = name[i];
    int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    if (d < 0) return false;
    v = v << 4 | static_cast<uint32_t>(d);
  }
  id = v;
  return true;
}

bool FillAddress(sockaddr_un& a, const std::string& path) {
  std::memset(&a, 0, sizeof a);
  a.sun_family = AF_UNIX;
  if (path.size() >= sizeof a.sun_path) return false;
  std::memcpy(a.sun_path, path.c_str(), path.size() + 1);
  return true;
}

// True when a socket is bound at path and receiving (a stale file left by a
// crashed process refuses the connection).
bool EndpointAlive(const std::string& path) {
  sockaddr_un a;
  if (!FillAddress(a, path)) return false;
  int s = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (s < 0) return true;
  bool alive = connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  close(s);
  return alive;
}

class THub {
public:
  // The process's hub; it lives until the process ends (its thread uses it until then).
  static THub& Get() {
    THub* h = instance_.load(std::memory_order_acquire);
    if (h) return *h;
    std::lock_guard lock(createLock_);
    h = instance_.load();
    if (!h) {
      h = new THub();
      instance_.store(h, std::memory_order_release);
      static std::once_flag once;
      std::call_once(once, [] { pthread_atfork(&PrepareFork, &ParentAfterFork, &ChildAfterFork); });
    }
    return *h;
  }

  const std::string& Dir() const { return dir_; }

  std::shared_ptr<TWindowRec> Create(TWndProc proc) {
    auto rec = std::make_shared<TWindowRec>();
    rec->Proc = std::move(proc);
    rec->Owner = CurrentQueue();
    rec->OwnerThread = std::this_thread::get_id();
    std::random_device rd;
    std::mt19937 gen((static_cast<uint64_t>(rd()) << 32) ^ static_cast<uint64_t>(getpid()) ^
                     static_cast<uint64_t>(reinterpret_cast<uintptr_t>(rec.get())));
    std::uniform_int_distribution<uint32_t> dist(1, 0x7FFFFFFF);
    for (int attempt = 0; attempt < 64 && rec->Fd < 0; ++attempt) {
      TPeerId id = dist(gen);
      if (id == BroadcastPeer) continue;
      std::string path = PeerPath(dir_, id);
      sockaddr_un a;
      if (!FillAddress(a, path)) break;
      int s = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
      if (s < 0) break;
      if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close(s);
        if (errno == EADDRINUSE && !EndpointAlive(path)) unlink(path.c_str());  // left by a crash
        continue;
      }
      int on = 1;
      setsockopt(s, SOL_SOCKET, SO_PASSCRED, &on, sizeof on);
      int buf = 1 << 20;
      setsockopt(s, SOL_SOCKET, SO_RCVBUF, &buf, sizeof buf);
      setsockopt(s, SOL_SOCKET, SO_SNDBUF, &buf, sizeof buf);
      timeval tv{2, 0};  // a receiver whose socket stays full cannot block a sender for long
      setsockopt(s, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
      rec->Id = id;
      rec->Fd = s;
      rec->Path = path;
    }
    if (rec->Fd < 0) throw Exception("Cannot Allocate Window Handle");
    {
      std::lock_guard ql(rec->Owner->M);
      rec->Owner->Owned.push_back(rec);
    }
    std::lock_guard lock(m_);
    byId_[rec->Id] = rec;
    epoll_event ev{};
    ev.events = EPOLLIN | EPOLLONESHOT;
    ev.data.u64 = rec->Id;
    epoll_ctl(epfd_, EPOLL_CTL_ADD, rec->Fd, &ev);
    return rec;
  }

  void Remove(const std::shared_ptr<TWindowRec>& rec) {
    {
      std::lock_guard lock(m_);
      epoll_ctl(epfd_, EPOLL_CTL_DEL, rec->Fd, nullptr);
      byId_.erase(rec->Id);
    }
    std::lock_guard ql(rec->Owner->M);
    auto& owned = rec->Owner->Owned;
    for (auto it = owned.begin(); it != owned.end(); ++it) {
      if (*it == rec) {
        owned.erase(it);
        break;
      }
    }
  }

  std::shared_ptr<TWindowRec> Find(TPeerId id) {
    std::lock_guard lock(m_);
    auto it = byId_.find(id);
    return it == byId_.end() ? nullptr : it->second;
  }

  uint32_t AddPending(const std::shared_ptr<TThreadQueue>& q) {
    std::lock_guard lock(pm_);
    uint32_t seq = ++seq_;
    pending_[seq] = q;
    return seq;
  }
  void RemovePending(uint32_t seq) {
    std::lock_guard lock(pm_);
    pending_.erase(seq);
  }

  // Hands a parked window back to the transport thread.
  void Rearm(TWindowRec& rec) {
    epoll_event ev{};
    ev.events = EPOLLIN | EPOLLONESHOT;
    ev.data.u64 = rec.Id;
    epoll_ctl(epfd_, EPOLL_CTL_MOD, rec.Fd, &ev);
  }

  // Reads every waiting datagram of a window; the caller holds its read lock.
  void ReadAll(TWindowRec& rec, std::vector<uint8_t>& buf) {
    for (;;) {
      sockaddr_un from{};
      iovec iov{buf.data(), buf.size()};
      alignas(cmsghdr) char control[CMSG_SPACE(sizeof(ucred))];
      msghdr mh{};
      mh.msg_name = &from;
      mh.msg_namelen = sizeof from;
      mh.msg_iov = &iov;
      mh.msg_iovlen = 1;
      mh.msg_control = control;
      mh.msg_controllen = sizeof control;
      ssize_t got = recvmsg(rec.Fd, &mh, MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
      if (got < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if (mh.msg_flags & (MSG_TRUNC | MSG_CTRUNC)) continue;
      Route(rec, mh, from, static_cast<size_t>(got), buf.data());
    }
  }

private:
  static void PrepareFork() { createLock_.lock(); }
  static void ParentAfterFork() { createLock_.unlock(); }
  // A forked child has none of the parent's threads and must never read the
  // parent's sockets: it starts with a hub and a queue of its own. The
  // parent's objects are left as they are (freeing them would remove the
  // parent's endpoints).
  static void ChildAfterFork() {
    instance_.store(nullptr);
    std::shared_ptr<TThreadQueue>& q = CurrentQueue();
    new std::shared_ptr<TThreadQueue>(std::move(q));  // deliberately never freed
    q = std::make_shared<TThreadQueue>();
    createLock_.unlock();
  }

  static inline std::atomic<THub*> instance_{nullptr};
  static inline std::mutex createLock_;

  THub() : dir_(RuntimeDir()) {
    epfd_ = epoll_create1(EPOLL_CLOEXEC);
    if (epfd_ < 0) throw Exception("Cannot Allocate Window Handle");
    std::thread([this] { Loop(); }).detach();
  }

  void Loop() {
    std::vector<uint8_t> buf(ReceiveBufferSize);
    epoll_event evs[16];
    for (;;) {
      int n = epoll_wait(epfd_, evs, 16, -1);
      if (n < 0) {
        if (errno == EINTR) continue;
        return;
      }
      for (int i = 0; i < n; ++i) {
        std::shared_ptr<TWindowRec> rec = Find(static_cast<TPeerId>(evs[i].data.u64));
        if (!rec) continue;
        std::lock_guard rl(rec->ReadLock);
        if (rec->Owner->Polling) {
          rec->Parked = true;  // the owner reads it; it rearms when it stops
          continue;
        }
        ReadAll(*rec, buf);
        Rearm(*rec);
      }
    }
  }

  void Route(TWindowRec& rec, msghdr& mh, const sockaddr_un& from, size_t size, const uint8_t* p) {
    // Only processes of the same user may talk to our windows.
    bool sameUser = false;
    for (cmsghdr* c = CMSG_FIRSTHDR(&mh); c; c = CMSG_NXTHDR(&mh, c)) {
      if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_CREDENTIALS) {
        ucred cred;
        std::memcpy(&cred, CMSG_DATA(c), sizeof cred);
        sameUser = cred.uid == getuid();
      }
    }
    if (!sameUser) return;
    // The sender is the window the datagram came from, not what it says.
    if (mh.msg_namelen <= offsetof(sockaddr_un, sun_path)) return;
    std::string fromPath(from.sun_path, strnlen(from.sun_path, mh.msg_namelen - offsetof(sockaddr_un, sun_path)));
    size_t slash = fromPath.rfind('/');
    TPeerId sender;
    if (slash == std::string::npos || fromPath.compare(0, slash, dir_) != 0 || slash != dir_.size() ||
        !ParsePeerName(fromPath.c_str() + slash + 1, sender))
      return;
    if (size < HeaderSize || Get32(p) != FrameMagic) return;
    uint8_t kind = p[4], flags = p[5];
    uint32_t payload = Get32(p + 32);
    if (payload != size - HeaderSize) return;
    uint32_t seq = Get32(p + 8);
    if (kind == KindReply) {
      std::shared_ptr<TThreadQueue> q;
      {
        std::lock_guard pl(pm_);
        auto it = pending_.find(seq);
        if (it == pending_.end()) return;  // the sender gave up waiting
        q = it->second.lock();
      }
      if (q) {
        std::lock_guard ql(q->M);
        q->Replies[seq] = static_cast<int32_t>(Get32(p + 24));
        q->Answered();
      }
      return;
    }
    if (kind != KindSend && kind != KindPost) return;
    TIncoming in;
    in.Window = rec.Id;
    in.Sender = sender;
    in.Seq = seq;
    in.NeedsReply = kind == KindSend;
    in.Msg = Get32(p + 12);
    in.WParam = Get32(p + 16);
    in.LParam = static_cast<int32_t>(Get32(p + 20));
    in.HasCopyData = flags & FlagCopyData;
    in.CopyField = Get32(p + 28);
    in.Payload.assign(p + HeaderSize, p + size);
    TThreadQueue& q = *rec.Owner;
    std::lock_guard ql(q.M);
    (in.NeedsReply ? q.Sent : q.Posted).push_back(std::move(in));
    q.Queued();
  }

  std::string dir_;
  int epfd_ = -1;
  std::mutex m_;
  std::unordered_map<TPeerId, std::shared_ptr<TWindowRec>> byId_;
  // Lock order: a window's read lock, then a queue's lock; m_ and pm_ are
  // never held while taking another lock.
  std::mutex pm_;
  std::unordered_map<uint32_t, std::weak_ptr<TThreadQueue>> pending_;
  uint32_t seq_ = 0;
};

// Waits until Ready() holds (checked under the queue's lock) or the deadline
// passed, reading the calling thread's own sockets meanwhile. Returns Ready().
template <class TReady>
bool WaitOn(TThreadQueue& q, TReady Ready, std::chrono::steady_clock::time_point Deadline) {
  thread_local std::vector<uint8_t> buf(ReceiveBufferSize);
  THub& hub = THub::Get();
  std::vector<std::shared_ptr<TWindowRec>> owned;
  std::vector<pollfd> fds;
  for (;;) {
    {
      std::lock_guard lock(q.M);
      if (Ready()) return true;
      owned = q.Owned;
    }
    auto now = std::chrono::steady_clock::now();
    if (now >= Deadline) return false;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(Deadline - now).count() + 1;
    int timeout = left > 1000000 ? 1000000 : static_cast<int>(left);
    fds.assign(1, pollfd{q.WakeFd, POLLIN, 0});
    for (const auto& r : owned) fds.push_back(pollfd{r->Fd, POLLIN, 0});
    q.Polling = true;
    int n = poll(fds.data(), fds.size(), timeout);
    if (n > 0) {
      for (size_t i = 1; i < fds.size(); ++i) {
        if (fds[i].revents & POLLIN) {
          std::lock_guard rl(owned[i - 1]->ReadLock);
          hub.ReadAll(*owned[i - 1], buf);
        }
      }
    }
    TThreadQueue::Lower(q.WakeFd);
    q.Polling = false;
    for (const auto& r : owned) {
      std::lock_guard rl(r->ReadLock);
      if (r->Parked) {
        r->Parked = false;
        hub.Rearm(*r);
      }
    }
  }
}

// Sends one datagram from a window to a peer. Returns 0 or the errno.
int SendFrame(const TWindowRec& from, TPeerId target, uint8_t kind, uint32_t seq, uint32_t msg, uint32_t wparam,
              int32_t lparam, int32_t result, const TCopyData* copy) {
  uint8_t h[HeaderSize] = {};
  Put32(h, FrameMagic);
  h[4] = kind;
  h[5] = copy ? FlagCopyData : 0;
  Put32(h + 8, seq);
  Put32(h + 12, msg);
  Put32(h + 16, wparam);
  Put32(h + 20, static_cast<uint32_t>(lparam));
  Put32(h + 24, static_cast<uint32_t>(result));
  uint32_t size = copy ? copy->Size : 0;
  if (size > MaxCopyDataSize) return EMSGSIZE;
  Put32(h + 28, copy ? copy->Data : 0);
  Put32(h + 32, size);
  sockaddr_un a;
  if (!FillAddress(a, PeerPath(THub::Get().Dir(), target))) return ENAMETOOLONG;
  iovec iov[2] = {{h, HeaderSize}, {const_cast<uint8_t*>(copy ? copy->Bytes : nullptr), size}};
  msghdr mh{};
  mh.msg_name = &a;
  mh.msg_namelen = sizeof a;
  mh.msg_iov = iov;
  mh.msg_iovlen = size ? 2 : 1;
  for (;;) {
    if (sendmsg(from.Fd, &mh, MSG_NOSIGNAL) >= 0) return 0;
    if (errno == EINTR) continue;
    int e = errno;
    if (e == ECONNREFUSED) unlink(a.sun_path);  // stale endpoint of a crashed process
    return e;
  }
}

void Dispatch(TIncoming& in) {
  TWinMessage m;
  TCopyData cd;
  m.Window = in.Window;
  m.Msg = in.Msg;
  m.WParam = in.WParam;
  m.LParam = in.LParam;
  m.Sender = in.Sender;
  m.Posted = !in.NeedsReply;
  if (in.HasCopyData) {
    cd.Data = in.CopyField;
    cd.Size = static_cast<uint32_t>(in.Payload.size());
    cd.Bytes = in.Payload.data();
    m.CopyData = &cd;
  }
  std::shared_ptr<TWindowRec> rec = THub::Get().Find(in.Window);
  struct TReplyOnExit {
    TIncoming& In;
    TWinMessage& M;
    std::shared_ptr<TWindowRec>& Rec;
    ~TReplyOnExit() {
      if (In.NeedsReply && Rec) SendFrame(*Rec, In.Sender, KindReply, In.Seq, 0, 0, 0, M.Result, nullptr);
    }
  } reply{in, m, rec};
  if (m.Posted) {
    TMessageHook hook;
    {
      std::lock_guard lock(CurrentQueue()->M);
      hook = CurrentQueue()->Hook;
    }
    if (hook && hook(m)) return;
  }
  if (rec && rec->Proc) rec->Proc(m);
}

// Takes one message of the calling thread's queue: sent ones first, posted
// ones only when allowed. Called with the queue's lock held.
bool TakeOne(TThreadQueue& q, bool sentOnly, TIncoming& out) {
  if (!q.Sent.empty()) {
    out = std::move(q.Sent.front());
    q.Sent.pop_front();
  } else if (!sentOnly && !q.Posted.empty()) {
    out = std::move(q.Posted.front());
    q.Posted.pop_front();
  } else {
    return false;
  }
  return true;
}

}  // namespace

TMessageWindow::TMessageWindow(TWndProc Proc) : rec_(THub::Get().Create(std::move(Proc))) {}

TMessageWindow::~TMessageWindow() { THub::Get().Remove(rec_); }

TPeerId TMessageWindow::Handle() const { return rec_->Id; }

bool TMessageWindow::Send(TPeerId Target, uint32_t Msg, uint32_t WParam, int32_t LParam, const TCopyData* CopyData,
                          TSendMode Mode, uint32_t TimeOutMs, int32_t* Result) {
  THub& hub = THub::Get();
  std::shared_ptr<TThreadQueue> q = CurrentQueue();
  std::vector<TPeerId> targets;
  if (Target == BroadcastPeer) {
    if (DIR* d = opendir(hub.Dir().c_str())) {
      while (dirent* e = readdir(d)) {
        TPeerId id;
        if (ParsePeerName(e->d_name, id)) targets.push_back(id);
      }
      closedir(d);
    }
  } else {
    targets.push_back(Target);
  }
  int32_t result = 0;
  bool allAnswered = true;
  std::vector<uint32_t> seqs;
  std::vector<TPeerId> seqTargets;
  for (TPeerId t : targets) {
    // A window of this thread is called directly, as its queue would never be served.
    std::shared_ptr<TWindowRec> local = hub.Find(t);
    if (local && local->OwnerThread == std::this_thread::get_id()) {
      TWinMessage m;
      TCopyData cd;
      m.Window = t;
      m.Msg = Msg;
      m.WParam = WParam;
      m.LParam = LParam;
      m.Sender = rec_->Id;
      if (CopyData) {
        cd = *CopyData;
        m.CopyData = &cd;
      }
      if (local->Proc) local->Proc(m);
      result = m.Result;
      continue;
    }
    uint32_t seq = hub.AddPending(q);
    if (SendFrame(*rec_, t, KindSend, seq, Msg, WParam, LParam, 0, CopyData) != 0) {
      hub.RemovePending(seq);
      if (Target != BroadcastPeer) allAnswered = false;  // a vanished window does not hold up a broadcast
      continue;
    }
    seqs.push_back(seq);
    seqTargets.push_back(t);
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(TimeOutMs);
  TIncoming in;
  bool haveIncoming = false;
  // Called under the queue's lock: collects answers, or takes a sent message
  // to handle while waiting.
  auto ready = [&] {
    for (size_t i = 0; i < seqs.size();) {
      auto it = q->Replies.find(seqs[i]);
      if (it != q->Replies.end()) {
        result = it->second;
        q->Replies.erase(it);
        seqs.erase(seqs.begin() + static_cast<long>(i));
        seqTargets.erase(seqTargets.begin() + static_cast<long>(i));
      } else {
        ++i;
      }
    }
    if (seqs.empty()) return true;
    haveIncoming = Mode != TSendMode::Block && TakeOne(*q, true, in);
    return haveIncoming;
  };
  while (!seqs.empty()) {
    const auto until = Mode == TSendMode::Infinite ? std::chrono::steady_clock::now() + std::chrono::milliseconds(500)
                                                   : deadline;
    if (WaitOn(*q, ready, until)) {
      if (haveIncoming) {
        haveIncoming = false;
        Dispatch(in);
      }
      continue;
    }
    if (Mode != TSendMode::Infinite) break;
    // Give up on receivers that are gone.
    for (size_t i = 0; i < seqs.size();) {
      if (!EndpointAlive(PeerPath(hub.Dir(), seqTargets[i]))) {
        hub.RemovePending(seqs[i]);
        seqs.erase(seqs.begin() + static_cast<long>(i));
        seqTargets.erase(seqTargets.begin() + static_cast<long>(i));
        allAnswered = false;
      } else {
        ++i;
      }
    }
  }
  {
    std::lock_guard lock(q->M);
    for (uint32_t seq : seqs) {
      q->Replies.erase(seq);  // an answer that raced the time-out
      allAnswered = false;
    }
  }
  for (uint32_t seq : seqs) hub.RemovePending(seq);
  if (Result) *Result = allAnswered ? result : 0;
  return allAnswered;
}

bool TMessageWindow::Post(TPeerId Target, uint32_t Msg, uint32_t WParam, int32_t LParam) {
  if (Target == 0 || Target == BroadcastPeer) return false;
  return SendFrame(*rec_, Target, KindPost, 0, Msg, WParam, LParam, 0, nullptr) == 0;
}

uint32_t RegisterWindowMessage(std::string_view Name) {
  uint32_t h = 2166136261u;  // FNV-1a over the lower-case name
  for (char c : Name) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    h ^= static_cast<uint8_t>(c);
    h *= 16777619u;
  }
  return 0xC000 + (h % 0x4000);
}

bool PumpOneMessage() {
  std::shared_ptr<TThreadQueue> q = CurrentQueue();
  TIncoming in;
  {
    std::lock_guard lock(q->M);
    if (!TakeOne(*q, false, in)) {
      TThreadQueue::Lower(q->PendingFd);  // nothing waits: the descriptor goes quiet
      return false;
    }
  }
  Dispatch(in);
  return true;
}

bool WaitForMessage(std::chrono::nanoseconds Timeout) {
  std::shared_ptr<TThreadQueue> q = CurrentQueue();
  return WaitOn(
      *q, [&] { return !q->Sent.empty() || !q->Posted.empty(); },
      std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(Timeout));
}

int MessageQueueFd() { return CurrentQueue()->PendingFd; }

void SetThreadMessageHook(TMessageHook Hook) {
  std::shared_ptr<TThreadQueue> q = CurrentQueue();
  std::lock_guard lock(q->M);
  q->Hook = std::move(Hook);
}
