// One client logged in to the IPC server.
#pragma once

#include <string>

#include "platform/winmsg/WinMessages.h"

struct TAIPCClientItem {
  std::string Name;
  std::string Password;
  std::string Kind;  // "DAQ" or "CNC"
  TPeerId Handle = 0;
};
