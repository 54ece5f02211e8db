// Test support: a private runtime directory per test program, and unique names.
//
// Including this header gives the test program its own XDG_RUNTIME_DIR for the
// whole run, so that sockets, broadcasts and named objects of test programs
// running in parallel never meet.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

class PrivateRuntimeDir : public ::testing::Environment {
public:
  void SetUp() override {
    char dir[] = "/tmp/lumeno-test-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    dir_ = dir;
    setenv("XDG_RUNTIME_DIR", dir, 1);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

private:
  std::string dir_;
};

// Registered once per test program, however many files include this header.
inline const ::testing::Environment* const PrivateRuntimeDirEnvironment =
    ::testing::AddGlobalTestEnvironment(new PrivateRuntimeDir);

// A name no other test process uses at the same time.
inline std::string UniqueName(const char* what) {
  return std::string(what) + "-" + std::to_string(getpid()) + "-" + std::to_string(random());
}
