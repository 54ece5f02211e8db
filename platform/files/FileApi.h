// Windows-style file services on Linux.
//
// The engine was written against a platform whose files are opened with
// access and sharing modes, locked by byte ranges and whose failures leave a
// numeric error code per thread. This layer gives it that behaviour on Linux:
//  - handles are small positive integers (a descriptor 0 is a valid handle);
//  - byte-range locks are open-file-description locks, so two handles of one
//    process exclude each other just as two processes do;
//  - sharing modes (deny none, deny write, deny all) are enforced between all
//    handles of all processes through lock bytes far above any data offset;
//  - the last error is kept per thread with the platform's numeric codes.
// Paths given to these routines are file-system paths (UTF-8 on disk).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

// Error codes, numbered as the engine expects them.
enum : uint32_t {
  OS_ERROR_SUCCESS = 0,
  OS_ERROR_FILE_NOT_FOUND = 2,
  OS_ERROR_PATH_NOT_FOUND = 3,
  OS_ERROR_TOO_MANY_OPEN_FILES = 4,
  OS_ERROR_ACCESS_DENIED = 5,
  OS_ERROR_INVALID_HANDLE = 6,
  OS_ERROR_NOT_ENOUGH_MEMORY = 8,
  OS_ERROR_NO_MORE_FILES = 18,
  OS_ERROR_WRITE_PROTECT = 19,
  OS_ERROR_SHARING_VIOLATION = 32,
  OS_ERROR_LOCK_VIOLATION = 33,
  OS_ERROR_HANDLE_EOF = 38,
  OS_ERROR_FILE_EXISTS = 80,
  OS_ERROR_INVALID_PARAMETER = 87,
  OS_ERROR_DISK_FULL = 112,
  OS_ERROR_INVALID_NAME = 123,
  OS_ERROR_NEGATIVE_SEEK = 131,
  OS_ERROR_DIR_NOT_EMPTY = 145,
  OS_ERROR_NOT_LOCKED = 158,
  OS_ERROR_ALREADY_EXISTS = 183,
  OS_ERROR_GEN_FAILURE = 31,
};

// Open modes: access in the low two bits, sharing in bits 4..6.
enum : uint32_t {
  OS_OPEN_READ = 0,
  OS_OPEN_WRITE = 1,
  OS_OPEN_READ_WRITE = 2,
  OS_SHARE_COMPAT = 0,
  OS_SHARE_EXCLUSIVE = 16,
  OS_SHARE_DENY_WRITE = 32,
  OS_SHARE_DENY_READ = 48,
  OS_SHARE_DENY_NONE = 64,
};

// Attribute bits of a directory entry.
enum : uint32_t { OS_ATTR_READ_ONLY = 1, OS_ATTR_DIRECTORY = 16, OS_ATTR_ARCHIVE = 32 };

// The calling thread's last error.
uint32_t OsGetLastError();
void OsSetLastError(uint32_t code);
// Maps an errno value to the platform code.
uint32_t OsErrorFromErrno(int err);
// The text of an error code ("The system cannot find the file specified." ...).
std::string OsErrorMessage(uint32_t code);

// Handles: greater than 0 when valid, -1 on failure (the error is then set).
int32_t OsFileCreate(const std::string& path);  // create or truncate, read-write, not shared
int32_t OsFileOpen(const std::string& path, uint32_t mode);
bool OsFileClose(int32_t handle);
// Positioned transfers: the number of bytes moved, or -1. A read at or past
// the end moves fewer bytes than asked (0 at the end). A write either moves
// every byte or fails (a full disk gives -1 with OS_ERROR_DISK_FULL).
int32_t OsFileRead(int32_t handle, void* buffer, int32_t count, int64_t position);
int32_t OsFileWrite(int32_t handle, const void* buffer, int32_t count, int64_t position);
// Size of an open file, or -1.
int64_t OsFileSize(int32_t handle);
// Sets the end of the file (shortens or extends).
bool OsSetFileSize(int32_t handle, int64_t size);
// Exclusive byte-range lock of Length bytes at Start, granted immediately or
// refused with OS_ERROR_LOCK_VIOLATION. A range that overlaps one this handle
// already holds is refused as well. Unlock takes exactly a range that was
// locked (else OS_ERROR_NOT_LOCKED).
bool OsLockRange(int32_t handle, int64_t start, int64_t length);
bool OsUnlockRange(int32_t handle, int64_t start, int64_t length);

bool OsCreateDir(const std::string& path);
bool OsRemoveDir(const std::string& path);
// Deletes a file; refused with OS_ERROR_SHARING_VIOLATION while any handle
// (of any process) holds it open.
bool OsDeleteFile(const std::string& path);
// Renames a file or directory; never replaces an existing entry
// (OS_ERROR_ALREADY_EXISTS); an open file is not renamed.
bool OsRenameFile(const std::string& oldPath, const std::string& newPath);
// The absolute form of a path against the current directory ("." and ".."
// folded, nothing resolved on disk).
std::string OsExpandFileName(const std::string& path);

// Resolves Name inside the folder Root: "\" and "/" both separate, every
// component is matched case-insensitively against what exists, and the
// result never leaves Root: an absolute name, a drive, or a ".." component
// is refused (false, OS_ERROR_INVALID_NAME). An empty Name gives Root with a
// trailing "/". With an empty Root the name is used as it stands (only "\"
// becomes "/").
bool OsResolveName(const std::string& root, const std::string& name, std::string& path);

// Case-insensitive wildcard match of a file name ("*" and "?").
bool OsMatchesMask(const std::string& name, const std::string& mask);

// A directory search.
struct OsFindState;
struct OsFindData {
  int32_t Time = 0;  // packed date and time of the last change (local time)
  int64_t Size = 0;
  uint32_t Attr = 0;
  std::string Name;
  std::shared_ptr<OsFindState> State;
};
// Pattern: a directory path, "/", then a mask. Directories are reported only
// when Attr includes OS_ATTR_DIRECTORY; "." and ".." are never reported.
bool OsFindFirst(const std::string& pattern, uint32_t attr, OsFindData& data);
bool OsFindNext(OsFindData& data);
void OsFindClose(OsFindData& data);
