/*
 * Tests the sampling thread and the command thread of an acquisition channel against a gauge
 * simulator on port 2 and a fake form. The Channel fixture wires the simulated gauges, the sensor
 * bus, the sample stream, the shared-memory block and the command thread together. Tests either
 * start the threads and wait on replies or stream contents, or drive SamplePass and Execute
 * directly with chosen counter readings. Every wait is bounded by TestBound, so a hang fails the
 * test instead of blocking it.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "core/COMManager.h"
#include "core/IntStreamList.h"
#include "core/LumenoCmdCrypt.h"
#include "core/MapStream.h"
#include "core/QomSys.h"
#include "core/tests/TestProcess.h"
#include "daq/DAQcmdServerThread.h"
#include "daq/Lumeno_Thread.h"
#include "daq/tests/FakeDAQForm.h"
#include "gca/Sensor.h"
#include "platform/base/Exception.h"
#include "platform/serial/tests/PtyLink.h"
#include "tools/gaugesim/GaugeSim.h"

namespace {

const auto* const runtimeDir = ::testing::AddGlobalTestEnvironment(new PrivateRuntimeDir);
const auto* const programDir = ::testing::AddGlobalTestEnvironment(new PrivateProgramDir);

// Waits in small steps until Done holds; false when the bound passed.
template <class F>
bool WaitUntil(F Done) {
  // The deadline is checked only after Done has failed, so a condition that already holds returns
  // true at once.
  auto end = std::chrono::steady_clock::now() + TestBound;
  while (!Done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// Replies handed to the form.
struct Replies {
  std::mutex m;
  std::condition_variable cv;
  std::vector<TCommandRecord> list;
  void Add(const TCommandRecord& r) {
    std::lock_guard g(m);
    list.push_back(r);
    cv.notify_all();
  }
  // True once at least n replies have arrived; false when TestBound passes first.
  bool WaitCount(size_t n) {
    std::unique_lock l(m);
    return cv.wait_for(l, TestBound, [&] { return list.size() >= n; });
  }
  size_t Count() {
    std::lock_guard g(m);
    return list.size();
  }
  // Needs at least one reply; back() on an empty list is undefined.
  TCommandRecord Last() {
    std::lock_guard g(m);
    return list.back();
  }
};

// Fields not passed stay zero, which the cases below rely on for P2 and Section.
TCommandRecord Command(int32_t Cmd, int32_t Channel = 0, int32_t P1 = 0, int32_t P2 = 0, int32_t Extra = 0,
                       int32_t Section = 0) {
  TCommandRecord r;
  r.Cmd = Cmd;
  r.Channel = Channel;
  r.P1 = P1;
  r.P2 = P2;
  r.Extra = Extra;
  r.Section = Section;
  return r;
}

// A channel with two simulated gauges (bus ids 5 and 7, gauge numbers 1 and 2).
class Channel : public ::testing::Test {
protected:
  static constexpr int Port = 2;
  // BusIds maps gauge numbers to bus ids (1 to 5, 2 to 7); SetBusId(0, 5) lets single-mode passes
  // read bus 5 before any scan sets the gauges.
  void SetUp() override {
    AppDir = PrivateProgramDir::Dir();
    sim.AddGauge(5, 1.25);
    sim.AddGauge(7, 0.5);
    COMManager().Rescan();
    ASSERT_TRUE(sensor.SetComPort(Port));
    ASSERT_TRUE(sensor.OpenBus());
    form.BusIds = {{1, 5}, {2, 7}};
    sampler.Sensor = &sensor;
    sampler.Stream = &stream;
    sampler.Channel = 0;
    sampler.SetBusId(0, 5);
    form.Threads[0] = &sampler;
    commands.SamplingThread = &sampler;
    commands.Map = &map;
    commands.ReplyCallback = [this](const TCommandRecord& r) { replies.Add(r); };
  }
  TGaugeSim sim{Port};
  TSensor sensor{"SensorCH0"};
  TIntStreamList stream;
  FakeDAQForm form;
  Replies replies;
  int streamFull = 0;
  // Members are destroyed in reverse order, so the command thread is joined before the sampler,
  // and the sampler before the stream, sensor and simulator it uses.
  Lumeno_Thread sampler{[this](int32_t) { ++streamFull; }};
  TMapStream map{UniqueName("CNCCH0"), TMapStream::SampleBlockSize, 2000};
  TDAQcmdServerThread commands{form};
};

}  // namespace

TEST_F(Channel, ScanOfTwoGaugesIsHandedOverAtStop) {
  commands.Start();
  sampler.Start();
  // Double mode, gauge A = gauge 1 (bus 5), gauge B = gauge 2 (bus 7) counting the other way.
  commands.Feed(Command(Cmd_StartScan, 0, 1, -2, 1));
  ASSERT_TRUE(replies.WaitCount(1));
  EXPECT_EQ(replies.Last().P2, 0);
  ASSERT_TRUE(WaitUntil([&] {
    std::lock_guard g(sampler.StreamLock());
    return stream.Count() >= 2 * 100;
  }));
  commands.Feed(Command(Cmd_StopScan));
  ASSERT_TRUE(replies.WaitCount(2));
  EXPECT_EQ(replies.Last().Cmd, Cmd_StopScan);
  EXPECT_FALSE(sampler.Recording());

  TIntStreamList scan;
  ASSERT_TRUE(ReadSampleBlock(map, scan));
  ASSERT_GE(scan.Count(), 200);
  for (int32_t i = 0; i < scan.Count(); i += 2) {
    // Gauge A's 1250 µm minus gauge B's -500 µm gives 1750 for every sample.
    EXPECT_EQ(ReadIntAt(scan, i), 1250 - (-500)) << i;  // A - B in µm
    if (i >= 2) {
      // Time stamps are in µs; SampleDue needs at least Interval = 2.0 ms between samples, so
      // consecutive stamps differ by 2000 or more.
      EXPECT_GE(ReadIntAt(scan, i + 1) - ReadIntAt(scan, i - 1), 2000) << i;
    }
  }
  // Every recorded pair needed one read of bus 5.
  EXPECT_GE(sim.ValueReads(5), scan.Count() / 2);
  EXPECT_TRUE(sampler.ReadOK(0));
  EXPECT_TRUE(sampler.ReadOK(1));
}

TEST_F(Channel, StreamFullFiresOnce) {
  EXPECT_FALSE(Lumeno_Thread::SampleDue(1.99, 2.0));
  EXPECT_TRUE(Lumeno_Thread::SampleDue(2.0, 2.0));
  // recordStart is taken now, and the passes below use later counter readings, so Record does not
  // drop them as belonging to an earlier set-up.
  sampler.StartRecording();
  {
    std::lock_guard g(sampler.StreamLock());
    // Filling to MaxCount - 2 leaves room for exactly one (value, time) pair.
    for (int32_t i = 0; i < TIntStreamList::MaxCount - 2; ++i) stream.Add(i);
  }
  int64_t now = QueryPerfCounter();
  // A 3 ms step exceeds the 2 ms Interval, so every pass is due.
  const auto step = static_cast<int64_t>(3.0 / MsPerTick);
  sampler.SamplePass(now += step);  // the last pair fits
  EXPECT_EQ(stream.Count(), TIntStreamList::MaxCount);
  EXPECT_EQ(streamFull, 0);
  // The stream is full, so this pass switches recording off and fires the callback instead of
  // appending.
  sampler.SamplePass(now += step);
  EXPECT_EQ(streamFull, 1);
  EXPECT_FALSE(sampler.Recording());
  // Recording is off, so Record returns before the full check and the callback stays at one.
  sampler.SamplePass(now += step);
  EXPECT_EQ(streamFull, 1);
  EXPECT_EQ(stream.Count(), TIntStreamList::MaxCount);
}

// Double mode: a difference A - B that does not fit the live value is no
// sample (it would wrap round); the last good value stays.
TEST_F(Channel, DifferenceBeyondTheValueRangeIsNoSample) {
  sampler.DoubleMode = true;
  int64_t now = QueryPerfCounter();
  const auto step = static_cast<int64_t>(3.0 / MsPerTick);
  // Passes until both gauges answered (a reply may be late on a busy machine).
  auto passUntilBothRead = [&] {
    for (int i = 0; i < 50; ++i) {
      sampler.SamplePass(now += step);
      if (sampler.ReadOK(0) && sampler.ReadOK(1)) return true;
    }
    return false;
  };
  sampler.SetGauge(0, {5, 1, 1.0, 0.0});   // 1.25 mm -> 1250 µm
  sampler.SetGauge(1, {7, -1, 1.0, 0.0});  // -0.5 mm -> -500 µm
  ASSERT_TRUE(passUntilBothRead());
  EXPECT_EQ(sampler.Value(), 1750);
  // 1.875e9 µm - (-0.75e9 µm) lies beyond the 32-bit value.
  sampler.SetGauge(0, {5, 1, 1.5e6, 0.0});
  sampler.SetGauge(1, {7, -1, 1.5e6, 0.0});
  ASSERT_TRUE(passUntilBothRead());
  EXPECT_EQ(sampler.Value(), 1750);
}

TEST_F(Channel, BadBusIdFailsReadsButSamplingGoesOn) {
  sampler.Start();
  ASSERT_TRUE(WaitUntil([&] { return sampler.ReadOK(0); }));
  // Bus id 300 lies outside 1..249, so reads fail; Execute runs in the test thread and ShowSensor
  // sends no reply.
  TCommandRecord bad = Command(Cmd_ShowSensor, 0, 300);
  commands.Execute(bad);
  ASSERT_TRUE(WaitUntil([&] { return !sampler.ReadOK(0); }));
  EXPECT_TRUE(sampler.Running());
  // A start with a gauge number the channel does not have fails with its code.
  TCommandRecord start = Command(Cmd_StartScan, 0, 9, 1, 0);
  commands.Execute(start);
  EXPECT_EQ(replies.Last().P2, Err_GaugeAnotfound);
  EXPECT_FALSE(sampler.Recording());
  // Magnitude turns -5 into 5, restoring the working bus id.
  TCommandRecord show = Command(Cmd_ShowSensor, 0, -5);
  commands.Execute(show);
  ASSERT_TRUE(WaitUntil([&] { return sampler.ReadOK(0); }));
  EXPECT_TRUE(sampler.Pause(2000));
  EXPECT_TRUE(sampler.Paused());
  // Reads are counted after the pause was acknowledged, so a larger count can only come from
  // passes after Resume.
  int64_t reads = sim.ValueReads(5);
  sampler.Resume();
  ASSERT_TRUE(WaitUntil([&] { return sim.ValueReads(5) > reads; }));
}

TEST(CommandThreadTest, CommandsAndTheirReplies) {
  FakeDAQForm form;
  TIntStreamList stream;
  // The sampler never runs, so WaitIdle returns true at once (running is false) and the channel 0
  // scan break replies with P2 = 0.
  Lumeno_Thread sampler{nullptr};  // never started
  sampler.Stream = &stream;
  form.Threads[0] = &sampler;
  form.BusIds = {{1, 11}, {2, 12}};
  TDAQcmdServerThread commands(form);
  commands.SamplingThread = &sampler;
  Replies replies;
  commands.ReplyCallback = [&](const TCommandRecord& r) { replies.Add(r); };
  int passes = 0;
  commands.CountCallback = [&] { ++passes; };
  commands.Start();

  // p2 is the expected reply P2: commands that do not set it echo the P2 they were fed (reset 5,
  // calibration 4); DoubleSensor for channel 5 gives 8.
  struct Case {
    const char* what;
    TCommandRecord cmd;
    bool replied;
    int32_t p2;
  } cases[] = {
      {"reset", Command(Cmd_Reset, 0, 0, 5), true, 5},
      {"automatic", Command(Cmd_Automatic), true, 0},
      {"request value", Command(Cmd_RequestValue, 0, 0, 7), true, 0},
      {"double sensor ch 0", Command(Cmd_DoubleSensor, 0, 0, 1), true, 0},
      {"double sensor ch 5", Command(Cmd_DoubleSensor, 5, 0, 1), true, 8},
      {"zeroing gauge 2", Command(Cmd_Zeroing, 0, 0, 3, 2, 1), true, 0},
      {"zeroing gauge B", Command(Cmd_Zeroing, 0, 0, 3, 1, 1), true, 0},
      {"calibration max", Command(Cmd_Calibration, 0, 0, 4, 1, 0), true, 4},
      {"show sensor", Command(Cmd_ShowSensor, 0, -42), false, 0},
      {"scan break all", Command(Cmd_ScanBreak, 255, 0, 6), false, 0},
      {"scan break ch 0", Command(Cmd_ScanBreak, 0, 0, 6), true, 0},
      {"scan break ch 1 (no thread)", Command(Cmd_ScanBreak, 1, 0, 6), false, 0},
      {"start scan", Command(Cmd_StartScan, 0, -2, 1, 1), true, 0},
      {"unknown code", Command(99), false, 0},
  };
  for (const auto& c : cases) {
    size_t before = replies.Count();
    commands.Feed(c.cmd);
    // Waiting for each command to finish ties each reply count to its own case.
    ASSERT_TRUE(commands.WaitProcessed(20000)) << c.what;
    EXPECT_EQ(replies.Count(), before + (c.replied ? 1 : 0)) << c.what;
    if (c.replied) {
      EXPECT_EQ(replies.Last().Cmd, c.cmd.Cmd) << c.what;
      EXPECT_EQ(replies.Last().P2, c.p2) << c.what;
    }
  }
  // CountCallback runs after every command, including those without a reply.
  EXPECT_EQ(passes, static_cast<int>(std::size(cases)));
  EXPECT_EQ(form.Mode, Cmd_Automatic);
  EXPECT_TRUE(sampler.DoubleMode);
  // Zeroing of gauge index 1 with Section 1 set its sign to -1; the later StartScan with P2 = 1
  // set it back to +1.
  EXPECT_EQ(sampler.Gauge(1).Sign, 1);  // zeroing of B with section 1 set -1, start scan set +1
  // P1 = -2 selects gauge 2, bus 12, counting the other way.
  EXPECT_EQ(sampler.Gauge(0).BusId, 12);  // start scan: gauge A is gauge 2
  EXPECT_EQ(sampler.Gauge(0).Sign, -1);
  EXPECT_EQ(sampler.Gauge(1).BusId, 11);
  EXPECT_TRUE(sampler.Recording());
  // Zeroing with Extra = 2 skips SetSign but still calls ZeroGauge, so both zeroings appear here.
  std::vector<std::string> want = {"DoubleMode 0 1", "ZeroGauge 0 2", "ZeroGauge 0 1", "Beep 0 0",
                                   "ReadMaxMaster 0 1"};
  EXPECT_EQ(form.Calls, want);
}

// A form operation that raises fails its own command only: the command thread
// goes on with the next command (an exception leaving the thread would end
// the whole program).
TEST(CommandThreadTest, RaisingFormOperationFailsOnlyItsCommand) {
  struct RaisingForm : FakeDAQForm {
    // The exception is caught in Run, so the zeroing sends no reply while the next commands still
    // execute.
    void ZeroGauge(int32_t, int32_t, int32_t, float) override { throw Exception("gauge table unreadable"); }
  } form;
  TDAQcmdServerThread commands(form);
  Replies replies;
  commands.ReplyCallback = [&](const TCommandRecord& r) { replies.Add(r); };
  int passes = 0;
  commands.CountCallback = [&] {
    // The second callback raises; the third still runs, so passes ends at 3.
    if (++passes == 2) throw Exception("counter display gone");
  };
  commands.Start();
  commands.Feed(Command(Cmd_Zeroing, 0, 0, 3, 0, 1));
  commands.Feed(Command(Cmd_RequestValue, 0, 0, 7));
  commands.Feed(Command(Cmd_Reset, 0, 0, 5));
  ASSERT_TRUE(commands.WaitProcessed(20000));
  ASSERT_EQ(replies.Count(), 2u);  // no reply for the zeroing that failed
  EXPECT_EQ(replies.list[0].Cmd, Cmd_RequestValue);
  EXPECT_EQ(replies.list[1].Cmd, Cmd_Reset);
  EXPECT_EQ(passes, 3);
}
