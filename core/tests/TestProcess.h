// Helpers for tests that run a peer in a second process and pump messages.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "platform/winmsg/WinMessages.h"
#include "tools/testsupport/PrivateRuntimeDir.h"

// Upper bound of every wait in these tests; they end as soon as the event comes.
constexpr auto TestBound = std::chrono::seconds(20);

// A peer process. Fork it before this process creates any window: the child
// starts without the parent's transport thread.
class TPeerProcess {
public:
  // Body gets a descriptor to report single bytes on and returns the exit code.
  explicit TPeerProcess(const std::function<int(int ReportFd)>& Body) {
    int p[2];
    if (pipe2(p, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    pid_ = fork();
    if (pid_ == 0) {
      close(p[0]);
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      int rc = 98;
      try {
        rc = Body(p[1]);
      } catch (...) {
      }
      _exit(rc);
    }
    close(p[1]);
    fd_ = p[0];
  }
  ~TPeerProcess() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    close(fd_);
  }
  // Next reported byte, or -1 when the peer ended or the bound passed.
  int ReadReport() {
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(std::chrono::milliseconds(TestBound).count())) <= 0) return -1;
    char c;
    ssize_t n = read(fd_, &c, 1);
    if (n == 0) eof_ = true;
    return n == 1 ? c : -1;
  }
  // Waits for the end of the peer (bounded); its exit code, -1 otherwise.
  int Join() {
    while (ReadReport() >= 0) {
    }  // end of file when the peer is gone
    if (!eof_) kill(pid_, SIGKILL);  // the bound passed
    int st = 0;
    waitpid(pid_, &st, 0);
    pid_ = -1;
    return eof_ && WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  }

private:
  pid_t pid_ = -1;
  int fd_ = -1;
  bool eof_ = false;
};

inline void Report(int fd, char c) { (void)!write(fd, &c, 1); }

// Pumps the calling thread's messages until Done holds or the bound passed.
inline bool PumpUntil(const std::function<bool()>& Done,
                      std::chrono::steady_clock::duration Bound = TestBound) {
  const auto end = std::chrono::steady_clock::now() + Bound;
  for (;;) {
    while (PumpOneMessage()) {
    }
    if (Done()) return true;
    auto left = end - std::chrono::steady_clock::now();
    if (left <= std::chrono::steady_clock::duration::zero()) return false;
    WaitForMessage(std::min<std::chrono::steady_clock::duration>(left, std::chrono::milliseconds(100)));
  }
}
