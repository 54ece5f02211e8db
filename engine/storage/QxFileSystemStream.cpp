/*
 * Implements a stream over a TqxFileSystem handle. Every read and write passes an explicit 64-bit
 * position, and most calls record their outcome in Status. Open and Create remember the name and
 * mode so the handle can be reopened. Failed I/O other than a lock violation closes the handle.
 * LockFile takes a counted, retried lock on the file's first byte, and UnlockFile releases it when
 * the count returns to zero. The range calls pass lock requests straight to the file system.
 */
#include "engine/storage/QxFileSystemStream.h"

#include <chrono>
#include <random>
#include <thread>

#include "engine/storage/QxFileSystem.h"

namespace {
constexpr int32_t kLockViolation = 33;
// With sleeps of 100 to 199 ms, waiting lasts roughly 100 to 199 seconds before giving up.
constexpr int kLockAttempts = 1000;
}  // namespace

void TqxFileSystemStream::CloseHandle() {
  // -1 marks the absence of a handle.
  if (Handle != -1) FileSystem->FileClose(Handle);
  Handle = -1;
}

void TqxFileSystemStream::Reopen() {
  CloseHandle();
  int32_t h = FileSystem->FileOpen(Name, Mode);
  // Handles below 1 mean failure.
  if (h < 1) {
    Status = vnlStreamOpenFailed;
    Handle = -1;
  } else {
    Status = vnlStreamOk;
    Handle = h;
  }
}

uint16_t TqxFileSystemStream::Open(const std::string& name, uint8_t mode) {
  // Names longer than 255 characters are cut.
  Name = name.substr(0, 255);
  Mode = mode;
  Reopen();
  return Result();
}

uint16_t TqxFileSystemStream::Create(const std::string& name, uint8_t mode) {
  Name = name.substr(0, 255);
  Mode = mode;
  CloseHandle();
  int32_t h = FileSystem->FileCreate(Name);
  if (h < 1) {
    Status = vnlStreamWriteFailed;
    return Result();
  }
  // The new file is closed and reopened with the remembered Mode rather than keeping FileCreate's
  // handle.
  FileSystem->FileClose(h);
  Reopen();
  return Result();
}

uint16_t TqxFileSystemStream::Close() {
  if (Handle != -1) {
    CloseHandle();
    Status = vnlStreamOk;
  }
  return 0;
}

// The bool argument is ignored.
uint16_t TqxFileSystemStream::ReadAt(int32_t count, void* buffer, bool, int64_t position) {
  ReopenIfClosed();
  if (Handle == -1) return Result();
  if (FileSystem->FileRead(Handle, buffer, count, position) == count) {
    Status = vnlStreamOk;
  } else if (FileSystem->GetLastError() == kLockViolation) {
    Status = vnlStreamLockViolation;
  } else {
    CloseHandle();
    Status = vnlStreamReadFailed;
  }
  return Result();
}

uint16_t TqxFileSystemStream::WriteAt(int32_t count, const void* buffer, bool, int64_t position) {
  ReopenIfClosed();
  if (Handle == -1) return Result();
  if (FileSystem->FileWrite(Handle, buffer, count, position) == count) {
    Status = vnlStreamOk;
  } else if (FileSystem->GetLastError() == kLockViolation) {
    Status = vnlStreamLockViolation;
  } else {
    CloseHandle();
    Status = vnlStreamWriteFailed;
  }
  return Result();
}

uint16_t TqxFileSystemStream::WritePlainAt(int32_t count, const void* buffer, int64_t position) {
  return WriteAt(count, buffer, false, position);
}

int64_t TqxFileSystemStream::GetSize() {
  ReopenIfClosed();
  // Failure is returned as the status negated, so a negative size signals an error.
  if (Handle == -1) return -static_cast<int64_t>(Status);
  try {
    return FileSystem->FileSize(Handle);
  } catch (const Exception&) {
    Status = vnlStreamReadFailed;
    return -static_cast<int64_t>(Status);
  }
}

uint16_t TqxFileSystemStream::Truncate(int64_t size) {
  ReopenIfClosed();
  if (Handle == -1) return Result();
  try {
    FileSystem->Truncate(Handle, size);
    Status = vnlStreamOk;
  } catch (const Exception&) {
    Status = vnlStreamWriteFailed;
  }
  return Result();
}

uint16_t TqxFileSystemStream::DeleteFile() {
  Status = FileSystem->DeleteFile(Name) ? vnlStreamOk : vnlStreamWriteFailed;
  return Result();
}

int16_t TqxFileSystemStream::LockFile() {
  Status = vnlStreamOk;
  ReopenIfClosed();
  if (Handle == -1) return static_cast<int16_t>(-Status);
  // Nested calls only raise LockDepth; only the outermost call takes the file system lock and
  // returns the LockRange result.
  if (LockDepth++ > 0) return 1;
  // The low two mode bits hold the access mode: read-write (qxOpenReadWrite is 2) locks
  // exclusively, and read-only (0) takes a shared lock.
  bool exclusive = (Mode & 3) != 0;
  // One generator per thread, seeded once, supplies the random part of each sleep.
  thread_local std::minstd_rand random(std::random_device{}());
  for (int failures = 0;;) {
    // Locks byte 0 only: start 0, end 1.
    int32_t r = FileSystem->LockRange(Handle, exclusive, 0, 1);
    if (r > 0) return static_cast<int16_t>(r);
    if (r < 0) {
      // Giving up undoes the depth taken above, so UnlockFile will not release a lock that was
      // never held.
      --LockDepth;
      Status = vnlStreamLockError;
      return -vnlStreamLockError;
    }
    if (++failures > kLockAttempts) {
      --LockDepth;
      Status = vnlStreamLockViolation;
      return -vnlStreamLockViolation;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100 + random() % 100));
  }
}

void TqxFileSystemStream::UnlockFile() {
  if (LockDepth <= 0) return;
  // Uses the same exclusive flag as LockFile so the release matches the lock taken.
  if (--LockDepth == 0) FileSystem->UnlockRange(Handle, (Mode & 3) != 0, 0, 1);
}

bool TqxFileSystemStream::LockRange(bool exclusive, int64_t start, int64_t length) {
  // Only an exact 1 counts as success; the length is turned into an end offset.
  return FileSystem->LockRange(Handle, exclusive, start, start + length) == 1;
}

int32_t TqxFileSystemStream::UnlockRange(bool exclusive, int64_t start, int64_t length) {
  return FileSystem->UnlockRange(Handle, exclusive, start, start + length);
}

bool TqxFileSystemStream::IsRangeLocked(int64_t start, int64_t length) {
  // Probes with an exclusive lock and releases it at once; a result of 0 or below, error included,
  // reports the range as locked.
  if (FileSystem->LockRange(Handle, true, start, start + length) > 0) {
    FileSystem->UnlockRange(Handle, true, start, start + length);
    return false;
  }
  return true;
}
