// Positioned stream over one file, for the files that are not paged (log,
// lock file, import and export): every transfer names its position, failures
// are status codes, and byte ranges can be locked.
#pragma once

#include <cstdint>
#include <string>

class TVnlEncryption;

// Status values of a stream.
enum : uint16_t {
  vnlStreamOk = 0,
  vnlStreamOpenFailed = 1,
  vnlStreamReadFailed = 2,
  vnlStreamWriteFailed = 3,  // also create, truncate and delete
  vnlStreamLockError = 6,
  vnlStreamLockViolation = 9,  // or the lock wait ran out
};

class TVnlStream {
public:
  virtual ~TVnlStream() = default;

  // Operations answering "-Status" return the negated status as a 16-bit
  // value: 0 success, 65535 for status 1 and so on.
  virtual uint16_t Open(const std::string& name, uint8_t mode) = 0;
  virtual uint16_t Create(const std::string& name, uint8_t mode) = 0;
  virtual uint16_t Close() = 0;
  virtual uint16_t ReadAt(int32_t count, void* buffer, bool decipher, int64_t position) = 0;
  virtual uint16_t WriteAt(int32_t count, const void* buffer, bool encipher, int64_t position) = 0;
  virtual uint16_t WritePlainAt(int32_t count, const void* buffer, int64_t position) = 0;
  virtual int64_t GetSize() = 0;
  virtual uint16_t Truncate(int64_t size) = 0;
  virtual uint16_t DeleteFile() = 0;
  virtual int16_t LockFile() = 0;
  virtual void UnlockFile() = 0;
  virtual bool LockRange(bool exclusive, int64_t start, int64_t length) = 0;
  virtual int32_t UnlockRange(bool exclusive, int64_t start, int64_t length) = 0;
  virtual bool IsRangeLocked(int64_t start, int64_t length) = 0;

  uint16_t Status = vnlStreamOk;
  // No engine file attaches a cipher: the cipher flags of ReadAt and WriteAt
  // have no effect.
  TVnlEncryption* Cipher = nullptr;
};
