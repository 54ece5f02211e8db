#include "core/QomSys.h"

#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <system_error>

#include "platform/winmsg/WinMessages.h"

namespace {

std::string ExecutablePath() {
  std::error_code ec;
  auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : p.string();
}

std::string ProgramDirectory(const std::string& appPath) {
  // Installations and tests may name the program directory explicitly.
  if (const char* home = std::getenv("LUMENO_HOME"); home && *home) {
    std::string dir = home;
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    return dir;
  }
  return std::filesystem::path(appPath).parent_path().string();
}

std::mutex hookMutex;
std::function<void()> pumpHook;

}  // namespace

std::string AppPath = ExecutablePath();
std::string AppDir = ProgramDirectory(AppPath);
std::string AppName = std::filesystem::path(AppPath).filename().string();
int64_t PerfFrequency = 1000000000;  // nanoseconds of the monotonic clock
double MsPerTick = 1000.0 / 1000000000.0;
int32_t LanguageOffset = 0;

int64_t QueryPerfCounter() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

uint64_t TickCountMs() { return static_cast<uint64_t>(QueryPerfCounter() / 1000000); }

void SetPumpMessagesHook(std::function<void()> Hook) {
  std::lock_guard lock(hookMutex);
  pumpHook = std::move(Hook);
}

static bool HasPumpHook() {
  std::lock_guard lock(hookMutex);
  return static_cast<bool>(pumpHook);
}

void QomPumpMessages() {
  PumpOneMessage();
  std::function<void()> hook;
  {
    std::lock_guard lock(hookMutex);
    hook = pumpHook;
  }
  if (hook) hook();
}

// Pumps until Done() holds; sleeps on the message queue in between, so the
// wait costs no processor time. A toolkit hook cannot wake the queue, so with
// a hook the sleeps are cut into 1 ms slices.
template <class TDone, class TLeft>
static void PumpUntil(TDone Done, TLeft LeftNs) {
  for (;;) {
    QomPumpMessages();
    if (Done()) return;
    int64_t left = LeftNs();
    if (left < 1) left = 1;
    if (HasPumpHook() && left > 1000000) left = 1000000;
    WaitForMessage(std::chrono::nanoseconds(left));
  }
}

void WaitMs(uint32_t N) {
  const uint64_t start = TickCountMs();  // local to this wait
  PumpUntil([&] { return TickCountMs() - start > N; },
            [&] {
              int64_t target = static_cast<int64_t>(start + N + 1) * 1000000;
              return target - QueryPerfCounter();
            });
}

void WaitPrecise(int64_t N) {
  const int64_t start = QueryPerfCounter();  // local to this wait
  PumpUntil([&] { return static_cast<double>(QueryPerfCounter() - start) * MsPerTick > static_cast<double>(N); },
            [&] {
              double targetTicks = static_cast<double>(N) / MsPerTick;
              return static_cast<int64_t>(targetTicks) + 1 - (QueryPerfCounter() - start);
            });
}
