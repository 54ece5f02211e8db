// gaugesim: simulated gauges on a pseudo-terminal, linked as COMn in the port
// directory, until interrupted.
//
//   gaugesim --home DIR --port N [--echo] [--delay-us US] --gauge ID[=MM[,T:MM...]] ...
//
// A gauge is given as its bus id, optionally with a constant reading in mm or a
// profile of time:value points (seconds, mm) after the first value at time 0.
#include <signal.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tools/gaugesim/GaugeSim.h"

namespace {

volatile sig_atomic_t stopRequested = 0;
void OnSignal(int) { stopRequested = 1; }

bool ParseDouble(const std::string& s, double& v) {
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  return ec == std::errc() && end == s.data() + s.size();
}

bool ParseGauge(const std::string& arg, int& id, std::vector<TGaugeProfilePoint>& profile) {
  auto eq = arg.find('=');
  std::string idText = arg.substr(0, eq);
  auto [end, ec] = std::from_chars(idText.data(), idText.data() + idText.size(), id);
  if (ec != std::errc() || end != idText.data() + idText.size() || id < 1 || id > 249) return false;
  profile.clear();
  if (eq == std::string::npos) {
    profile.push_back({0.0, 0.0});
    return true;
  }
  std::string rest = arg.substr(eq + 1);
  size_t pos = 0;
  bool first = true;
  while (pos <= rest.size()) {
    size_t comma = rest.find(',', pos);
    std::string item = rest.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos);
    TGaugeProfilePoint p;
    if (first) {
      if (!ParseDouble(item, p.ValueMm)) return false;
    } else {
      auto colon = item.find(':');
      if (colon == std::string::npos || !ParseDouble(item.substr(0, colon), p.TimeS) ||
          !ParseDouble(item.substr(colon + 1), p.ValueMm))
        return false;
    }
    profile.push_back(p);
    first = false;
    if (comma == std::string::npos) break;
    pos = comma + 1;
  }
  return true;
}

int Usage() {
  std::fprintf(stderr, "usage: gaugesim --home DIR --port N [--echo] [--delay-us US] --gauge ID[=MM[,T:MM...]]...\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string home;
  int port = 0, delayUs = 0;
  bool echo = false;
  std::vector<std::pair<int, std::vector<TGaugeProfilePoint>>> gauges;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto next = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    if (a == "--home") {
      const char* v = next();
      if (!v) return Usage();
      home = v;
    } else if (a == "--port") {
      const char* v = next();
      if (!v) return Usage();
      port = std::atoi(v);
    } else if (a == "--delay-us") {
      const char* v = next();
      if (!v) return Usage();
      delayUs = std::atoi(v);
    } else if (a == "--echo") {
      echo = true;
    } else if (a == "--gauge") {
      const char* v = next();
      int id = 0;
      std::vector<TGaugeProfilePoint> profile;
      if (!v || !ParseGauge(v, id, profile)) return Usage();
      gauges.emplace_back(id, std::move(profile));
    } else {
      return Usage();
    }
  }
  if (port < 1 || port > 99 || gauges.empty()) return Usage();
  // The signals stay blocked except while waiting, so none is lost between
  // the check and the wait.
  sigset_t block, old;
  sigemptyset(&block);
  sigaddset(&block, SIGINT);
  sigaddset(&block, SIGTERM);
  sigprocmask(SIG_BLOCK, &block, &old);
  signal(SIGINT, OnSignal);
  signal(SIGTERM, OnSignal);
  try {
    TGaugeSim sim(port, home);
    sim.SetEcho(echo);
    sim.SetReplyDelayUs(delayUs);
    for (auto& [id, profile] : gauges) {
      sim.AddGauge(static_cast<uint8_t>(id));
      sim.SetProfile(static_cast<uint8_t>(id), profile);
    }
    std::printf("COM%d -> %s\n", port, sim.DevicePath().c_str());
    std::fflush(stdout);
    while (!stopRequested) sigsuspend(&old);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "gaugesim: %s\n", e.what());
    return 1;
  }
  return 0;
}
