/*
 * Runs the gaugesim program as a child process and checks it through the sensor code: a running
 * simulator must answer value reads on its configured gauges until terminated, and bad arguments
 * must end it with exit code 2. SimProcess starts the program with its standard output on a pipe,
 * treats the first output line as the sign that the port is up, and on destruction sends SIGTERM
 * and reaps the child.
 */
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "core/COMManager.h"
#include "core/QomSys.h"
#include "core/tests/TestProcess.h"
#include "gca/Sensor.h"
#include "platform/serial/tests/PtyLink.h"

// The child is started with the test's own environment.
extern char** environ;

namespace {

// Registering at namespace scope adds these environments before any test runs; the program test
// takes its home directory from PrivateProgramDir::Dir().
const auto* const runtimeDir = ::testing::AddGlobalTestEnvironment(new PrivateRuntimeDir);
const auto* const programDir = ::testing::AddGlobalTestEnvironment(new PrivateProgramDir);

// Runs gaugesim with Args; its first output line says that the port is up.
class SimProcess {
public:
  // The pipe's write end becomes the child's standard output, and the child closes its copy of the
  // read end.
  explicit SimProcess(std::vector<std::string> Args) {
    int out[2];
    if (pipe(out) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_addclose(&fa, out[0]);
    Args.insert(Args.begin(), GAUGESIM_PROGRAM);
    std::vector<char*> argv;
    for (auto& a : Args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // A failed spawn leaves pid_ at -1, so the destructor neither signals nor waits, and FirstLine
    // returns "" once the pipe reports end-of-file.
    if (posix_spawn(&pid_, GAUGESIM_PROGRAM, &fa, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&fa);
    // With the parent's write end closed, a read returns end-of-file when the child exits instead
    // of waiting out the bound.
    close(out[1]);
    out_ = out[0];
  }
  ~SimProcess() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      int status;
      waitpid(pid_, &status, 0);
    }
    close(out_);
  }
  // The first line of output, or "" when none came within the bound.
  std::string FirstLine() {
    std::string line;
    auto end = std::chrono::steady_clock::now() + TestBound;
    while (std::chrono::steady_clock::now() < end) {
      pollfd p{out_, POLLIN, 0};
      // Polling in 100 ms steps keeps rechecking the deadline, and reading one byte at a time
      // consumes nothing past the newline.
      if (poll(&p, 1, 100) <= 0) continue;
      char c;
      if (read(out_, &c, 1) != 1) break;
      if (c == '\n') return line;
      line += c;
    }
    return "";
  }
  // Waits without signalling, for runs that must end on their own; a child killed by a signal
  // yields -1.
  int Exit() {
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

private:
  pid_t pid_ = -1;
  int out_ = -1;
};

}  // namespace

TEST(GaugeSimProgramTest, ServesItsGaugesUntilTerminated) {
  AppDir = PrivateProgramDir::Dir();
  // Gauge 5 reads a constant 1.5 mm; gauge 9 follows 0 mm at 0 s to 2 mm at 1 s, repeating every
  // second.
  SimProcess sim({"--home", AppDir, "--port", "5", "--gauge", "5=1.5", "--gauge", "9=0,1:2"});
  std::string first = sim.FirstLine();
  // rfind at position 0 tests for a prefix; the line is printed only after the simulator is
  // constructed, so the port exists when it arrives.
  ASSERT_EQ(first.rfind("COM5 -> /dev/", 0), 0u) << first;
  COMManager().Rescan();
  TSensor s("Program");
  ASSERT_TRUE(s.SetComPort(5));
  ASSERT_TRUE(s.OpenBus());
  float v = 0;
  uint8_t status;
  EXPECT_EQ(s.ReadGaugeValue(5, 1, v, status), 0);
  EXPECT_FLOAT_EQ(v, 1.5f);
  EXPECT_EQ(s.ReadGaugeValue(9, 1, v, status), 0);
  // The profile value depends on when the read lands, so only its range is checked.
  EXPECT_GE(v, 0.0f);
  EXPECT_LE(v, 2.0f);
  // Id 6 was never configured, so the read must end without a reply.
  EXPECT_EQ(s.ReadGaugeValue(6, 1, v, status), TSensor::ErrNoReply);
}

TEST(GaugeSimProgramTest, RefusesBadArguments) {
  // Each case fails in argument checking: no gauge, port 0 outside 1..99, id 250 above 249, and a
  // value that is not a number.
  for (std::vector<std::string> args : {std::vector<std::string>{"--port", "5"},
                                        {"--port", "0", "--gauge", "5"},
                                        {"--port", "5", "--gauge", "250"},
                                        {"--port", "5", "--gauge", "5=x"}}) {
    SimProcess sim(args);
    EXPECT_EQ(sim.Exit(), 2);
  }
}
