// The file system of the operating system, rooted at a database folder.
//
// Names are resolved inside RootDir: "\" separates like "/", each part is
// matched case-insensitively against what exists, and a name can never reach
// outside the folder (an absolute name or ".." is refused). With an empty
// RootDir names are used as they stand. Names are the engine's 8-bit text
// (Windows-1252); RootDir is a path on disk and is used as it stands.
#pragma once

#include "engine/storage/QxFileSystem.h"

class TqxOSFileSystem : public TqxFileSystem {
public:
  TqxOSFileSystem() = default;
  explicit TqxOSFileSystem(const std::string& rootDir) : RootDir(rootDir) {}

  std::string GetRootDir() override { return RootDir; }
  int32_t GetPageSize() override { return 8192; }
  void SetOption(int32_t) override {}
  void SetLastError(int32_t code) override;
  int32_t GetLastError() override;
  int32_t FileCreate(const std::string& name) override;
  int32_t FileOpen(const std::string& name, uint32_t mode) override;
  int32_t FileRead(int32_t handle, void* buffer, int32_t count, int64_t position) override;
  int32_t FileWrite(int32_t handle, const void* buffer, int32_t count, int64_t position) override;
  int64_t FileSize(int32_t handle) override;
  void Truncate(int32_t handle, int64_t size) override;
  bool IsBeyondEnd(int32_t handle, int64_t position) override;
  void FileClose(int32_t handle) override;
  int32_t LockRange(int32_t handle, bool exclusive, int64_t start, int64_t end) override;
  int32_t UnlockRange(int32_t handle, bool exclusive, int64_t start, int64_t end) override;
  bool CreateDir(const std::string& name) override;
  bool RemoveDir(const std::string& name) override;
  bool FindFirst(const std::string& pattern, int32_t attr, TqxFindFileRec& rec) override;
  bool FindNext(TqxFindFileRec& rec) override;
  void FindClose(TqxFindFileRec& rec) override;
  bool DeleteFile(const std::string& name) override;
  bool RenameFile(const std::string& oldName, const std::string& newName) override;
  std::string ExpandFileName(const std::string& name) override;

  void SetRootDir(const std::string& dir) { RootDir = dir; }
  // The path of Name on disk; empty (with the last error set) when the name
  // is refused.
  std::string ResolveName(const std::string& name);

  std::string RootDir;

private:
  bool Resolve(const std::string& name, std::string& path);
};
