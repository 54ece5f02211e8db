// TVnlStream over one file of a TqxFileSystem. An I/O error other than a lock
// violation closes the handle; the next operation opens the file again with
// the stored name and mode.
#pragma once

#include "engine/storage/VnlStream.h"

class TqxFileSystem;

class TqxFileSystemStream : public TVnlStream {
public:
  explicit TqxFileSystemStream(TqxFileSystem* fileSystem) : FileSystem(fileSystem) {}

  uint16_t Open(const std::string& name, uint8_t mode) override;
  uint16_t Create(const std::string& name, uint8_t mode) override;
  uint16_t Close() override;
  uint16_t ReadAt(int32_t count, void* buffer, bool decipher, int64_t position) override;
  uint16_t WriteAt(int32_t count, const void* buffer, bool encipher, int64_t position) override;
  uint16_t WritePlainAt(int32_t count, const void* buffer, int64_t position) override;
  int64_t GetSize() override;
  uint16_t Truncate(int64_t size) override;
  uint16_t DeleteFile() override;
  int16_t LockFile() override;
  void UnlockFile() override;
  bool LockRange(bool exclusive, int64_t start, int64_t length) override;
  int32_t UnlockRange(bool exclusive, int64_t start, int64_t length) override;
  bool IsRangeLocked(int64_t start, int64_t length) override;

  TqxFileSystem* FileSystem;
  int32_t Handle = -1;
  std::string Name;  // at most 255 characters
  uint8_t Mode = 0;
  int32_t LockDepth = 0;

private:
  uint16_t Result() const { return static_cast<uint16_t>(-Status); }
  void Reopen();
  void ReopenIfClosed() {
    if (Handle == -1) Reopen();
  }
  void CloseHandle();
};
