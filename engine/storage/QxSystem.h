// Operating-system services of the engine's lowest layer: paths, file size,
// byte-range locks, the last OS error, the millisecond tick and sleeping.
//
// File handles and error codes are those of the engine's file layer
// (platform/files): handles greater than 0, the platform's numeric error codes
// per thread. Byte-range locks are exclusive and two handles of one process
// conflict.
#pragma once

#include <cstdint>
#include <string>

#include "platform/base/Guid.h"

// Base directory and a file name -> an absolute name. "\" and "/" both
// separate directories; the result uses the separator found in Base.
std::string QxExpandRelativePath(const std::string& Base, const std::string& Name);
bool QxDirectoryExists(const std::string& Path);
// Raises Exception("Windows cannot determine file size (<error>).") on failure.
int64_t QxGetFileSize64(int Handle);
// Locks bytes Start..End-1 without waiting; true when granted.
bool QxLockFileRange(int Handle, int64_t Start, int64_t End);
bool QxUnlockFileRange(int Handle, int64_t Start, int64_t End);
bool QxSetFileSize(int Handle, int64_t Size);
// The calling thread's last OS error.
int QxGetLastError();
void QxSetLastError(int Code);
// Milliseconds of a monotonic clock; wraps around like a 32-bit counter.
uint32_t QxGetTickCount();
void QxSleep(uint32_t Milliseconds);
void QxNullGuid(TGUID& Guid);
// A random text of Minimum..Maximum lower-case letters a..z.
std::string QxRandomLowerName(int Minimum, int Maximum);

template <typename T>
void QxFreeAndNil(T*& Object) {
  T* doomed = Object;
  Object = nullptr;
  delete doomed;
}
