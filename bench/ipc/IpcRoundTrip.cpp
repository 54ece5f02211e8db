// Measures the IPC between two processes on this machine:
//  1. the round trip of a synchronous send (a 32-byte gauge command image,
//     service "1000", data type "1013") from the server to a logged-in client;
//  2. the hand-over of a full scan (65,535 pairs) through a channel's shared
//     block: the client writes it on request, the server reads it afterwards.
// Usage: bench_ipc [round trips]   (default 20000)
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "core/AIPCClient.h"
#include "core/AIPCServer.h"
#include "core/IntStreamList.h"
#include "core/MapStream.h"

namespace {

using Clock = std::chrono::steady_clock;

// Times two kinds of IPC between a parent server and a forked client. The parent makes a temporary
// runtime directory and creates the shared block before forking. The child logs in as a DAQ client
// and writes a full scan into the block whenever it gets data type "2000". The parent pumps
// messages until the login arrives, then times synchronous 32-byte sends and 200 scan hand-overs,
// in which SendData returns only after the client has written the block and the parent then reads
// it. Both processes drive their callbacks through PumpUntil.
double Micro(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

// Takes the vector by value, so sorting leaves the caller's series untouched. The index rounds to
// the nearest element: with 20,000 values, p=0.99 gives 19799.01+0.5, which becomes 19799, and
// p=1.0 gives the maximum.
double Percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  size_t i = static_cast<size_t>(p * static_cast<double>(v.size() - 1) + 0.5);
  return v[i];
}

// Drains every pending message, checks the condition, and then waits up to 100 ms for the next
// message. After 30 s without success it exits with status 2.
void PumpUntil(const std::function<bool()>& done) {
  const auto end = Clock::now() + std::chrono::seconds(30);
  while (!done()) {
    while (PumpOneMessage()) {
    }
    if (done()) return;
    if (Clock::now() > end) {
      std::fprintf(stderr, "bench_ipc: peer did not answer\n");
      exit(2);
    }
    WaitForMessage(std::chrono::milliseconds(100));
  }
}

int Client(const std::string& block) {
  // Opens the same named block the parent created before the fork.
  TMapStream map(block, TMapStream::SampleBlockSize, 2000);
  TIntStreamList scan;
  // 65,535 pairs make 131,070 integers, the count the server checks after reading.
  for (int i = 0; i < 65535; ++i) {
    scan.Add(i % 5000);
    scan.Add(i * 2000);
  }
  TAIPCClient client;
  client.SessionName = "QOM";
  client.Kind = "DAQ";
  client.ClientName = "Lumeno2009";
  // Logging in on the server's startup message, and again right away if already connected, covers
  // both orders in which the two processes come up.
  client.OnServerStartUp = [](TAIPCClient& c) { c.LogIn(c.Password, 0); };
  bool done = false;
  // The server's shutdown is the only thing that ends the client's pump loop.
  client.OnServerShutDown = [&](TAIPCClient&) { done = true; };
  client.OnIPCBuffer = [&](TAIPCBase&, TPeerId, PAIPCBuffer b) {
    // Only data type "2000" triggers the block write. The timed "1013" sends need no work from the
    // client.
    if (b->DataType.View() == "2000") WriteSampleBlock(map, scan);
  };
  client.SetActive(true);
  client.Connect(0);
  if (client.Connected()) client.LogIn(client.Password, 0);
  PumpUntil([&] { return done; });
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Any argument below 100 rounds is raised to 100.
  const int rounds = argc > 1 ? std::max(100, atoi(argv[1])) : 20000;
  char dir[] = "/tmp/lumeno-bench-XXXXXX";
  if (!mkdtemp(dir)) return 1;
  // Set before the fork, so the child inherits it and both processes use the same temporary
  // directory.
  setenv("XDG_RUNTIME_DIR", dir, 1);
  const std::string block = "CNCCH0-bench-" + std::to_string(getpid());
  TMapStream map(block, TMapStream::SampleBlockSize, 2000);  // the server's block exists first

  pid_t child = fork();
  if (child == 0) {
    // The child is killed if the parent dies, so an aborted run leaves no orphan client.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // _exit skips the destructors and exit handlers the child inherited from the parent through
    // the fork.
    _exit(Client(block));
  }

  TAIPCServer server;
  server.TimeOut = 2000;
  server.SessionName = "QOM";
  TPeerId daq = 0;
  server.OnClientLogIn = [&](TAIPCServer&, TAIPCClientItem& c, bool&) { daq = c.Handle; };
  server.SetActive(true);
  // daq stays 0 until OnClientLogIn stores the client's handle.
  PumpUntil([&] { return daq != 0; });

  uint8_t image[32] = {0, 6, 0, 1};
  std::vector<double> rt;
  rt.reserve(static_cast<size_t>(rounds));
  // The first 1,000 sends are not recorded, so setup costs stay out of the percentiles.
  for (int i = 0; i < 1000; ++i) server.SendData(daq, image, 32, "1000", "1013");  // warm-up
  for (int i = 0; i < rounds; ++i) {
    auto t0 = Clock::now();
    server.SendData(daq, image, 32, "1000", "1013");
    rt.push_back(Micro(Clock::now() - t0));
  }

  std::vector<double> write, read, total;
  TIntStreamList got;
  for (int i = 0; i < 200; ++i) {
    auto t0 = Clock::now();
    server.SendData(daq, nullptr, 0, "1000", "2000");  // returns after the client wrote the block
    auto t1 = Clock::now();
    // The block must hold the full 131,070 integers; anything else ends with status 3.
    if (!ReadSampleBlock(map, got) || got.Count() != 131070) {
      std::fprintf(stderr, "bench_ipc: scan hand-over failed\n");
      return 3;
    }
    auto t2 = Clock::now();
    write.push_back(Micro(t1 - t0));
    read.push_back(Micro(t2 - t1));
    total.push_back(Micro(t2 - t0));
  }

  // waitpid returns once the client has ended, which it does after its shutdown callback.
  server.SetActive(false);
  int st = 0;
  waitpid(child, &st, 0);
  std::filesystem::remove_all(dir);

  std::printf("synchronous send round trip, 32-byte image, %d sends: p50 %.1f us, p99 %.1f us, max %.1f us\n",
              rounds, Percentile(rt, 0.5), Percentile(rt, 0.99), Percentile(rt, 1.0));
  std::printf("full scan hand-over (65,535 pairs, 524,284 bytes), 200 scans:\n");
  std::printf("  request + client writes block: p50 %.1f us, p99 %.1f us\n", Percentile(write, 0.5),
              Percentile(write, 0.99));
  std::printf("  server reads and clears block: p50 %.1f us, p99 %.1f us\n", Percentile(read, 0.5),
              Percentile(read, 0.99));
  std::printf("  whole hand-over:               p50 %.1f us, p99 %.1f us\n", Percentile(total, 0.5),
              Percentile(total, 0.99));
  return 0;
}
