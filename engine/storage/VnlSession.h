// Abstract base of the engine's sessions (local and remote).
#pragma once

#include <cstdint>

class TVnlSession {
public:
  virtual ~TVnlSession() = default;
  virtual bool IsConnected() = 0;
  // The session's id or a negative code.
  virtual int16_t Connect(int sessionNumber) = 0;
  virtual void Close() = 0;
};
