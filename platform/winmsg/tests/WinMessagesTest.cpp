/*
 * Exercises the window-message layer across threads of one process: registered numbers,
 * synchronous sends with copy data, nested sends answered while the sender waits, mutual sends,
 * time-outs, posted messages through the thread hook, broadcasts past a stale endpoint, the queue
 * descriptor, and the Block and Infinite modes. Receivers run either in a TPumpThread, which owns
 * a window on its own thread and pumps it, or on the test thread itself, whose messages are
 * handled only while it sends, waits or pumps.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <barrier>
#include <cstring>
#include <filesystem>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include "platform/runtime/RuntimeDir.h"
#include "platform/winmsg/WinMessages.h"
#include "tools/testsupport/PrivateRuntimeDir.h"

namespace {

// A thread that owns one window and pumps its queue until stopped.
class TPumpThread {
public:
  // The window is created on the pump thread so its procedure runs there; the constructor blocks
  // on the future until the handle is known, which also keeps the local promise alive while the
  // thread uses it.
  explicit TPumpThread(TWndProc proc) {
    std::promise<TPeerId> ready;
    auto f = ready.get_future();
    thread_ = std::thread([this, proc, &ready] {
      TMessageWindow w(proc);
      ready.set_value(w.Handle());
      window_ = &w;
      while (!stop_) {
        // Waking at least every 50 ms lets the loop see stop_ when no message arrives; the inner
        // loop drains everything pending before waiting again.
        WaitForMessage(std::chrono::milliseconds(50));
        while (PumpOneMessage()) {
        }
      }
      window_ = nullptr;
    });
    handle_ = f.get();
  }
  ~TPumpThread() {
    stop_ = true;
    thread_.join();
  }
  TPeerId Handle() const { return handle_; }
  // Meant for use from the window procedure, which runs on the pump thread while window_ is set.
  TMessageWindow& Window() { return *window_; }

private:
  std::thread thread_;
  std::atomic<bool> stop_{false};
  TPeerId handle_ = 0;
  TMessageWindow* window_ = nullptr;
};

constexpr uint32_t Timeout = 5000;  // upper bound only; answers come at once

}  // namespace

TEST(WinMessagesTest, RegisteredNumbersAreStableAndCaseInsensitive) {
  // Differently cased names must map to one number, and a different name must not collide with it.
  uint32_t a = RegisterWindowMessage("AIPCConnectRequest");
  EXPECT_EQ(a, RegisterWindowMessage("aipcconnectrequest"));
  EXPECT_GE(a, 0xC000u);
  EXPECT_LE(a, 0xFFFFu);
  EXPECT_NE(a, RegisterWindowMessage("AIPCConnectResponse"));
}

TEST(WinMessagesTest, SendReturnsTheReceiversResultAndCopyData) {
  std::vector<uint8_t> seen;
  TPeerId seenSender = 0;
  uint32_t seenField = 0;
  TPumpThread peer([&](TWinMessage& m) {
    if (m.Msg == WM_COPYDATA && m.CopyData) {
      seen.assign(m.CopyData->Bytes, m.CopyData->Bytes + m.CopyData->Size);
      seenField = m.CopyData->Data;
      seenSender = m.Sender;
    }
    m.Result = static_cast<int32_t>(m.WParam) * 2;
  });
  TMessageWindow me([](TWinMessage&) {});
  EXPECT_GT(me.Handle(), 0u);
  EXPECT_LE(me.Handle(), 0x7FFFFFFFu);
  int32_t result = 0;
  // 40000 bytes stays under MaxCopyDataSize; the pattern i*7 wraps modulo 256 (i=40 gives 24), so
  // reordered or truncated bytes show up in the comparison.
  std::vector<uint8_t> data(40000);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7);
  TCopyData cd{me.Handle(), static_cast<uint32_t>(data.size()), data.data()};
  // The peer doubles WParam 21 to 42; the Data field carries the sender's handle so it can be
  // compared with the Sender the transport reports.
  ASSERT_TRUE(me.Send(peer.Handle(), WM_COPYDATA, 21, 0, &cd, TSendMode::Normal, Timeout, &result));
  EXPECT_EQ(result, 42);
  EXPECT_EQ(seen, data);
  EXPECT_EQ(seenField, me.Handle());
  EXPECT_EQ(seenSender, me.Handle());
}

TEST(WinMessagesTest, AnswerSentBackDuringTheSendIsHandled) {
  // The peer answers a request by sending to the requester first, as a
  // login answer arrives while the login is still being sent.
  TMessageWindow me([](TWinMessage& m) { m.Result = 1000 + m.LParam; });
  std::atomic<TPeerId> meId = me.Handle();
  TPumpThread* peerPtr = nullptr;
  // peerPtr is filled in after construction; the procedure only runs once me.Send starts, so it is
  // set by then.
  TPumpThread peer([&](TWinMessage& m) {
    int32_t nested = 0;
    peerPtr->Window().Send(meId, WM_USER + 1, 0, 5, nullptr, TSendMode::Normal, Timeout, &nested);
    m.Result = nested + 1;
  });
  peerPtr = &peer;
  int32_t result = 0;
  // Normal mode lets this thread run me's procedure for the nested send while it waits: that
  // answers 1000 + 5, and the peer adds 1, giving 1006.
  ASSERT_TRUE(me.Send(peer.Handle(), WM_USER, 0, 0, nullptr, TSendMode::Normal, Timeout, &result));
  EXPECT_EQ(result, 1006);
}

TEST(WinMessagesTest, TwoThreadsSendingToEachOtherDoNotDeadlock) {
  std::barrier sync(2);
  std::atomic<int> finished = 0;
  std::promise<TPeerId> aId, bId;
  auto aFut = aId.get_future().share(), bFut = bId.get_future().share();
  auto run = [&](std::promise<TPeerId>& mine, std::shared_future<TPeerId> other, int32_t tag) {
    TMessageWindow w([tag](TWinMessage& m) { m.Result = tag + static_cast<int32_t>(m.WParam); });
    mine.set_value(w.Handle());
    TPeerId target = other.get();
    // Both threads start sending together, so each is waiting in its own Send while the other's
    // requests arrive.
    sync.arrive_and_wait();
    int sum = 0;
    for (uint32_t i = 0; i < 200; ++i) {
      int32_t r = 0;
      if (w.Send(target, WM_USER, i, 0, nullptr, TSendMode::Normal, Timeout, &r)) sum += r;
    }
    ++finished;
    // A thread done sending keeps pumping, since the other may still have requests outstanding
    // that would otherwise time out and lower its sum.
    while (finished < 2) {  // keep serving until the other side is done too
      WaitForMessage(std::chrono::milliseconds(10));
      while (PumpOneMessage()) {
      }
    }
    return sum;
  };
  auto a = std::async(std::launch::async, run, std::ref(aId), bFut, 100000);
  auto b = std::async(std::launch::async, run, std::ref(bId), aFut, 200000);
  // Each side got the other's 200 answers: tag x 200 + (0 + ... + 199).
  EXPECT_EQ(a.get(), 200000 * 200 + 19900);
  EXPECT_EQ(b.get(), 100000 * 200 + 19900);
}

TEST(WinMessagesTest, SendTimesOutWhenTheReceiverDoesNotPump) {
  std::promise<TPeerId> id;
  std::promise<void> done;
  std::thread idle([&] {
    TMessageWindow w([](TWinMessage& m) { m.Result = 1; });
    id.set_value(w.Handle());
    done.get_future().wait();  // never pumps while the test sends
  });
  TMessageWindow me([](TWinMessage&) {});
  int32_t result = 7;
  // The idle thread never pumps, so the 30 ms time-out expires; the test also requires Send to
  // reset *Result from 7 to 0 on failure.
  EXPECT_FALSE(me.Send(id.get_future().get(), WM_USER, 0, 0, nullptr, TSendMode::Normal, 30, &result));
  EXPECT_EQ(result, 0);
  done.set_value();
  idle.join();
  // A window that does not exist fails at once.
  EXPECT_FALSE(me.Send(0x12345, WM_USER, 0, 0, nullptr, TSendMode::Infinite, 0, &result));
}

TEST(WinMessagesTest, PostedMessagesReachTheHookInOrder) {
  std::vector<std::pair<uint32_t, int32_t>> got;
  std::atomic<int> windowSaw = 0;
  TMessageWindow target([&](TWinMessage& m) {
    if (m.Posted) ++windowSaw;
  });
  SetThreadMessageHook([&](TWinMessage& m) {
    got.emplace_back(m.Msg, m.LParam);
    return m.Msg == 0x6800;  // handled: the window does not see it
  });
  std::thread poster([&] {
    TMessageWindow w([](TWinMessage&) {});
    // The poster is joined before pumping, so all 51 posts are queued first; their order from one
    // sender must be kept.
    for (int i = 0; i < 50; ++i) EXPECT_TRUE(w.Post(target.Handle(), 0x6800, 5, i));
    EXPECT_TRUE(w.Post(target.Handle(), 0x6900, 5, 99));
  });
  poster.join();
  // Each pump dispatches at most one message and the hook sees every posted one, so 51 hook calls
  // mean all posts are through.
  while (got.size() < 51) {
    ASSERT_TRUE(WaitForMessage(std::chrono::seconds(5))) << got.size();
    PumpOneMessage();
  }
  SetThreadMessageHook(nullptr);
  for (int i = 0; i < 50; ++i) EXPECT_EQ(got[static_cast<size_t>(i)].second, i);
  EXPECT_EQ(got[50].first, 0x6900u);
  EXPECT_EQ(windowSaw, 1);
}

TEST(WinMessagesTest, BroadcastReachesEveryWindowAndSkipsStaleEndpoints) {
  std::atomic<int> calls = 0;
  TPumpThread p1([&](TWinMessage& m) { calls += m.WParam == 77; });
  TPumpThread p2([&](TWinMessage& m) { calls += m.WParam == 77; });
  bool ownSaw = false;
  TMessageWindow me([&](TWinMessage& m) { ownSaw = m.WParam == 77; });
  // An endpoint file whose process is gone, as a crash leaves it.
  std::string stale = RuntimeDir() + "/w-00000abc";
  {
    // Binding and closing leaves a socket file with no receiver; the broadcast must still succeed
    // and remove it.
    int s = socket(AF_UNIX, SOCK_DGRAM, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::strcpy(a.sun_path, stale.c_str());
    ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    close(s);
  }
  int32_t result;
  // The sender's own window is part of the broadcast; Normal mode lets it answer itself while
  // waiting.
  EXPECT_TRUE(me.Send(BroadcastPeer, WM_USER, 77, 0, nullptr, TSendMode::Normal, Timeout, &result));
  EXPECT_EQ(calls, 2);
  EXPECT_TRUE(ownSaw);
  EXPECT_FALSE(std::filesystem::exists(stale));
}

TEST(WinMessagesTest, QueueDescriptorIsReadableWhileMessagesWait) {
  TMessageWindow target([](TWinMessage&) {});
  int fd = MessageQueueFd();
  ASSERT_GE(fd, 0);
  std::thread poster([&] {
    TMessageWindow w([](TWinMessage&) {});
    w.Post(target.Handle(), WM_USER, 0, 0);
  });
  poster.join();
  ASSERT_TRUE(WaitForMessage(std::chrono::seconds(5)));
  uint64_t v = 0;
  // The descriptor is read like an eventfd counter; draining it must not lose the queued message,
  // which PumpOneMessage still delivers exactly once.
  EXPECT_EQ(read(fd, &v, sizeof v), static_cast<ssize_t>(sizeof v));
  EXPECT_TRUE(PumpOneMessage());
  EXPECT_FALSE(PumpOneMessage());
}

TEST(WinMessagesTest, BlockingSendHandlesNothingMeanwhile) {
  TMessageWindow me([](TWinMessage& m) { m.Result = 5; });
  const TPeerId meId = me.Handle();
  TPumpThread* peerPtr = nullptr;
  TPumpThread peer([&](TWinMessage& m) {
    int32_t nested = -1;
    // The blocked sender does not answer this one: it fails after its time-out.
    m.Result = peerPtr->Window().Send(meId, WM_USER, 0, 0, nullptr, TSendMode::Normal, 30, &nested) ? 1 : 2;
  });
  peerPtr = &peer;
  int32_t result = 0;
  // In Block mode the peer's nested send to me goes unhandled, times out after 30 ms, and the peer
  // answers 2; the Normal send afterwards handles it and gets 1.
  ASSERT_TRUE(me.Send(peer.Handle(), WM_USER, 0, 0, nullptr, TSendMode::Block, Timeout, &result));
  EXPECT_EQ(result, 2);
  ASSERT_TRUE(me.Send(peer.Handle(), WM_USER, 0, 0, nullptr, TSendMode::Normal, Timeout, &result));
  EXPECT_EQ(result, 1);
}

TEST(WinMessagesTest, EndlessSendEndsWhenTheReceiverGoes) {
  std::promise<TPeerId> id;
  std::promise<void> go;
  std::thread idle([&] {
    auto w = std::make_unique<TMessageWindow>([](TWinMessage&) {});
    id.set_value(w->Handle());
    go.get_future().wait();
    w.reset();  // gone without ever answering
  });
  TMessageWindow me([](TWinMessage&) {});
  const TPeerId target = id.get_future().get();
  // Releasing the idle thread from another thread lets it destroy its window while Send waits with
  // no time-out; Send must then return false and zero the result.
  std::thread killer([&] { go.set_value(); });
  int32_t result = 7;
  EXPECT_FALSE(me.Send(target, WM_USER, 0, 0, nullptr, TSendMode::Infinite, 0, &result));
  EXPECT_EQ(result, 0);
  killer.join();
  idle.join();
}
