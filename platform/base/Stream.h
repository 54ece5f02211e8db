// The platform's stream: an abstract byte stream with a position.
//
// Read and Write transfer at most Count bytes and return how many they
// moved; ReadBuffer and WriteBuffer insist on all of them and raise
// EReadError or EWriteError on a short transfer.
#pragma once

#include <cstdint>

#include "platform/base/Exception.h"

class EReadError : public Exception {
public:
  explicit EReadError(const std::string& message = "Stream read error") : Exception(message) {}
};

class EWriteError : public Exception {
public:
  explicit EWriteError(const std::string& message = "Stream write error") : Exception(message) {}
};

// Seek origins.
constexpr int soFromBeginning = 0;
constexpr int soFromCurrent = 1;
constexpr int soFromEnd = 2;

class TStream {
public:
  virtual ~TStream() = default;

  virtual int64_t GetSize();
  virtual void SetSize(int64_t NewSize) = 0;
  virtual int32_t Read(void* Buffer, int32_t Count) = 0;
  virtual int32_t Write(const void* Buffer, int32_t Count) = 0;
  // Returns the new position.
  virtual int64_t Seek(int64_t Offset, int Origin) = 0;

  int64_t GetPosition() { return Seek(0, soFromCurrent); }
  void SetPosition(int64_t Position) { Seek(Position, soFromBeginning); }

  void ReadBuffer(void* Buffer, int32_t Count);
  void WriteBuffer(const void* Buffer, int32_t Count);
};
