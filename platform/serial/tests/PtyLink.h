// Test helpers: a private program directory per test process and a
// pseudo-terminal linked into its port directory as COMn.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

class PrivateProgramDir : public ::testing::Environment {
public:
  void SetUp() override {
    char dir[] = "/tmp/lumeno-serial-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    dir_ = dir;
    setenv("LUMENO_HOME", dir, 1);
    std::filesystem::create_directories(dir_ + "/ports");
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  static std::string Dir() { return getenv("LUMENO_HOME"); }

private:
  std::string dir_;
};

// The master side of a pseudo-terminal whose other side is linked as COMn.
class PtyLink {
public:
  explicit PtyLink(int Port) {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) throw std::runtime_error("pty");
    char name[128];
    ptsname_r(master_, name, sizeof name);
    device_ = name;
    // Keep the line up between openers.
    hold_ = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    termios t;
    tcgetattr(hold_, &t);
    cfmakeraw(&t);
    tcsetattr(hold_, TCSANOW, &t);
    link_ = PrivateProgramDir::Dir() + "/ports/COM" + std::to_string(Port);
    std::filesystem::remove(link_);
    std::filesystem::create_symlink(device_, link_);
  }
  ~PtyLink() {
    Unlink();
    ::close(hold_);
    ::close(master_);
  }
  void Unlink() {
    std::error_code ec;
    std::filesystem::remove(link_, ec);
  }
  int Master() const { return master_; }
  const std::string& Device() const { return device_; }
  void Send(const std::string& s) { [[maybe_unused]] auto n = ::write(master_, s.data(), s.size()); }
  // Reads what the port sent, waiting up to 10 s for the first bytes.
  std::string Receive(size_t Want) {
    std::string out;
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (out.size() < Want && std::chrono::steady_clock::now() < end) {
      pollfd p{master_, POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      char buf[256];
      ssize_t n = ::read(master_, buf, sizeof buf);
      if (n > 0) out.append(buf, static_cast<size_t>(n));
    }
    return out;
  }

private:
  int master_ = -1;
  int hold_ = -1;
  std::string device_;
  std::string link_;
};
