/*
 * Tests the AIPC server and client end to end. One test runs AcquisitionPeer in a second process
 * through TPeerProcess; the peer reports letters back ('L' after login, 'S' after shut-down) while
 * the server pumps messages with PumpUntil. The other tests keep server and clients in one thread,
 * where each send is a direct call, and check login return codes, refusals, session and sender
 * filtering, and the size and header of a copy-data buffer. SetUpServer and SetUpClient give both
 * sides the same session name.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "core/AIPCClient.h"
#include "core/AIPCServer.h"
#include "core/ChannelImage.h"
#include "core/CommandRecord.h"
#include "core/LumenoCmdCrypt.h"
#include "core/tests/TestProcess.h"

namespace {


void SetUpServer(TAIPCServer& s) {
  s.TimeOut = 2000;
  s.SessionName = "QOM";
}

// The default name is the one the two-process test expects to find in the server's login list.
void SetUpClient(TAIPCClient& c, const char* name = "Lumeno2009") {
  c.TimeOut = 1000;
  c.SessionName = "QOM";
  c.Kind = "DAQ";
  c.ClientName = name;
}

// The acquisition side of the exchange, run in the peer process: logs in,
// answers every gauge command image with a status image from a transmit
// thread, echoes large buffers, posts online values on request and ends when
// the server shuts down.
int AcquisitionPeer(int report) {
  TAIPCClient client;
  SetUpClient(client);
  // Login is tried on each path: when the server starts, when it becomes available, and right
  // after connecting if it is already running.
  client.OnServerStartUp = [](TAIPCClient& c) { c.LogIn(c.Password, 0); };
  client.OnServerAvailable = [](TAIPCClient& c) { c.LogIn(c.Password, 0); };
  client.OnLogInAccepted = [&](TAIPCClient&) { Report(report, 'L'); };
  bool shutDown = false;
  client.OnServerShutDown = [&](TAIPCClient&) { shutDown = true; };

  std::mutex m;
  std::condition_variable cv;
  // Each entry starts with a tag: 1 for a 32-byte status image, 2 for the twin client's one-byte
  // login result.
  std::deque<std::vector<uint8_t>> outbox;  // (data type, data) for the transmit thread
  bool stop = false;
  client.OnIPCBuffer = [&](TAIPCBase& self, TPeerId, PAIPCBuffer b) {
    if (b->Service.View() != "1000") return;
    // A command image becomes the status image the server checks: P2 = P1 + 1 and F1 = P1 × 0.5.
    // For example, P1 4 gives P2 5 and F1 2.0.
    if (b->DataType.View() == "1013" && b->Length == 32) {
      TTransmitImage image;
      DecodeTransmitImage(b->Data.data(), image);
      for (TChannelImage& c : image) {
        c.P2 = static_cast<int16_t>(c.P1 + 1);
        c.F1 = static_cast<float>(c.P1) * 0.5f;
      }
      std::vector<uint8_t> out(1 + 32);
      out[0] = 1;
      EncodeTransmitImage(image, out.data() + 1);
      // Queued rather than sent here, so the handler returns before the transmit thread sends the
      // reply.
      std::lock_guard lock(m);
      outbox.push_back(std::move(out));
      cv.notify_one();
    } else if (b->DataType.View() == "9999") {
      // Answered from here, inside the handler: a send during a send.
      self.SendData(client.ServerWindow(), b->Data.data(), b->Length, "1002", "9999");
    } else if (b->DataType.View() == "1020") {
      // Twenty posts built for channel 0, then one for channel 1 with -7; the server waits for
      // exactly 21.
      int32_t w;
      for (int i = 0; i < 20; ++i) {
        MakeMessageWord(w, Cmd_OnlineValues, 0, 0, 0);
        client.PostMessageTo(client.ServerWindow(), static_cast<uint32_t>(w), static_cast<uint32_t>(1000 + i), 500);
      }
      MakeMessageWord(w, Cmd_OnlineValues, 1, 0, 0);
      client.PostMessageTo(client.ServerWindow(), static_cast<uint32_t>(w), static_cast<uint32_t>(-7), 250);
    } else if (b->DataType.View() == "1031") {
      // A second client under the same name is refused.
      TAIPCClient twin;
      // The twin logs in with the same name while the first client is logged in; the server
      // expects the result 1.
      SetUpClient(twin);
      twin.SetActive(true);
      uint8_t r = twin.LogIn(twin.Password, 0);
      std::vector<uint8_t> out = {2, r};
      std::lock_guard lock(m);
      outbox.push_back(std::move(out));
      cv.notify_one();
    }
  };
  std::thread transmit([&] {
    std::unique_lock lock(m);
    for (;;) {
      // A set stop ends the thread even if entries are still in the outbox.
      cv.wait(lock, [&] { return stop || !outbox.empty(); });
      if (stop) return;
      std::vector<uint8_t> out = std::move(outbox.front());
      outbox.pop_front();
      // The lock is released during the send, so the handler can keep queueing meanwhile.
      lock.unlock();
      // The tag chooses the data type of the reply and its length, 32 or 1.
      if (out[0] == 1)
        client.SendData(client.ServerWindow(), out.data() + 1, 32, "1002", "1013");
      else
        client.SendData(client.ServerWindow(), out.data() + 1, 1, "1002", "1031");
      lock.lock();
    }
  });
  client.SetActive(true);
  client.Connect(0);
  if (client.Connected()) client.LogIn(client.Password, 0);
  // Pumps until the server's shut-down notice; false means it never came and gives exit code 3.
  bool ok = PumpUntil([&] { return shutDown; });
  {
    std::lock_guard lock(m);
    stop = true;
    cv.notify_one();
  }
  transmit.join();
  if (!ok) return 3;
  Report(report, 'S');
  // Exit code 0 only when the shut-down left the client logged out; otherwise 4.
  return client.LoggedIn() ? 4 : 0;
}

}  // namespace

TEST(AIPCTest, TwoProcessesLogInExchangeAndShutDown) {
  TPeerProcess peer(AcquisitionPeer);

  TAIPCServer server;
  SetUpServer(server);
  std::vector<TAIPCClientItem> logins;
  // Records and accepts each login; the single entry later supplies the peer's handle.
  server.OnClientLogIn = [&](TAIPCServer&, TAIPCClientItem& c, bool& accept) {
    logins.push_back(c);
    accept = true;
  };
  std::vector<TTransmitImage> statuses;
  std::vector<uint8_t> echo;
  int twinResult = -1;
  server.OnIPCBuffer = [&](TAIPCBase&, TPeerId, PAIPCBuffer b) {
    if (b->Service.View() != "1002") return;
    if (b->DataType.View() == "1013" && b->Length == 32) {
      TTransmitImage image;
      DecodeTransmitImage(b->Data.data(), image);
      statuses.push_back(image);
    } else if (b->DataType.View() == "9999") {
      echo.assign(b->Data.data(), b->Data.data() + b->Length);
    } else if (b->DataType.View() == "1031") {
      twinResult = b->Data[0];
    }
  };
  std::vector<std::pair<uint32_t, TWinMessage>> online;
  // Takes posted messages numbered 1024 to 0x7FFF out of normal dispatch and stores them;
  // returning true marks each one handled.
  SetThreadMessageHook([&](TWinMessage& m) {
    if (m.Msg < 1024 || m.Msg > 0x7FFF) return false;
    online.emplace_back(m.Msg, m);
    return true;
  });
  int timeOuts = 0;
  server.OnSendTimeOut = [&](TAIPCBase&) { ++timeOuts; };
  server.SetActive(true);

  // Waits for the login first, so the peer's 'L' report has already been written.
  ASSERT_TRUE(PumpUntil([&] { return server.ClientCount() == 1; }));
  ASSERT_EQ(peer.ReadReport(), 'L');
  ASSERT_EQ(logins.size(), 1u);
  EXPECT_EQ(logins[0].Name, "Lumeno2009");
  EXPECT_EQ(logins[0].Kind, "DAQ");
  EXPECT_EQ(logins[0].Password, "KWZ");
  const TPeerId daq = logins[0].Handle;
  EXPECT_EQ(server.ClientName(daq), "Lumeno2009");

  // Gauge command images one way, status images the other.
  for (int16_t i = 0; i < 100; ++i) {
    // Channel 0 carries i and channel 1 carries -i in P1, so each returned status can be matched
    // to its command.
    TTransmitImage cmd{};
    cmd[0] = {Cmd_StartScan, 0, 1, 0, i, 0, 0.0f};
    cmd[1] = {Cmd_Zeroing, 1, 2, 3, static_cast<int16_t>(-i), 0, 0.0f};
    uint8_t bytes[32];
    EncodeTransmitImage(cmd, bytes);
    server.SendData(daq, bytes, 32, "1000", "1013");
    EXPECT_EQ(server.LastResult(), 0);
  }
  // Replies come through the peer's transmit thread, so the test pumps until all 100 arrive.
  ASSERT_TRUE(PumpUntil([&] { return statuses.size() == 100; }));
  for (int16_t i = 0; i < 100; ++i) {
    const TTransmitImage& s = statuses[static_cast<size_t>(i)];
    EXPECT_EQ(s[0].Command, Cmd_StartScan);
    EXPECT_EQ(s[0].P1, i);
    EXPECT_EQ(s[0].P2, i + 1);
    EXPECT_EQ(s[0].F1, static_cast<float>(i) * 0.5f);
    EXPECT_EQ(s[1].Command, Cmd_Zeroing);
    EXPECT_EQ(s[1].Extra, 3);
    EXPECT_EQ(s[1].P1, -i);
  }

  // The largest buffer, answered by the peer from inside its handler.
  std::vector<uint8_t> big(32768);
  // The pattern i * 31 + 7 makes a shifted or dropped byte show in the comparison.
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<uint8_t>(i * 31 + 7);
  server.SendData(daq, big.data(), 32768, "1000", "9999");
  // Checked without pumping: the peer's echo is dispatched before SendData returns.
  EXPECT_EQ(echo, big);
  // One byte over the largest buffer raises ERangeError.
  EXPECT_THROW(server.SendData(daq, big.data(), 32769, "1000", "9999"), ERangeError);

  // Posted online values.
  server.SendData(daq, nullptr, 0, "1000", "1020");
  ASSERT_TRUE(PumpUntil([&] { return online.size() == 21; }));
  for (int i = 0; i < 20; ++i) {
    // All twenty carry the same message number, since they share one command word; their values
    // travel in WParam and LParam.
    EXPECT_EQ(online[static_cast<size_t>(i)].first, 0x6800u);
    EXPECT_EQ(online[static_cast<size_t>(i)].second.WParam, static_cast<uint32_t>(1000 + i));
    EXPECT_EQ(online[static_cast<size_t>(i)].second.LParam, 500);
  }
  uint8_t cmd, ch, sec, ext;
  // The last number is split back into its parts to show channel 1, and the -7 survives the
  // unsigned WParam.
  SplitCommandWord(static_cast<int16_t>(online[20].first), cmd, ch, sec, ext);
  EXPECT_EQ(cmd, Cmd_OnlineValues);
  EXPECT_EQ(ch, 1);
  EXPECT_EQ(static_cast<int32_t>(online[20].second.WParam), -7);
  // Removed here, so later messages are dispatched normally.
  SetThreadMessageHook(nullptr);

  // A second login under the same name is refused.
  server.SendData(daq, nullptr, 0, "1000", "1031");
  ASSERT_TRUE(PumpUntil([&] { return twinResult >= 0; }));
  // 1 is the refusal code, and the server still has only the one client.
  EXPECT_EQ(twinResult, 1);
  EXPECT_EQ(server.ClientCount(), 1);
  EXPECT_EQ(timeOuts, 0);

  // The shut-down reaches the client, which then ends.
  server.SetActive(false);
  // Clients are dropped as soon as the server goes inactive; the peer then sees the shut-down,
  // reports 'S' and exits with 0.
  EXPECT_EQ(server.ClientCount(), 0);
  EXPECT_EQ(peer.ReadReport(), 'S');
  EXPECT_EQ(peer.Join(), 0);
}

TEST(AIPCTest, LogInRulesAndRefusedRequests) {
  // Server and clients in one thread: every send is a direct call.
  TAIPCServer server;
  SetUpServer(server);
  server.SetActive(true);
  TAIPCClient a, b, c;
  SetUpClient(a, "one");
  SetUpClient(b, "one");
  SetUpClient(c, "two");

  EXPECT_EQ(a.LogIn(a.Password, 0), 3);  // not active
  a.SetActive(true);
  b.SetActive(true);
  c.SetActive(true);
  // Return codes seen in this test: 0 accepted, 5 already logged in, and 1 for each refusal
  // (duplicate name, wrong password or the handler's veto).
  EXPECT_EQ(a.LogIn(a.Password, 0), 0);
  EXPECT_TRUE(a.LoggedIn());
  EXPECT_EQ(a.ServerWindow(), server.Handle());
  EXPECT_EQ(a.LogIn(a.Password, 0), 5);   // already logged in
  EXPECT_EQ(b.LogIn(b.Password, 0), 1);   // duplicate name
  EXPECT_EQ(c.LogIn("wrong", 0), 1);      // wrong password
  // With duplicates allowed, the same name is accepted, which makes two clients.
  server.AllowDuplicateNames = true;
  EXPECT_EQ(b.LogIn(b.Password, 0), 0);
  EXPECT_EQ(server.ClientCount(), 2);

  // A refusal of the server's handler.
  server.OnClientLogIn = [](TAIPCServer&, TAIPCClientItem& item, bool& accept) { accept = item.Kind != "DAQ"; };
  // c has kind "DAQ" from SetUpClient, so the handler refuses it.
  EXPECT_EQ(c.LogIn(c.Password, 0), 1);

  // Data from a window that is not logged in is refused, not dispatched.
  int dispatched = 0, refused = 0;
  server.OnIPCBuffer = [&](TAIPCBase&, TPeerId, PAIPCBuffer) { ++dispatched; };
  c.OnRequestRefused = [&](TAIPCBase&) { ++refused; };
  // c never logged in, so its data is refused and reported to c's OnRequestRefused; a's identical
  // data is dispatched.
  c.SendData(server.Handle(), "x", 1, "1002", "1013");
  EXPECT_EQ(dispatched, 0);
  EXPECT_EQ(refused, 1);
  a.SendData(server.Handle(), "x", 1, "1002", "1013");
  EXPECT_EQ(dispatched, 1);

  // Log-out of a logged-in client, then of one that is not.
  std::string gone;
  server.OnClientLogOut = [&](TAIPCServer&, const TAIPCClientItem& item) { gone = item.Name; };
  a.LogOut();
  EXPECT_EQ(gone, "one");
  EXPECT_EQ(server.ClientCount(), 1);
  // A log-out from a client that is not logged in is refused too, which raises the count to 2.
  c.PostControl(server.Handle(), c.MessageNumber(TAIPCBase::amLogOut));
  EXPECT_EQ(refused, 2);
}

TEST(AIPCTest, LoginWithTwoLinesHasNoKind) {
  TAIPCServer server;
  SetUpServer(server);
  server.SetActive(true);
  TAIPCClient probe;
  SetUpClient(probe, "probe");
  probe.SetActive(true);
  ASSERT_TRUE(probe.Connect(0));
  int refusals = 0;
  probe.OnLogInRefused = [&](TAIPCClient&) { ++refusals; };
  TAIPCBuffer login;
  login.Service = "*AIPCLogIn";
  login.DataType = "*Strings";
  // Only two lines, a name and a password, with no kind; the server still accepts the login and
  // leaves Kind empty.
  const std::string text = "cnc\r\nKWZ";
  login.Length = static_cast<int32_t>(text.size());
  std::memcpy(login.Data.data(), text.data(), text.size());
  // Sent as a raw buffer instead of through LogIn, so the server parses these lines itself.
  probe.SendBuffer(server.Handle(), login);
  ASSERT_EQ(server.ClientCount(), 1);
  EXPECT_EQ(server.Client(0).Name, "cnc");
  EXPECT_EQ(server.Client(0).Kind, "");
  // A login with an empty name is refused.
  TAIPCClient other;
  SetUpClient(other, "");
  other.SetActive(true);
  other.OnLogInRefused = [&](TAIPCClient&) { ++refusals; };
  EXPECT_EQ(other.LogIn(other.Password, 0), 1);
  // Only the empty-name login was refused; probe's two-line login was not.
  EXPECT_EQ(refusals, 1);
}

TEST(AIPCTest, ForeignSessionsAndForgedSendersAreIgnored) {
  TAIPCServer server;
  SetUpServer(server);
  server.SetActive(true);
  std::vector<uint32_t> shorts;
  server.OnShortMessage = [&](TAIPCBase&, uint32_t msg) { shorts.push_back(msg); };
  TMessageWindow raw([](TWinMessage&) {});
  int32_t r;
  // Each raw send passes the session number, then the claimed sender window. Only the first send,
  // with the matching session and its true sender, reaches OnShortMessage.
  const uint32_t probe = WM_USER + 5;
  // Right session, own window as sender: handled.
  raw.Send(server.Handle(), probe, server.SessionMessage(), static_cast<int32_t>(raw.Handle()), nullptr,
           TSendMode::Normal, 5000, &r);
  // Another session number.
  raw.Send(server.Handle(), probe, RegisterWindowMessage("other"), static_cast<int32_t>(raw.Handle()), nullptr,
           TSendMode::Normal, 5000, &r);
  // A sender that is not the window the message came from.
  raw.Send(server.Handle(), probe, server.SessionMessage(), 12345, nullptr, TSendMode::Normal, 5000, &r);
  // The server's own window named as the sender.
  raw.Send(server.Handle(), probe, server.SessionMessage(), static_cast<int32_t>(server.Handle()), nullptr,
           TSendMode::Normal, 5000, &r);
  ASSERT_EQ(shorts.size(), 1u);
  EXPECT_EQ(shorts[0], probe);

  // A copy-data buffer whose length does not match the bytes is refused.
  int buffers = 0;
  server.OnIPCBuffer = [&](TAIPCBase&, TPeerId, PAIPCBuffer) { ++buffers; };
  TAIPCClient c;
  SetUpClient(c);
  c.SetActive(true);
  ASSERT_EQ(c.LogIn(c.Password, 0), 0);
  TAIPCBuffer b;
  b.Service = "1002";
  b.DataType = "1013";
  b.Length = 32;
  std::vector<uint8_t> bytes = b.Encode();
  TCopyData cd{c.Handle(), static_cast<uint32_t>(bytes.size()), bytes.data()};
  // Byte 68 holds the claimed length, where the next test reads it. 34 claims more than the 32
  // bytes sent and 30 claims fewer.
  for (uint8_t wrong : {34, 30}) {  // more data claimed than arrived; fewer than arrived
    bytes[68] = wrong;
    c.SendMessageTo(server.Handle(), WM_COPYDATA, server.SessionMessage(), 0, &cd);
  }
  EXPECT_EQ(buffers, 0);
  // With the claimed length matching, the same bytes are dispatched.
  bytes[68] = 32;
  c.SendMessageTo(server.Handle(), WM_COPYDATA, server.SessionMessage(), 0, &cd);
  EXPECT_EQ(buffers, 1);
}

TEST(AIPCTest, ProtocolMessagesAreDistinctAndBuffersCarryLengthPlus73Bytes) {
  TAIPCServer server;
  SetUpServer(server);
  server.SetActive(true);
  std::set<uint32_t> numbers = {server.SessionMessage()};
  // The set keeps one entry per distinct number, so a size of 9 holds only if the session message
  // and every protocol message differ.
  for (int i = 0; i < TAIPCBase::amCount; ++i)
    numbers.insert(server.MessageNumber(static_cast<TAIPCBase::TAIPCMessage>(i)));
  EXPECT_EQ(numbers.size(), 9u);

  uint32_t size = 0, field = 0;
  std::vector<uint8_t> header;
  TMessageWindow raw([&](TWinMessage& m) {
    if (m.Msg != WM_COPYDATA) return;
    size = m.CopyData->Size;
    field = m.CopyData->Data;
    header.assign(m.CopyData->Bytes, m.CopyData->Bytes + 72);
    EXPECT_EQ(m.WParam, server.SessionMessage());
  });
  std::vector<uint8_t> data(32768, 1);
  server.SendData(raw.Handle(), data.data(), 32768, "1000", "1013");
  // 32768 data bytes plus 73 bytes of frame give 32841.
  EXPECT_EQ(size, 32841u);
  EXPECT_EQ(field, server.Handle());
  ASSERT_EQ(header.size(), 72u);
  // Byte 0 is the length prefix of the service "1000". The data type's characters start at 34. The
  // length 32768 is 0x8000, stored little-endian from byte 68, so byte 69 is 0x80 and byte 70 is
  // 0.
  EXPECT_EQ(header[0], 4);
  EXPECT_EQ(std::string(header.begin() + 34, header.begin() + 38), "1013");
  EXPECT_EQ(header[70], 0);
  EXPECT_EQ(header[69], 0x80);
}
