// The abstract file system through which every file access of the storage
// engine goes: handles, positioned 64-bit reads and writes, byte-range locks,
// directory searches and name operations. Nobody keeps a file position.
#pragma once

#include <cstdint>
#include <string>

#include "platform/base/Exception.h"
#include "platform/files/FileApi.h"

// Access and sharing bits of FileOpen.
enum : uint32_t {
  qxOpenRead = 0,
  qxOpenReadWrite = 2,
  qxShareExclusive = 16,
  qxShareDenyWrite = 32,
  qxShareDenyNone = 64,
};

// Attribute bit of a directory entry.
constexpr int32_t qxAttrDirectory = 16;

// Raised when a file cannot be sized or cut.
class EInOutError : public Exception {
public:
  explicit EInOutError(const std::string& message) : Exception(message) {}
};

// What a directory search fills: modification time, size, attributes, name,
// then the search's own data.
struct TqxFindFileRec {
  int32_t Time = 0;
  int64_t Size = 0;
  int32_t Attr = 0;
  std::string Name;
  OsFindData FindData;
};

class TqxFileSystem {
public:
  virtual ~TqxFileSystem() = default;

  virtual std::string GetRootDir();
  virtual int32_t GetPageSize() = 0;
  virtual void SetOption(int32_t value) = 0;
  virtual void SetLastError(int32_t code) = 0;
  virtual void Activate() {}
  virtual void Deactivate() {}
  virtual int32_t GetLastError() = 0;
  // Handles: greater than 0 when valid; below 1 on failure (see GetLastError).
  virtual int32_t FileCreate(const std::string& name) = 0;
  virtual int32_t FileOpen(const std::string& name, uint32_t mode) = 0;
  // Bytes transferred, or a negative value.
  virtual int32_t FileRead(int32_t handle, void* buffer, int32_t count, int64_t position) = 0;
  virtual int32_t FileWrite(int32_t handle, const void* buffer, int32_t count, int64_t position) = 0;
  virtual int64_t FileSize(int32_t handle) = 0;
  // Shortens the file to Size; a file not longer than Size is left alone.
  virtual void Truncate(int32_t handle, int64_t size) = 0;
  virtual bool IsBeyondEnd(int32_t handle, int64_t position) = 0;
  virtual void FileClose(int32_t handle) = 0;
  // Locks End - Start bytes at Start: above 0 locked, 0 held by someone
  // else, below 0 error.
  virtual int32_t LockRange(int32_t handle, bool exclusive, int64_t start, int64_t end) = 0;
  virtual int32_t UnlockRange(int32_t handle, bool exclusive, int64_t start, int64_t end) = 0;
  virtual bool CreateDir(const std::string& name) = 0;
  virtual bool RemoveDir(const std::string& name) = 0;
  virtual bool FindFirst(const std::string& pattern, int32_t attr, TqxFindFileRec& rec) = 0;
  virtual bool FindNext(TqxFindFileRec& rec) = 0;
  virtual void FindClose(TqxFindFileRec& rec) = 0;
  virtual bool DeleteFile(const std::string& name) = 0;
  virtual bool RenameFile(const std::string& oldName, const std::string& newName) = 0;
  virtual std::string ExpandFileName(const std::string& name) = 0;
  virtual bool IsValid() { return true; }
};

// True when Name exists in the file system and is not a directory.
bool QxFileExists(TqxFileSystem* fileSystem, const std::string& name);
