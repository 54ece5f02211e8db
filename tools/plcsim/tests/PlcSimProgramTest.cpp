// The plcsim program driven through its command line and control channel,
// with the ADS calls as its client.
#include "platform/ads/AdsApi.h"
#include "tools/plcsim/PlcSim.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <mutex>
#include <spawn.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

// Passed to posix_spawn, so the child runs with this test's environment.
extern char** environ;

namespace {

// The program with pipes on its standard input and output.
class TPlcSimProcess {
public:
  // Starts PLCSIM_PROGRAM, which is both the path run and argv[0], with pipes on its standard
  // input and output; if a pipe cannot be made, FPid stays -1 and Started() reports false.
  explicit TPlcSimProcess(std::vector<std::string> args) {
    int in[2], out[2];
    if (::pipe(in) != 0 || ::pipe(out) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child reads from the read end of "in" and writes to the write end of "out"; closing the
    // parent's ends in the child lets end of file reach each side.
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, in[1]);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    args.insert(args.begin(), PLCSIM_PROGRAM);
    std::vector<char*> argv;
    // The pointers point into args, which lives until posix_spawn returns.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawn(&FPid, PLCSIM_PROGRAM, &actions, nullptr, argv.data(), environ) != 0) FPid = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    // The parent keeps the write end of the child's input and the read end of its output.
    FIn = in[1];
    FOut = out[0];
  }
  // Closing the input first gives the program end of input, which ends its command loop; only a
  // child still running under WNOHANG is killed and then reaped.
  ~TPlcSimProcess() {
    if (FIn >= 0) ::close(FIn);
    if (FPid > 0) {
      int status;
      if (::waitpid(FPid, &status, WNOHANG) == 0) {
        ::kill(FPid, SIGKILL);
        ::waitpid(FPid, &status, 0);
      }
    }
    if (FOut >= 0) ::close(FOut);
  }
  bool Started() const { return FPid > 0; }

  // One reply line, or "" when none comes within the bound.
  std::string ReadLine() {
    // Reads arrive in chunks of up to 256 bytes that may hold several lines, so any text after the
    // first newline stays in FBuffer for the next call.
    for (;;) {
      if (auto nl = FBuffer.find('\n'); nl != std::string::npos) {
        std::string line = FBuffer.substr(0, nl);
        FBuffer.erase(0, nl + 1);
        return line;
      }
      pollfd p{FOut, POLLIN, 0};
      // Waits at most 20 seconds; a timeout or a poll error gives "".
      if (::poll(&p, 1, 20000) != 1) return "";
      char chunk[256];
      ssize_t n = ::read(FOut, chunk, sizeof chunk);
      // End of file or a read error also gives "", so callers cannot tell a lost program from a
      // silent one.
      if (n <= 0) return "";
      FBuffer.append(chunk, static_cast<size_t>(n));
    }
  }
  std::string Command(const std::string& line) {
    std::string text = line + "\n";
    // A short write counts as failure, and then no reply is read.
    if (::write(FIn, text.data(), text.size()) != static_cast<ssize_t>(text.size())) return "";
    return ReadLine();
  }
  // The exit status, once the program ended (its output closes); -2 when it
  // does not end within the bound.
  int Wait() {
    // Drains output until read returns 0, meaning the child closed its standard output, before the
    // blocking waitpid.
    for (;;) {
      pollfd p{FOut, POLLIN, 0};
      if (::poll(&p, 1, 20000) != 1) return -2;
      char chunk[256];
      if (::read(FOut, chunk, sizeof chunk) <= 0) break;
    }
    int status;
    if (::waitpid(FPid, &status, 0) != FPid) return -2;
    FPid = -1;
    // A program ended by a signal reports -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

private:
  pid_t FPid = -1;
  int FIn = -1;
  int FOut = -1;
  std::string FBuffer;
};

// Shared between the notification callback and the test thread; the lock and condition variable
// let the test wait for a given sample count.
std::atomic<int> GSamples{0};
TPlcImage GLast{};
std::mutex GLock;
std::condition_variable GArrived;

// Copies at most one image of the sample, so a longer sample cannot overrun GLast.
void OnSample(const TAmsAddr*, const TAdsNotificationHeader* header, uintptr_t) {
  std::lock_guard l(GLock);
  std::copy_n(header->data, std::min<size_t>(header->cbSampleSize, GLast.size()), GLast.begin());
  ++GSamples;
  GArrived.notify_all();
}

}  // namespace

TEST(PlcSimProgram, ServesTheLinkAndTakesControlCommands) {
  // Port 0 lets the program pick a free TCP port, which the test reads back from the "listening"
  // line.
  TPlcSimProcess sim({"--host", "127.0.0.1", "--port", "0", "--netid", "10.4.4.4.1.1"});
  ASSERT_TRUE(sim.Started());
  std::string listening = sim.ReadLine();
  ASSERT_EQ(listening.rfind("listening 127.0.0.1 ", 0), 0u) << listening;
  TAdsLinkSettings settings;
  settings.PlcTcpPort = static_cast<uint16_t>(std::stoi(listening.substr(20)));
  // Must match the --netid given to the program, or the link reaches no PLC.
  settings.TargetNetId = TAmsNetId{{10, 4, 4, 4, 1, 1}};
  AdsSetLinkSettings(settings);
  ASSERT_NE(AdsPortOpen(), 0);
  TAmsAddr plc;
  ASSERT_EQ(AdsGetLocalAddress(&plc), 0);
  // 301 is the AMS port plcsim uses unless --ams-port is given.
  plc.port = 301;

  // The notification length of 20 bytes matches the image size that OnSample copies.
  TAdsNotificationAttrib attrib{20, ADSTRANS_SERVERONCHA, 50, 50};
  uint32_t note = 0;
  ASSERT_EQ(AdsSyncAddDeviceNotificationReq(&plc, ADSIGRP_SYM_VALBYHND, TPlcSim::DataInHandle, &attrib, OnSample,
                                            0, &note),
            0);
  EXPECT_EQ(sim.Command("datain 0102030405060708090a0b0c0d0e0f1011121314"), "ok");
  {
    std::unique_lock l(GLock);
    // The predicate asks for exactly two samples, so a third arriving before the check makes the
    // wait time out.
    ASSERT_TRUE(GArrived.wait_for(l, std::chrono::seconds(20), [] { return GSamples == 2; }));
    EXPECT_EQ(GLast[0], 1);
    // 0x14 is the last byte of the hex text sent above, so GLast holds the new DATAIN.
    EXPECT_EQ(GLast[19], 0x14);
  }
  TPlcImage out{};
  out[0] = 0xAB;
  ASSERT_EQ(AdsSyncWriteReq(&plc, ADSIGRP_SYM_VALBYHND, TPlcSim::DataOutHandle, 20, out.data()), 0);
  // The written first byte 0xAB comes back as "ab" followed by 38 zeros.
  EXPECT_EQ(sim.Command("get dataout"), "ab" + std::string(38, '0'));
  // Two requests reached the program: the notification request and the write.
  EXPECT_EQ(sim.Command("requests"), "2");
  // The port is closed before "quit", so the program does not stop under an open link.
  EXPECT_EQ(AdsPortClose(), 0);
  EXPECT_EQ(sim.Command("quit"), "ok");
  EXPECT_EQ(sim.Wait(), 0);
}

// "10.4.4" is not a six-part net id, so the program prints its usage and exits with status 2.
TEST(PlcSimProgram, RefusesABadCommandLine) {
  TPlcSimProcess sim({"--netid", "10.4.4"});
  ASSERT_TRUE(sim.Started());
  EXPECT_EQ(sim.Wait(), 2);
}
