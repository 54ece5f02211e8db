// plcsim: the simulated PLC as a program. Listens for AMS/TCP on a local
// address, prints "listening <host> <port>" and then takes control commands
// on standard input (see PlcSimCommand.h) until "quit" or end of input.
//
//   plcsim [--host 127.0.0.1] [--port 0] [--netid 127.0.0.1.1.1] [--ams-port 301]

#include "platform/base/Exception.h"
#include "tools/plcsim/PlcSim.h"
#include "tools/plcsim/PlcSimCommand.h"

#include <charconv>
#include <cstring>
#include <iostream>
#include <string>

namespace {

bool ParsePort(const char* text, uint16_t& port) {
  auto [end, ec] = std::from_chars(text, text + std::strlen(text), port);
  return ec == std::errc() && *end == 0;
}

int Usage() {
  std::cerr << "usage: plcsim [--host ADDRESS] [--port TCPPORT] [--netid A.B.C.D.E.F] [--ams-port PORT]\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string host = "127.0.0.1";
  uint16_t port = 0;
  TPlcSim sim;
  TAmsAddr address = sim.Address();
  for (int i = 1; i < argc; ++i) {
    std::string option = argv[i];
    if (i + 1 >= argc) return Usage();
    const char* value = argv[++i];
    if (option == "--host") {
      host = value;
    } else if (option == "--port") {
      if (!ParsePort(value, port)) return Usage();
    } else if (option == "--ams-port") {
      if (!ParsePort(value, address.port)) return Usage();
    } else if (option == "--netid") {
      auto id = AmsNetIdFromString(value);
      if (!id) return Usage();
      address.netId = *id;
    } else {
      return Usage();
    }
  }
  sim.SetAddress(address);
  try {
    uint16_t bound = sim.Start(host, port);
    std::cout << "listening " << host << " " << bound << std::endl;
  } catch (const Exception& e) {
    std::cerr << e.Message() << "\n";
    return 1;
  }
  std::string line;
  bool quit = false;
  while (!quit && std::getline(std::cin, line)) {
    if (line.empty()) continue;
    std::cout << PlcSimCommand(sim, line, quit) << std::endl;
  }
  sim.Stop();
  return 0;
}
