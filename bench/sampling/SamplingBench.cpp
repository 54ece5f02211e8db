// Samples one channel (one gauge) against the simulated gauge bus for a while
// and reports the interval between recorded samples (p50, p99, max) and the
// processor time the sampling thread used.
//
//   bench_sampling [seconds=10] [reply delay µs=0]
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/COMManager.h"
#include "core/IntStreamList.h"
#include "core/QomSys.h"
#include "daq/Lumeno_Thread.h"
#include "gca/Sensor.h"
#include "tools/gaugesim/GaugeSim.h"

namespace {

// CPU seconds of each thread of this process whose name starts with Prefix.
double ThreadCpuSeconds(const std::string& Prefix) {
  // Runs one simulated gauge at bus address 5 on simulated port 1 with a set value profile, and
  // samples it with Lumeno_Thread into an int stream for the given number of seconds. Temporary
  // home and runtime directories are set before anything starts. The interval statistics come from
  // differences between the odd-index stream entries. The CPU time comes from /proc for threads
  // named "sampling" and "gaugesim", read while those threads still exist.
  double total = 0;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    std::getline(comm, name);
    // rfind with position 0 matches only at the start, so this is a prefix test.
    if (name.rfind(Prefix, 0) != 0) continue;
    std::ifstream stat(task.path() / "stat");
    std::string line;
    std::getline(stat, line);
    // Fields after the command's closing parenthesis; utime and stime are 14 and 15.
    std::istringstream rest(line.substr(line.rfind(')') + 2));
    std::string field;
    long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i) {
      if (i == 14) utime = std::stoll(field);
      if (i == 15) stime = std::stoll(field);
    }
    // Clock ticks divided by the ticks per second give seconds; for example, 250 ticks at 100 per
    // second is 2.5 s.
    total += static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
  }
  return total;
}

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 10.0;
  const int delayUs = argc > 2 ? std::atoi(argv[2]) : 0;
  char dir[] = "/tmp/lumeno-bench-XXXXXX";
  if (!mkdtemp(dir)) return 1;
  // The environment and AppDir are set before the simulator and the sensor are built, so both use
  // the temporary directory.
  setenv("LUMENO_HOME", dir, 1);
  setenv("XDG_RUNTIME_DIR", dir, 1);
  AppDir = dir;
  int rc = 0;
  {
    TGaugeSim sim(1);
    sim.AddGauge(5);
    sim.SetProfile(5, {{0.0, 0.0}, {0.5, 2.0}, {1.0, 0.0}});
    sim.SetReplyDelayUs(delayUs);
    // Rescan runs after the simulator exists, so the simulated port can be found.
    COMManager().Rescan();
    TSensor sensor("SensorCH0");
    sensor.SetComPort(1);
    if (!sensor.OpenBus()) {
      std::fprintf(stderr, "cannot open the simulated bus\n");
      return 1;
    }
    TIntStreamList stream;
    Lumeno_Thread sampler(nullptr);
    sampler.Sensor = &sensor;
    sampler.Stream = &stream;
    sampler.SetBusId(0, 5);
    sampler.Start();
    sampler.StartRecording();
    const int64_t start = QueryPerfCounter();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    sampler.StopRecording();
    const double wall = static_cast<double>(QueryPerfCounter() - start) * MsPerTick / 1000.0;
    // CPU time is read before Terminate, while the threads are still listed under /proc/self/task.
    const double samplingCpu = ThreadCpuSeconds("sampling");
    const double simCpu = ThreadCpuSeconds("gaugesim");
    sampler.Terminate();
    sampler.WaitFor();

    std::vector<int32_t> gaps;
    // The entries at odd indexes 1, 3, 5… are differenced. A stream of 6 entries gives 2 gaps, and
    // n gaps mean n+1 samples.
    for (int32_t i = 3; i < stream.Count(); i += 2) gaps.push_back(ReadIntAt(stream, i) - ReadIntAt(stream, i - 2));
    if (gaps.empty()) {
      std::fprintf(stderr, "no samples\n");
      rc = 1;
    } else {
      std::sort(gaps.begin(), gaps.end());
      // The index p·n is clamped to the last element: with 1,000 gaps, p99 is index 990.
      auto pct = [&](double p) { return gaps[std::min(gaps.size() - 1, static_cast<size_t>(p * gaps.size()))]; };
      std::printf("samples %zu in %.2f s (%.1f per s)\n", gaps.size() + 1, wall, (gaps.size() + 1) / wall);
      std::printf("interval us: p50 %d  p99 %d  max %d  min %d\n", pct(0.50), pct(0.99), gaps.back(), gaps.front());
      std::printf("cpu of the sampling thread: %.2f s = %.1f%% of one core (simulator: %.1f%%)\n", samplingCpu,
                  100.0 * samplingCpu / wall, 100.0 * simCpu / wall);
    }
  }
  // The inner block has closed by now, so the simulator and sensor are destroyed before their
  // directory is removed.
  std::filesystem::remove_all(dir);
  return rc;
}
