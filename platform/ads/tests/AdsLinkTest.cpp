// The ADS calls against the simulated PLC on the loopback address.
#include "platform/ads/AdsApi.h"
#include "platform/ads/AmsFrame.h"
#include "tools/plcsim/PlcSim.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

const TAmsNetId PlcNetId{{10, 1, 2, 3, 1, 1}};
const TAmsNetId OwnNetId{{10, 9, 9, 9, 1, 1}};
constexpr auto Bound = 20s;   // upper bound of every wait; never reached when things work

std::vector<uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }

// Byte i is seed + i, wrapping at 256, so Image(10) starts 10, 11, 12 and images with different
// seeds differ in every byte.
TPlcImage Image(uint8_t seed) {
  TPlcImage image;
  for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(seed + i);
  return image;
}

// Collects what the notification callback receives.
struct TSamples {
  std::mutex lock;
  std::condition_variable arrived;
  std::vector<TPlcImage> values;
  std::vector<uint32_t> handles;
  std::vector<uint32_t> sizes;
  std::vector<int64_t> stamps;
  TAmsAddr source;

  // False only when Bound passes before count samples have arrived; a count already reached
  // returns at once.
  bool WaitFor(size_t count) {
    std::unique_lock l(lock);
    return arrived.wait_for(l, Bound, [&] { return values.size() >= count; });
  }
};

// The sample bytes are valid only during the call, so they are copied out here. The copy stops at
// the image size, and a shorter sample leaves the rest of the image zero.
void Collect(const TAmsAddr* addr, const TAdsNotificationHeader* header, uintptr_t user) {
  auto* samples = reinterpret_cast<TSamples*>(user);
  std::lock_guard l(samples->lock);
  TPlcImage value{};
  std::copy_n(header->data, std::min<size_t>(header->cbSampleSize, value.size()), value.begin());
  samples->values.push_back(value);
  samples->handles.push_back(header->hNotification);
  samples->sizes.push_back(header->cbSampleSize);
  samples->stamps.push_back(header->nTimeStamp);
  samples->source = *addr;
  samples->arrived.notify_all();
}

class AdsLinkTest : public ::testing::Test {
protected:
  void SetUp() override { Open(5000); }
  // The port is closed before the simulator stops, so that the registered notifications can still
  // be deleted at the PLC; the result is ignored because some tests have already closed the port.
  void TearDown() override {
    AdsPortClose();
    Sim.Stop();
  }

  // When Open is called a second time, the simulator is already running and its port is reused;
  // otherwise Start supplies the port. Plc is the local address with port 301, which the link
  // routes to PlcNetId.
  void Open(uint32_t timeoutMs) {
    Sim.SetAddress({PlcNetId, 301});
    TAdsLinkSettings settings;
    settings.PlcHost = "127.0.0.1";
    settings.PlcTcpPort = Sim.TcpPort() != 0 ? Sim.TcpPort() : Sim.Start();
    settings.LocalNetId = OwnNetId;
    settings.TargetNetId = PlcNetId;
    settings.TimeoutMs = timeoutMs;
    AdsSetLinkSettings(settings);
    ASSERT_NE(AdsPortOpen(), 0);
    ASSERT_EQ(AdsGetLocalAddress(&Plc), 0);
    Plc.port = 301;
  }

  // The name is sent together with its terminating zero, hence size + 1; the handle comes back in
  // the 4-byte read buffer.
  int32_t Handle(const std::string& name, uint32_t& handle) {
    return AdsSyncReadWriteReq(&Plc, ADSIGRP_SYM_HNDBYNAME, 0, sizeof handle, &handle,
                               static_cast<uint32_t>(name.size() + 1), name.c_str());
  }

  bool Wait(const std::function<bool(const TPlcSim&)>& predicate) { return Sim.WaitUntil(predicate, Bound); }

  TPlcSim Sim;
  TAmsAddr Plc;
};

}  // namespace

// Two handle lookups, one value write and two image clears make up the five requests checked
// below.
TEST_F(AdsLinkTest, ConnectSequenceFindsBothSymbolsAndClearsTheImages) {
  Sim.SetDataIn(Image(1));
  uint32_t dataIn = 0, dataOut = 0;
  TAmsAddr local;
  ASSERT_EQ(AdsGetLocalAddress(&local), 0);
  EXPECT_EQ(local.netId, OwnNetId);

  ASSERT_EQ(Handle(TPlcSim::DataInName, dataIn), 0);
  ASSERT_EQ(Handle(TPlcSim::DataOutName, dataOut), 0);
  EXPECT_EQ(dataIn, TPlcSim::DataInHandle);
  EXPECT_EQ(dataOut, TPlcSim::DataOutHandle);
  TPlcImage out = Image(7);
  ASSERT_EQ(AdsSyncWriteReq(&Plc, ADSIGRP_SYM_VALBYHND, dataOut, 20, out.data()), 0);
  EXPECT_EQ(Sim.DataOut(), out);
  ASSERT_EQ(AdsSyncWriteReq(&Plc, ADSIGRP_IOIMAGE_CLEARO, dataOut, 0, nullptr), 0);
  ASSERT_EQ(AdsSyncWriteReq(&Plc, ADSIGRP_IOIMAGE_CLEARI, dataIn, 0, nullptr), 0);
  EXPECT_EQ(Sim.DataOut(), TPlcImage{});
  EXPECT_EQ(Sim.DataIn(), TPlcImage{});

  // What went on the wire: addressed to the PLC's NetId (the local address
  // is routed there), from our own address, each request with its fields.
  auto requests = Sim.Requests();
  ASSERT_EQ(requests.size(), 5u);
  for (const auto& r : requests) {
    EXPECT_EQ(r.header.target, (TAmsAddr{PlcNetId, 301}));
    EXPECT_EQ(r.header.source, local);
    EXPECT_EQ(r.header.stateFlags, AMS_STATE_ADSCMD);
  }
  // Two requests in a row must carry distinct invoke ids, since answers are matched by that id.
  EXPECT_NE(requests[0].header.invokeId, requests[1].header.invokeId);
  EXPECT_EQ(requests[0].header.commandId, ADSSRVID_READWRITE);
  EXPECT_EQ(requests[0].indexGroup, ADSIGRP_SYM_HNDBYNAME);
  EXPECT_EQ(requests[0].indexOffset, 0u);
  // The expected payload is a fixed 16-byte prefix followed by the name bytes and a terminating
  // zero.
  std::vector<uint8_t> nameRequest = {0x03, 0xF0, 0, 0, 0, 0, 0, 0, 4, 0, 0, 0, 23, 0, 0, 0};
  auto name = Bytes("TASK 1.EING\xC4NGE.DATAIN");
  nameRequest.insert(nameRequest.end(), name.begin(), name.end());
  nameRequest.push_back(0);
  EXPECT_EQ(requests[0].data, nameRequest);
  EXPECT_EQ(requests[3].header.commandId, ADSSRVID_WRITE);
  EXPECT_EQ(requests[3].indexGroup, ADSIGRP_IOIMAGE_CLEARO);
  EXPECT_EQ(requests[3].indexOffset, TPlcSim::DataOutHandle);
  // A write with length 0 still carries its three 4-byte fields.
  EXPECT_EQ(requests[3].data.size(), 12u);   // group, offset, length 0, no data
  EXPECT_EQ(requests[4].indexGroup, ADSIGRP_IOIMAGE_CLEARI);
  EXPECT_EQ(requests[4].indexOffset, TPlcSim::DataInHandle);
}

TEST_F(AdsLinkTest, RefusedRequestsGiveTheProtocolsErrorCodes) {
  // A refused lookup must leave the caller's handle untouched, which this sentinel value detects.
  uint32_t handle = 0x5A5A5A5A;
  EXPECT_EQ(Handle("TASK 1.EINGAENGE.DATAIN", handle), ADSERR_DEVICE_SYMBOLNOTFOUND);
  EXPECT_EQ(handle, 0x5A5A5A5Au);
  TPlcImage out = Image(3);
  EXPECT_EQ(AdsSyncWriteReq(&Plc, ADSIGRP_SYM_VALBYHND, 0x777, 20, out.data()), ADSERR_DEVICE_SYMBOLNOTFOUND);
  EXPECT_EQ(AdsSyncWriteReq(&Plc, ADSIGRP_SYM_VALBYHND, TPlcSim::DataOutHandle, 19, out.data()),
            ADSERR_DEVICE_INVALIDSIZE);
  TAmsAddr otherPort = Plc;
  otherPort.port = 302;
  // A successful lookup between the refusals shows that refused requests leave the link usable.
  EXPECT_EQ(Handle(TPlcSim::DataInName, handle), 0);
  EXPECT_EQ(AdsSyncReadWriteReq(&otherPort, ADSIGRP_SYM_HNDBYNAME, 0, 4, &handle, 4, "abc"),
            ERR_TARGETPORTNOTFOUND);
  TAmsAddr otherMachine{{{10, 7, 7, 7, 1, 1}}, 301};
  EXPECT_EQ(AdsSyncWriteReq(&otherMachine, ADSIGRP_SYM_VALBYHND, TPlcSim::DataOutHandle, 20, out.data()),
            ERR_TARGETMACHINENOTFOUND);
  // None of the refused writes above may have reached the output image.
  EXPECT_EQ(Sim.DataOut(), TPlcImage{});
  // The simulator supports only on-change notifications, so a server-cycle request is refused.
  TAdsNotificationAttrib cyclic{20, ADSTRANS_SERVERCYCLE, 0, 0};
  uint32_t note = 0;
  EXPECT_EQ(AdsSyncAddDeviceNotificationReq(&Plc, ADSIGRP_SYM_VALBYHND, TPlcSim::DataInHandle, &cyclic, Collect, 0,
                                            &note),
            ADSERR_DEVICE_TRANSMODENOTSUPP);
  EXPECT_EQ(AdsSyncDelDeviceNotificationReq(&Plc, 12345), ADSERR_DEVICE_NOTIFYHNDINVALID);
}

// Registration delivers the current (still zero) input image first. The repeated Image(20) must
// not produce a sample, so five samples are expected in all.
TEST_F(AdsLinkTest, DataInNotificationDeliversEachChangeOnce) {
  TSamples samples;
  TAdsNotificationAttrib attrib{20, ADSTRANS_SERVERONCHA, 50, 50};
  uint32_t note = 0;
  ASSERT_EQ(AdsSyncAddDeviceNotificationReq(&Plc, ADSIGRP_SYM_VALBYHND, TPlcSim::DataInHandle, &attrib, Collect,
                                            reinterpret_cast<uintptr_t>(&samples), &note),
            0);
  auto add = Sim.Requests().back();
  EXPECT_EQ(add.header.commandId, ADSSRVID_ADDDEVICENOTE);
  std::vector<uint8_t> addData = {0x05, 0xF0, 0, 0, 0x01, 0x00, 0x01, 0x00, 20, 0, 0, 0, 4, 0, 0, 0,
                                  50,   0,    0, 0, 50,   0,    0,    0};
  // The payload is padded with zeros up to 40 bytes.
  addData.resize(40, 0);
  EXPECT_EQ(add.data, addData);

  ASSERT_TRUE(samples.WaitFor(1));   // the current value comes with the registration
  Sim.SetDataIn(Image(10));
  Sim.SetDataIn(Image(20));
  Sim.SetDataIn(Image(20));   // no change, no sample
  Sim.SetDataIn(Image(30));
  // A write through the link is a change too.
  TPlcImage viaLink = Image(40);
  ASSERT_EQ(AdsSyncWriteReq(&Plc, ADSIGRP_SYM_VALBYHND, TPlcSim::DataInHandle, 20, viaLink.data()), 0);
  ASSERT_TRUE(samples.WaitFor(5));

  // The lock is taken because the notification thread writes these vectors.
  std::lock_guard l(samples.lock);
  EXPECT_EQ(samples.values,
            (std::vector<TPlcImage>{TPlcImage{}, Image(10), Image(20), Image(30), Image(40)}));
  for (size_t i = 0; i < samples.values.size(); ++i) {
    EXPECT_EQ(samples.handles[i], note);
    EXPECT_EQ(samples.sizes[i], 20u);
    EXPECT_GT(samples.stamps[i], 132000000000000000LL);   // a FILETIME of this century
  }
  EXPECT_EQ(samples.source, (TAmsAddr{PlcNetId, 301}));
}

TEST_F(AdsLinkTest, ClosingThePortEndsItsNotifications) {
  TSamples samples;
  TAdsNotificationAttrib attrib{20, ADSTRANS_SERVERONCHA, 50, 50};
  uint32_t note = 0;
  ASSERT_EQ(AdsSyncAddDeviceNotificationReq(&Plc, ADSIGRP_SYM_VALBYHND, TPlcSim::DataInHandle, &attrib, Collect,
                                            reinterpret_cast<uintptr_t>(&samples), &note),
            0);
  // The simulator sees one notification registered before the close and none after it.
  EXPECT_EQ(Sim.NotificationCount(), 1u);
  EXPECT_EQ(AdsPortClose(), 0);
  EXPECT_EQ(Sim.NotificationCount(), 0u);   // deleted before the port answered
  // The connection to the simulator is closed as well, shortly after the port is.
  EXPECT_TRUE(Wait([](const TPlcSim& s) { return s.ConnectionCount() == 0; }));
  TPlcImage out = Image(1);
  // Once the port is closed, every call returns PORTNOTOPEN, a second close included.
  EXPECT_EQ(AdsSyncWriteReq(&Plc, ADSIGRP_SYM_VALBYHND, TPlcSim::DataOutHandle, 20, out.data()),
            ADSERR_CLIENT_PORTNOTOPEN);
  EXPECT_EQ(AdsGetLocalAddress(&Plc), ADSERR_CLIENT_PORTNOTOPEN);
  EXPECT_EQ(AdsPortClose(), ADSERR_CLIENT_PORTNOTOPEN);
}

// The first write makes the connection, so the blocked write's request is the simulator's second
// request. That write runs asynchronously because it stays pending until the connection is
// dropped.
TEST_F(AdsLinkTest, DroppedConnectionFailsPendingCallAndLaterCallsReconnect) {
  TPlcImage out = Image(5);
  ASSERT_EQ(AdsSyncWriteReq(&Plc, ADSIGRP_SYM_VALBYHND, TPlcSim::DataOutHandle, 20, out.data()), 0);
  Sim.SetRefuseAnswers(true);
  auto pending = std::async(std::launch::async, [&] {
    TAmsAddr plc = Plc;
    TPlcImage next = Image(6);
    return AdsSyncWriteReq(&plc, ADSIGRP_SYM_VALBYHND, TPlcSim::DataOutHandle, 20, next.data());
  });
  ASSERT_TRUE(Wait([](const TPlcSim& s) { return s.RequestCount() == 2; }));
  Sim.DropConnections();
  ASSERT_EQ(pending.wait_for(Bound), std::future_status::ready);
  // The pending call fails with ERR_HOSTUNREACHABLE rather than waiting for its time-out.
  EXPECT_EQ(pending.get(), ERR_HOSTUNREACHABLE);

  Sim.SetRefuseAnswers(false);
  TPlcImage again = Image(9);
  EXPECT_EQ(AdsSyncWriteReq(&Plc, ADSIGRP_SYM_VALBYHND, TPlcSim::DataOutHandle, 20, again.data()), 0);
  EXPECT_EQ(Sim.DataOut(), again);
  // A count of 1 means the old connection is gone and exactly one new connection was made.
  EXPECT_EQ(Sim.ConnectionCount(), 1u);
}

TEST_F(AdsLinkTest, UnansweredRequestTimesOutAndTheLinkStaysUsable) {
  AdsPortClose();
  // The port is reopened with a 100 ms time-out so that the unanswered request gives up quickly.
  Open(100);
  Sim.SetRefuseAnswers(true);
  TPlcImage out = Image(2);
  EXPECT_EQ(AdsSyncWriteReq(&Plc, ADSIGRP_SYM_VALBYHND, TPlcSim::DataOutHandle, 20, out.data()),
            ADSERR_CLIENT_SYNCTIMEOUT);
  Sim.SetRefuseAnswers(false);
  // After the time-out, the next request on the same link is answered normally.
  EXPECT_EQ(AdsSyncWriteReq(&Plc, ADSIGRP_SYM_VALBYHND, TPlcSim::DataOutHandle, 20, out.data()), 0);
  EXPECT_EQ(Sim.DataOut(), out);
}

TEST(AdsLink, UnreachablePlcAndClosedPortGiveErrors) {
  TAmsAddr addr{};
  TPlcImage out{};
  // With no port open, the request fails before any connection is tried.
  EXPECT_EQ(AdsSyncWriteReq(&addr, ADSIGRP_SYM_VALBYHND, 1, 20, out.data()), ADSERR_CLIENT_PORTNOTOPEN);
  // A bound socket that does not listen refuses connections.
  int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Binding to port 0 lets the system pick a free port, which getsockname then reports.
  ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  socklen_t len = sizeof a;
  ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  TAdsLinkSettings settings;
  settings.PlcTcpPort = ntohs(a.sin_port);
  AdsSetLinkSettings(settings);
  ASSERT_NE(AdsPortOpen(), 0);
  ASSERT_EQ(AdsGetLocalAddress(&addr), 0);
  EXPECT_EQ(AdsSyncWriteReq(&addr, ADSIGRP_SYM_VALBYHND, 1, 20, out.data()), ERR_HOSTUNREACHABLE);
  EXPECT_EQ(AdsPortClose(), 0);
  ::close(s);
}

// ---- Malformed frames from the PLC ----------------------------------------

namespace {

// One malformed frame case: its test name and a builder that shapes bytes around the real request
// header.
struct TMalformed {
  const char* name;
  // Builds the bytes to send, given the request they pretend to answer.
  std::function<std::vector<uint8_t>(const TAmsHeader& request)> build;
};

// Swaps target and source, and keeps the command and invoke id, so the frame matches the request.
// Error code 0 is kept from the default, and BuildAmsFrame fills in the data length.
TAmsHeader AnswerTo(const TAmsHeader& request) {
  TAmsHeader h;
  h.target = request.source;
  h.source = request.target;
  h.commandId = request.commandId;
  h.stateFlags = AMS_STATE_ADSCMD | AMS_STATE_RESPONSE;
  h.invokeId = request.invokeId;
  return h;
}

// A read-write answer: result, length field, data.
std::vector<uint8_t> ReadWriteAnswer(const TAmsHeader& request, uint32_t lengthField, size_t dataBytes) {
  TAmsWriter w;
  w.U32(0);
  w.U32(lengthField);
  w.Zeros(dataBytes);
  return BuildAmsFrame(AnswerTo(request), w.Data());
}

// A notification stream frame from the given stream bytes.
std::vector<uint8_t> Stream(const TAmsHeader& request, const std::vector<uint8_t>& stream) {
  TAmsHeader h;
  h.target = request.source;
  h.source = request.target;
  h.commandId = ADSSRVID_DEVICENOTE;
  h.stateFlags = AMS_STATE_ADSCMD;
  return BuildAmsFrame(h, stream);
}

// One stamp with a fixed time, then a handle of 1, the given size and zero bytes. The length is
// consistent when it equals 24 + dataBytes + trailing and both counts are 1; for example, 28 with
// 4 data bytes.
std::vector<uint8_t> StreamBytes(uint32_t length, uint32_t stamps, uint32_t samples, uint32_t size,
                                 size_t dataBytes, size_t trailing = 0) {
  TAmsWriter w;
  w.U32(length);
  w.U32(stamps);
  w.U64(133000000000000000ULL);
  w.U32(samples);
  w.U32(1);
  w.U32(size);
  w.Zeros(dataBytes + trailing);
  return std::move(w.Data());
}

// Overwrites four bytes at the given offset with v in little-endian order.
void Patch32(std::vector<uint8_t>& frame, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) frame[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// Offset 0 is the low byte of the reserved AMS/TCP field, offset 2 is the AMS/TCP packet length,
// and 6 + 20 is the AMS data length, whose correct value here is 12. The trailing-bytes case has a
// length of 31 that does cover its bytes, but three of them follow the counted sample. The last
// case claims one stamp with no bytes left for it. The test expects each of these cases to end the
// connection.
const TMalformed MalformedFrames[] = {
    {"TcpReservedNotZero",
     [](const TAmsHeader& r) { auto f = ReadWriteAnswer(r, 4, 4); f[0] = 0x10; return f; }},
    {"TcpLengthBelowAmsHeader",
     [](const TAmsHeader& r) { auto f = ReadWriteAnswer(r, 4, 4); Patch32(f, 2, 31); return f; }},
    {"TcpLengthHuge",
     [](const TAmsHeader& r) { auto f = ReadWriteAnswer(r, 4, 4); Patch32(f, 2, 0xFFFFFFFF); return f; }},
    {"AmsDataLengthBeyondPacket",
     [](const TAmsHeader& r) { auto f = ReadWriteAnswer(r, 4, 4); Patch32(f, 6 + 20, 13); return f; }},
    {"AmsDataLengthShortOfPacket",
     [](const TAmsHeader& r) { auto f = ReadWriteAnswer(r, 4, 4); Patch32(f, 6 + 20, 11); return f; }},
    {"ReadLengthBeyondData", [](const TAmsHeader& r) { return ReadWriteAnswer(r, 0xFFFFFFF0, 4); }},
    {"ReadLengthShortOfData", [](const TAmsHeader& r) { return ReadWriteAnswer(r, 2, 4); }},
    {"AnswerWithoutLengthField",
     [](const TAmsHeader& r) {
       TAmsWriter w;
       w.U32(0);
       return BuildAmsFrame(AnswerTo(r), w.Data());
     }},
    {"AnswerOfAnotherCommand",
     [](const TAmsHeader& r) {
       TAmsHeader h = AnswerTo(r);
       h.commandId = ADSSRVID_WRITE;
       TAmsWriter w;
       w.U32(0);
       return BuildAmsFrame(h, w.Data());
     }},
    {"StreamLengthBeyondData", [](const TAmsHeader& r) { return Stream(r, StreamBytes(100, 1, 1, 4, 4)); }},
    {"StreamStampCountHuge", [](const TAmsHeader& r) { return Stream(r, StreamBytes(28, 0xFFFFFFFF, 1, 4, 4)); }},
    {"StreamSampleCountHuge", [](const TAmsHeader& r) { return Stream(r, StreamBytes(28, 1, 0x20000000, 4, 4)); }},
    {"StreamSampleSizeBeyondData", [](const TAmsHeader& r) { return Stream(r, StreamBytes(28, 1, 1, 0x7FFFFFFF, 4)); }},
    {"StreamTrailingBytes", [](const TAmsHeader& r) { return Stream(r, StreamBytes(31, 1, 1, 4, 4, 3)); }},
    {"StreamShorterThanItsCounts", [](const TAmsHeader& r) { return Stream(r, {4, 0, 0, 0, 1, 0, 0, 0}); }},
};

// Reuses the fixture's port and simulator setup for every frame in MalformedFrames.
class AdsMalformedFrameTest : public AdsLinkTest, public ::testing::WithParamInterface<TMalformed> {};

}  // namespace

// The notification registration is the simulator's first request and the blocked read-write its
// second, so the malformed bytes go out with the read-write's header. Afterwards the call must
// fail, the connection must close, no further sample may arrive, and the next call must connect
// again.
TEST_P(AdsMalformedFrameTest, ClosesTheConnectionAndFailsThePendingCall) {
  // A notification is registered, so that stream frames reach the parser.
  TSamples samples;
  TAdsNotificationAttrib attrib{20, ADSTRANS_SERVERONCHA, 50, 50};
  uint32_t note = 0;
  ASSERT_EQ(AdsSyncAddDeviceNotificationReq(&Plc, ADSIGRP_SYM_VALBYHND, TPlcSim::DataInHandle, &attrib, Collect,
                                            reinterpret_cast<uintptr_t>(&samples), &note),
            0);
  ASSERT_TRUE(samples.WaitFor(1));
  Sim.SetRefuseAnswers(true);
  auto pending = std::async(std::launch::async, [&] {
    TAmsAddr plc = Plc;
    uint32_t handle = 0;
    return AdsSyncReadWriteReq(&plc, ADSIGRP_SYM_HNDBYNAME, 0, 4, &handle, 5, "TASK");
  });
  ASSERT_TRUE(Wait([](const TPlcSim& s) { return s.RequestCount() == 2; }));
  Sim.SendRaw(GetParam().build(Sim.Requests().back().header));

  ASSERT_EQ(pending.wait_for(Bound), std::future_status::ready);
  EXPECT_EQ(pending.get(), ADSERR_CLIENT_SYNCRESINVALID);
  EXPECT_TRUE(Wait([](const TPlcSim& s) { return s.ConnectionCount() == 0; }));
  {
    std::lock_guard l(samples.lock);
    EXPECT_EQ(samples.values.size(), 1u);
  }
  // The next call connects again.
  Sim.SetRefuseAnswers(false);
  uint32_t handle = 0;
  EXPECT_EQ(Handle(TPlcSim::DataOutName, handle), 0);
  EXPECT_EQ(handle, TPlcSim::DataOutHandle);
}

INSTANTIATE_TEST_SUITE_P(Frames, AdsMalformedFrameTest, ::testing::ValuesIn(MalformedFrames),
                         [](const auto& info) { return std::string(info.param.name); });

// An answer that is well formed but holds 8 bytes for a 4-byte buffer fails only its own call. The
// connection count of 1 shows that the link kept its connection.
TEST_F(AdsLinkTest, AnswerLongerThanTheReadBufferFailsOnlyThatCall) {
  Sim.SetRefuseAnswers(true);
  auto pending = std::async(std::launch::async, [&] {
    TAmsAddr plc = Plc;
    uint32_t handle = 0;
    return AdsSyncReadWriteReq(&plc, ADSIGRP_SYM_HNDBYNAME, 0, 4, &handle, 5, "TASK");
  });
  ASSERT_TRUE(Wait([](const TPlcSim& s) { return s.RequestCount() == 1; }));
  Sim.SendRaw(ReadWriteAnswer(Sim.Requests().back().header, 8, 8));
  ASSERT_EQ(pending.wait_for(Bound), std::future_status::ready);
  EXPECT_EQ(pending.get(), ADSERR_CLIENT_SYNCRESINVALID);
  Sim.SetRefuseAnswers(false);
  uint32_t handle = 0;
  EXPECT_EQ(Handle(TPlcSim::DataInName, handle), 0);
  EXPECT_EQ(Sim.ConnectionCount(), 1u);   // the same connection
}

// The first answer repeats an invoke id that has already finished and must be dropped. The second
// answer carries the pending call's id, and its distinct value proves that the second answer was
// the one delivered.
TEST_F(AdsLinkTest, AnswersAreMatchedByInvokeId) {
  uint32_t handle = 0;
  ASSERT_EQ(Handle(TPlcSim::DataInName, handle), 0);
  TAmsHeader first = Sim.Requests().back().header;
  Sim.SetRefuseAnswers(true);
  auto pending = std::async(std::launch::async, [&] {
    TAmsAddr plc = Plc;
    uint32_t h = 0;
    int32_t result = AdsSyncReadWriteReq(&plc, ADSIGRP_SYM_HNDBYNAME, 0, 4, &h,
                                         static_cast<uint32_t>(TPlcSim::DataOutName.size() + 1),
                                         TPlcSim::DataOutName.c_str());
    return std::make_pair(result, h);
  });
  ASSERT_TRUE(Wait([](const TPlcSim& s) { return s.RequestCount() == 2; }));
  TAmsHeader second = Sim.Requests().back().header;
  auto answer = [](const TAmsHeader& request, uint32_t value) {
    TAmsWriter w;
    w.U32(0);
    w.U32(4);
    w.U32(value);
    return BuildAmsFrame(AnswerTo(request), w.Data());
  };
  Sim.SendRaw(answer(first, 0xBAD));   // a repeated answer to the finished call
  Sim.SendRaw(answer(second, 0x600D));
  ASSERT_EQ(pending.wait_for(Bound), std::future_status::ready);
  EXPECT_EQ(pending.get(), std::make_pair(ADSERR_NOERR, uint32_t{0x600D}));
}

namespace {

// -1 means not yet set. These are atomic because the notification thread writes them while the
// test reads them.
std::atomic<int32_t> GCloseFromCallback{-1};
std::atomic<int32_t> GWriteFromCallback{-1};

// Writes the sample back as the output image, then tries to close the port from inside the
// callback; the test expects the close to be refused.
void WriteAndCloseInCallback(const TAmsAddr* addr, const TAdsNotificationHeader* header, uintptr_t user) {
  TAmsAddr plc = *addr;
  int32_t written = AdsSyncWriteReq(&plc, ADSIGRP_SYM_VALBYHND, TPlcSim::DataOutHandle, header->cbSampleSize,
                                    header->data);
  int32_t closed = AdsPortClose();
  auto* samples = reinterpret_cast<TSamples*>(user);
  std::lock_guard l(samples->lock);
  GWriteFromCallback = written;
  GCloseFromCallback = closed;
  samples->arrived.notify_all();
}

// Blocks on a lock of the test while the test makes a request under it.
struct TBlocking {
  std::mutex held;
  std::mutex lock;
  std::condition_variable entered;
  bool inCallback = false;
};

// Signals that the callback has started, then blocks on held until the test releases it.
void BlockInCallback(const TAmsAddr*, const TAdsNotificationHeader*, uintptr_t user) {
  auto* b = reinterpret_cast<TBlocking*>(user);
  {
    std::lock_guard l(b->lock);
    b->inCallback = true;
    b->entered.notify_all();
  }
  std::lock_guard wait(b->held);
}

}  // namespace

TEST_F(AdsLinkTest, CallbackMayRequestButNotClose) {
  TSamples samples;
  TAdsNotificationAttrib attrib{20, ADSTRANS_SERVERONCHA, 50, 50};
  uint32_t note = 0;
  // The input image set here comes back as the first sample, and the callback writes it to the
  // output, which the test checks afterwards.
  Sim.SetDataIn(Image(4));
  ASSERT_EQ(AdsSyncAddDeviceNotificationReq(&Plc, ADSIGRP_SYM_VALBYHND, TPlcSim::DataInHandle, &attrib,
                                            WriteAndCloseInCallback, reinterpret_cast<uintptr_t>(&samples), &note),
            0);
  {
    std::unique_lock l(samples.lock);
    ASSERT_TRUE(samples.arrived.wait_for(l, Bound, [] { return GCloseFromCallback != -1; }));
  }
  EXPECT_EQ(GWriteFromCallback, ADSERR_NOERR);
  EXPECT_EQ(Sim.DataOut(), Image(4));
  EXPECT_EQ(GCloseFromCallback, ADSERR_CLIENT_ERROR);
  TAmsAddr local;
  EXPECT_EQ(AdsGetLocalAddress(&local), 0);   // still open
}

TEST_F(AdsLinkTest, CallbackWaitingForALockDoesNotHoldUpAnswers) {
  // The operator program's pattern: the callback takes a queue lock, while
  // another thread holds a lock and waits for a write to be answered.
  static TBlocking blocking;   // outlives the callback on every path
  blocking.inCallback = false;
  // held is taken before the notification is registered, so the first sample's callback blocks
  // until the unlock below.
  std::unique_lock held(blocking.held);
  TAdsNotificationAttrib attrib{20, ADSTRANS_SERVERONCHA, 50, 50};
  uint32_t note = 0;
  ASSERT_EQ(AdsSyncAddDeviceNotificationReq(&Plc, ADSIGRP_SYM_VALBYHND, TPlcSim::DataInHandle, &attrib,
                                            BlockInCallback, reinterpret_cast<uintptr_t>(&blocking), &note),
            0);
  {
    std::unique_lock l(blocking.lock);
    ASSERT_TRUE(blocking.entered.wait_for(l, Bound, [&] { return blocking.inCallback; }));
  }
  TPlcImage out = Image(8);
  // This write is answered while the notification thread is still blocked in the callback.
  EXPECT_EQ(AdsSyncWriteReq(&Plc, ADSIGRP_SYM_VALBYHND, TPlcSim::DataOutHandle, 20, out.data()), 0);
  EXPECT_EQ(Sim.DataOut(), out);
  held.unlock();
  EXPECT_EQ(AdsPortClose(), 0);   // waits for the callback to return
}
