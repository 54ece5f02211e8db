// Latency of the PLC link on the loopback address against the simulated PLC:
//   - a DATAIN change at the PLC until the notification callback runs;
//   - a DATAOUT write until its answer is back.
// Prints p50, p99 and the maximum over 10,000 exchanges each.
//
//   bench_ads [exchanges]

#include "platform/ads/AdsApi.h"
#include "tools/plcsim/PlcSim.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Measures two latencies of the PLC link against a simulated PLC that listens on the loopback
// address. After the link points at the simulator, main resolves symbol handles for DATAIN and
// DATAOUT and subscribes to on-change notifications of DATAIN. For each exchange it changes DATAIN
// and spins until OnSample has bumped GSamples, using the arrival time the callback stored. It
// then times synchronous DATAOUT writes. Report sorts each series and prints p50, p99 and the
// maximum.
std::atomic<uint64_t> GSamples{0};
std::atomic<int64_t> GLastArrival{0};

void OnSample(const TAmsAddr*, const TAdsNotificationHeader*, uintptr_t) {
  // The timestamp is stored before the counter is bumped with release order. A reader that sees
  // the new count with an acquire load therefore also sees this arrival time.
  GLastArrival.store(Clock::now().time_since_epoch().count(), std::memory_order_relaxed);
  GSamples.fetch_add(1, std::memory_order_release);
}

void Report(const char* what, std::vector<double>& us) {
  std::sort(us.begin(), us.end());
  // Picks index q·(n−1), truncated. With 10,000 samples, p99 is index 9899 (from 9899.01).
  auto at = [&](double q) { return us[static_cast<size_t>(q * static_cast<double>(us.size() - 1))]; };
  std::printf("%-34s n=%zu  p50 %7.1f us  p99 %7.1f us  max %8.1f us\n", what, us.size(), at(0.50), at(0.99),
              us.back());
}

}  // namespace

int main(int argc, char** argv) {
  int exchanges = argc > 1 ? std::atoi(argv[1]) : 10000;
  // A non-numeric or negative argument makes atoi yield zero or less, so the default of 10,000 is
  // used instead.
  if (exchanges <= 0) exchanges = 10000;

  TPlcSim sim;
  // The port the simulator returns goes into the link settings, which are set before AdsPortOpen
  // opens the port.
  uint16_t tcpPort = sim.Start("127.0.0.1", 0);
  TAdsLinkSettings settings;
  settings.PlcTcpPort = tcpPort;
  AdsSetLinkSettings(settings);
  if (AdsPortOpen() == 0) return 1;
  TAmsAddr plc;
  AdsGetLocalAddress(&plc);
  // The simulator runs on this host, so the PLC address is the local AMS address with port 301.
  plc.port = 301;
  uint32_t dataIn = 0, dataOut = 0;
  // Each read-write sends the symbol name with its terminating null (size()+1) and reads back a
  // 4-byte handle.
  if (AdsSyncReadWriteReq(&plc, ADSIGRP_SYM_HNDBYNAME, 0, 4, &dataIn, TPlcSim::DataInName.size() + 1,
                          TPlcSim::DataInName.c_str()) != 0 ||
      AdsSyncReadWriteReq(&plc, ADSIGRP_SYM_HNDBYNAME, 0, 4, &dataOut, TPlcSim::DataOutName.size() + 1,
                          TPlcSim::DataOutName.c_str()) != 0) {
    std::fprintf(stderr, "symbol handles failed\n");
    return 1;
  }
  // The notification covers 20 bytes and is sent when the value changes.
  TAdsNotificationAttrib attrib{20, ADSTRANS_SERVERONCHA, 50, 50};
  uint32_t note = 0;
  if (AdsSyncAddDeviceNotificationReq(&plc, ADSIGRP_SYM_VALBYHND, dataIn, &attrib, OnSample, 0, &note) != 0) {
    std::fprintf(stderr, "notification failed\n");
    return 1;
  }
  while (GSamples.load(std::memory_order_acquire) < 1) std::this_thread::yield();   // the initial sample

  std::vector<double> changeUs, writeUs;
  changeUs.reserve(exchanges);
  writeUs.reserve(exchanges);
  TPlcImage image{};
  for (int i = 0; i < exchanges; ++i) {
    // Taking the count before the change lets the wait below end only on a callback that comes
    // after it.
    uint64_t before = GSamples.load(std::memory_order_acquire);
    // A running counter in bytes 0–1 makes every image differ from the previous one, so each
    // change triggers a notification. For example, i=300 gives bytes 44 and 1.
    image[0] = static_cast<uint8_t>(i);
    image[1] = static_cast<uint8_t>(i >> 8);
    image[2] = 1;
    auto t0 = Clock::now();
    sim.SetDataIn(image);
    while (GSamples.load(std::memory_order_acquire) == before) std::this_thread::yield();
    // The end time is the callback's own timestamp, so the time the spin loop takes to notice is
    // not counted.
    auto t1 = Clock::time_point(Clock::duration(GLastArrival.load(std::memory_order_relaxed)));
    changeUs.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
  }
  for (int i = 0; i < exchanges; ++i) {
    // The counter moves to bytes 3–4 for the write series. The write covers the same 20 bytes as
    // the notification.
    image[3] = static_cast<uint8_t>(i);
    image[4] = static_cast<uint8_t>(i >> 8);
    auto t0 = Clock::now();
    if (AdsSyncWriteReq(&plc, ADSIGRP_SYM_VALBYHND, dataOut, 20, image.data()) != 0) {
      std::fprintf(stderr, "write %d failed\n", i);
      return 1;
    }
    writeUs.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
  }
  // The port is closed before the simulator stops.
  AdsPortClose();
  sim.Stop();
  Report("DATAIN change -> callback", changeUs);
  Report("DATAOUT write round trip", writeUs);
  return 0;
}
