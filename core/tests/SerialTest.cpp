#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "core/COMManager.h"
#include "core/Serial.h"
#include "platform/base/Exception.h"
#include "platform/serial/tests/PtyLink.h"
#include "platform/winmsg/WinMessages.h"

namespace {

const auto* const programDir = ::testing::AddGlobalTestEnvironment(new PrivateProgramDir);

constexpr auto Bound = std::chrono::seconds(20);

// Pumps this thread's messages until Done holds or the bound passes.
template <class F>
bool PumpUntil(F Done) {
  auto end = std::chrono::steady_clock::now() + Bound;
  while (!Done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    WaitForMessage(std::chrono::milliseconds(50));
    while (PumpOneMessage()) {
    }
  }
  return true;
}

// Collects what an event handler hands over from the event thread.
struct Inbox {
  std::mutex m;
  std::condition_variable cv;
  std::string text;
  int calls = 0;
  void Add(const std::string& s) {
    std::lock_guard g(m);
    text += s;
    ++calls;
    cv.notify_all();
  }
  bool WaitFor(const std::string& want) {
    std::unique_lock l(m);
    return cv.wait_for(l, Bound, [&] { return text == want; });
  }
};

}  // namespace

TEST(SerialTest, SettersNormaliseTheirValues) {
  TSerial s;
  struct {
    int32_t set, want;
  } rates[] = {{56000, 56195}, {115200, 115200}, {1000000, 921600}, {10, 50},
               {0, 50},         {-3, 50},         {20000000, 50},    {9600, 9600}};
  for (auto r : rates) {
    s.SetBaudrate(r.set);
    EXPECT_EQ(s.Baudrate(), r.want) << r.set;
  }
  s.SetBufSizeRec(1000);
  EXPECT_EQ(s.BufSizeRec(), 4096);
  EXPECT_EQ(s.XOffLimit(), 4096);
  EXPECT_EQ(s.XOnLimit(), 512);
  s.SetXOnLimit(5000);
  EXPECT_EQ(s.XOnLimit(), 4095);
  s.SetBufSizeRec(16384);
  s.SetDataSize(20000);
  EXPECT_EQ(s.DataSize(), 16384);
  s.SetParityBit(mark);
  EXPECT_TRUE(s.ParityCheck());

  // Applying a record sets XOffLimit before XOnLimit, so 8192 / 512 both hold.
  TSerialSettings rec;
  s.GetSettings(rec);
  rec.XOffLimit = 8192;
  rec.XOnLimit = 512;
  s.SetXOffLimit(600);
  s.SetXOnLimit(599);
  s.SetSettings(rec);
  EXPECT_EQ(s.XOffLimit(), 8192);
  EXPECT_EQ(s.XOnLimit(), 512);
  rec.Valid = 0;
  rec.Baudrate = 300;
  s.SetSettings(rec);
  EXPECT_EQ(s.Baudrate(), 9600);

  // The settings text of a component starts from its own values.
  TSerialSettings fromText;
  s.SetSettingsText("RRS1", fromText);
  EXPECT_EQ(fromText.Valid, 0);
  EXPECT_EQ(fromText.Baudrate, 9600);
}

TEST(SerialTest, ScanListsPresentPortsUpTo99) {
  PtyLink com3(3), com12(12), com60(60);
  TCOMManager m;
  ASSERT_GE(m.IndexOfPort(3), 0);
  EXPECT_EQ(m.Ports()[static_cast<size_t>(m.IndexOfPort(3))].Name, "COM3");
  EXPECT_EQ(m.Ports()[static_cast<size_t>(m.IndexOfPort(12))].Name, "COM12");
  EXPECT_FALSE(m.PortExists(60));
  EXPECT_EQ(m.HighestScanned(), 16);

  static int calls;
  calls = 0;
  auto count = [](void*) { ++calls; };
  auto raise = [](void*) { throw Exception("listener failed"); };
  m.AddPortListener(count, nullptr);
  m.AddPortListener(count, nullptr);  // not twice
  m.ScanPorts(16);                    // nothing new: no notification
  EXPECT_EQ(calls, 0);
  m.ScanPorts(150);
  EXPECT_EQ(m.HighestScanned(), 99);
  EXPECT_TRUE(m.PortExists(60));
  EXPECT_EQ(calls, 1);
  // A raising listener ends the notification; those after it are not called.
  m.RemovePortListener(count, nullptr);
  m.AddPortListener(raise, nullptr);
  m.AddPortListener(count, nullptr);
  EXPECT_FALSE(m.Rescan());
  EXPECT_EQ(calls, 1);
}

TEST(SerialTest, ComPortTakesOnlyListedPorts) {
  PtyLink com7(7);
  COMManager().Rescan();
  TSerial s;
  s.SetCOMPort(7);
  EXPECT_EQ(s.COMPort(), 7);
  s.SetCOMPort(5);  // not present
  EXPECT_EQ(s.COMPort(), 7);
  s.SetCOMPort(0);
  EXPECT_EQ(s.COMPort(), 0);
  EXPECT_FALSE(s.Open());
  EXPECT_FALSE(s.Active());
  // The XON / XOFF limits are 16-bit values of the line set-up.
  s.SetCOMPort(7);
  s.SetBufSizeRec(100000);
  s.SetXOffLimit(70000);
  EXPECT_THROW(s.Open(), ERangeError);
  EXPECT_FALSE(s.Active());
  s.SetXOffLimit(60000);
  // 1.5 stop bits cannot be set on this system: the port stays closed, with the reason.
  s.SetStopBits(sb_15);
  EXPECT_FALSE(s.Open());
  EXPECT_NE(s.LastError().find("1.5 stop bits"), std::string::npos);
  s.SetStopBits(sb_2);
  EXPECT_TRUE(s.Open()) << s.LastError();
}

TEST(SerialTest, ReadsWritesAndDispatchesReceivedBytes) {
  PtyLink pty(8);
  COMManager().Rescan();
  TSerial s;
  s.SetCOMPort(8);
  Inbox in;
  s.OnRxChar = [&](TCustomSerial&) { in.Add(s.ReadString()); };
  s.SetActive(true);
  ASSERT_TRUE(s.Active()) << s.LastError();
  EXPECT_EQ(COMManager().Ports()[static_cast<size_t>(COMManager().IndexOfPort(8))].Owner, &s);

  TSerial other;
  other.SetCOMPort(8);
  EXPECT_FALSE(other.Open());  // busy

  pty.Send("hello");
  EXPECT_TRUE(in.WaitFor("hello"));
  EXPECT_EQ(s.WriteString("abc"), 3);
  EXPECT_EQ(pty.Receive(3), "abc");

  s.SetActive(false);
  EXPECT_FALSE(s.Active());
  EXPECT_EQ(COMManager().Ports()[static_cast<size_t>(COMManager().IndexOfPort(8))].Owner, nullptr);
  // Closed: the closed implementations answer.
  EXPECT_EQ(s.WriteString("x"), 0);
  EXPECT_EQ(s.ReadString(), "");
  char buf[4];
  EXPECT_EQ(s.ReadBuffer(buf, 4), 0);
  EXPECT_FALSE(s.Purge(true, true, true, true));
  EXPECT_TRUE(other.Open());
}

TEST(SerialTest, OnDataWaitsForDataSizeBytes) {
  PtyLink pty(9);
  COMManager().Rescan();
  TSerial s;
  s.SetCOMPort(9);
  s.SetDataSize(4);
  Inbox in;
  std::atomic<int> shortCalls{0};
  s.OnData = [&](TCustomSerial&) {
    if (s.GetInQueue() < 4) ++shortCalls;
    in.Add(s.ReadString());
  };
  ASSERT_TRUE(s.Open()) << s.LastError();
  pty.Send("ab");
  pty.Send("cdef");
  EXPECT_TRUE(in.WaitFor("abcdef"));
  EXPECT_EQ(shortCalls, 0);
  // Reads with a time-out return what came.
  s.Close();
  s.SetRecTimeOut(20);
  s.OnData = nullptr;
  ASSERT_TRUE(s.Open());
  pty.Send("xy");
  char buf[8];
  EXPECT_EQ(s.ReadBuffer(buf, 8), 2);
}

TEST(SerialTest, CloseAndDestructionStopTheEventThread) {
  PtyLink pty(10);
  COMManager().Rescan();
  Inbox in;
  {
    TSerial s;
    s.SetCOMPort(10);
    s.OnRxChar = [&](TCustomSerial& sender) {
      in.Add(static_cast<TSerial&>(sender).ReadString());
      sender.COMPort();  // touches the component from the event thread
    };
    ASSERT_TRUE(s.Open());
    pty.Send("1");
    EXPECT_TRUE(in.WaitFor("1"));
  }  // destroyed while its thread waits
  {
    // A handler that closes its own component.
    TSerial s;
    s.SetCOMPort(10);
    s.OnRxChar = [&](TCustomSerial& sender) {
      static_cast<TSerial&>(sender).Close();
      in.Add("closed");
    };
    ASSERT_TRUE(s.Open());
    pty.Send("2");
    EXPECT_TRUE(in.WaitFor("1closed"));
    EXPECT_FALSE(s.Active());
    ASSERT_TRUE(s.Open());  // the old thread is joined on reopening
    s.Close();
  }
  {
    // A handler that closes and tries to reopen its own component: refused
    // (a second event thread must not replace the running one). A line of
    // its own: the bytes left on the other one would fire the handler again.
    PtyLink line(11);
    COMManager().Rescan();
    Inbox mine;
    TSerial s;
    s.SetCOMPort(11);
    s.OnRxChar = [&](TCustomSerial& sender) {
      auto& self = static_cast<TSerial&>(sender);
      self.Close();
      mine.Add(self.Open() ? "reopened" : "refused");
    };
    ASSERT_TRUE(s.Open());
    line.Send("3");
    EXPECT_TRUE(mine.WaitFor("refused"));
    EXPECT_FALSE(s.Active());
    EXPECT_FALSE(s.LastError().empty());
    ASSERT_TRUE(s.Open()) << s.LastError();  // from outside the handler
    s.Close();
  }
}

// Bytes that wait when the port opens make a handler run at once: it finds
// the component open (reads get the bytes, a close in the handler closes).
TEST(SerialTest, BytesWaitingAtOpenReachTheHandler) {
  PtyLink pty(12);
  COMManager().Rescan();
  for (int round = 0; round < 20; ++round) {
    TSerial s;
    s.SetCOMPort(12);
    Inbox in;
    s.OnRxChar = [&](TCustomSerial& sender) {
      auto& self = static_cast<TSerial&>(sender);
      in.Add(self.ReadString());
      self.Close();
    };
    pty.Send("early");
    ASSERT_TRUE(s.Open()) << s.LastError();
    ASSERT_TRUE(in.WaitFor("early")) << "round " << round << ": " << in.text;
    ASSERT_TRUE(PumpUntil([&] { return !s.Active(); })) << "round " << round;
  }
}

TEST(SerialTest, FollowsPortsComingAndGoing) {
  TCOMManager& m = COMManager();
  ASSERT_TRUE(m.Following());
  int arrivals = 0, removals = 0;
  m.OnPortArrival = [&](TCOMManager&) { ++arrivals; };
  m.OnPortRemoval = [&](TCOMManager&) { ++removals; };
  TSerial s;
  bool removed = false;
  s.OnCOMRemoved = [&](TCustomSerial&) { removed = true; };
  {
    PtyLink pty(14);
    ASSERT_TRUE(PumpUntil([&] { return m.PortExists(14); }));
    EXPECT_GE(arrivals + removals, 1);
    s.SetCOMPort(14);
    ASSERT_TRUE(s.Open());
    pty.Unlink();
    ASSERT_TRUE(PumpUntil([&] { return !m.PortExists(14); }));
  }
  // Which event reports a change depends on the message that found it; both
  // changes were reported.
  EXPECT_GE(arrivals + removals, 2);
  EXPECT_TRUE(removed);
  EXPECT_FALSE(s.Active());
  EXPECT_EQ(s.ReadString(), "");
  m.OnPortArrival = nullptr;
  m.OnPortRemoval = nullptr;
}

TEST(SerialTest, SynchronousHandlersRunInTheOpeningThread) {
  PtyLink pty(15);
  COMManager().Rescan();
  TSerial s;
  s.SetCOMPort(15);
  s.SyncEventHandling = true;
  std::string got;
  bool otherThread = false;
  const auto self = std::this_thread::get_id();
  s.OnRxChar = [&](TCustomSerial&) {
    otherThread = otherThread || std::this_thread::get_id() != self;
    got += s.ReadString();
    if (got == "stop") s.Close();  // closing from the handler in this thread
  };
  ASSERT_TRUE(s.Open());
  pty.Send("stop");
  ASSERT_TRUE(PumpUntil([&] { return got == "stop"; }));
  EXPECT_FALSE(otherThread);
  EXPECT_FALSE(s.Active());
  ASSERT_TRUE(s.Open());
  pty.Send("x");
  ASSERT_TRUE(PumpUntil([&] { return got == "stopx"; }));
}
