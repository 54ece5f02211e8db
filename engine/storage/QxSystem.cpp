/*
 * Wraps the platform file layer and the standard library for the engine's lowest layer. It covers
 * expanding a name against a base directory, testing for a directory with stat, file size and
 * byte-range locks on file-layer handles, the thread's last error code, a millisecond tick,
 * sleeping and random lower-case names. Most failures follow the OS convention: a false result
 * plus a code stored with OsSetLastError, read back through QxGetLastError. Only the file size
 * throws.
 */
#include "engine/storage/QxSystem.h"

#include <sys/stat.h>

#include <chrono>
#include <random>
#include <thread>

#include "platform/base/Exception.h"
#include "platform/files/FileApi.h"

namespace {

bool IsDelimiter(char C) { return C == '\\' || C == '/'; }

// A drive prefix is an ASCII letter followed by a colon, so "C:" and "c:x" both count, while "1:"
// does not.
bool HasDrive(const std::string& Name) {
  return Name.size() >= 2 && Name[1] == ':' &&
         ((Name[0] >= 'A' && Name[0] <= 'Z') || (Name[0] >= 'a' && Name[0] <= 'z'));
}

// Dots points must start at At and a separator must follow them: "../x" matches at 0 with 2 dots,
// but a bare ".." does not, because no separator follows.
bool StartsWithDots(const std::string& Name, size_t At, size_t Dots) {
  if (Name.size() < At + Dots + 1) return false;
  for (size_t i = 0; i < Dots; ++i)
    if (Name[At + i] != '.') return false;
  return IsDelimiter(Name[At + Dots]);
}

}  // namespace

std::string QxExpandRelativePath(const std::string& Base, const std::string& Name) {
  // Any backslash in Base makes the result use backslashes; otherwise forward slashes are used.
  const char delim = Base.find('\\') != std::string::npos ? '\\' : '/';
  if (Name.empty()) {
    if (!Base.empty() && IsDelimiter(Base.back())) return Base;
    return Base + delim;
  }
  // A name with a drive or a leading separator is already absolute and is returned unchanged.
  if (HasDrive(Name) || IsDelimiter(Name[0])) return Name;
  std::string base = Base;
  if (!base.empty() && IsDelimiter(base.back())) base.pop_back();
  size_t at = 0;
  // Example: Base "/a/b/" and Name "./../c". The base becomes "/a/b", "./" is skipped, "../" cuts
  // the base to "/a", and the result is "/a/c".
  if (StartsWithDots(Name, at, 1)) at += 2;
  while (StartsWithDots(Name, at, 2)) {
    const size_t cut = base.find_last_of("\\/");
    // Above the root there is nothing more to remove.
    if (cut != std::string::npos) base.erase(cut);
    at += 3;
  }
  return base + delim + Name.substr(at);
}

bool QxDirectoryExists(const std::string& Path) {
  struct stat st;
  return stat(Path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

int64_t QxGetFileSize64(int Handle) {
  const int64_t size = OsFileSize(Handle);
  // A negative size is a failure only when the file layer also reports a nonzero error; otherwise
  // the negative value is returned as it is.
  if (size < 0) {
    const uint32_t error = OsGetLastError();
    if (error != 0)
      throw Exception("Windows cannot determine file size (" + std::to_string(error) + ").");
  }
  return size;
}

// Offset and length are 32-bit values with zero high halves; locking zero
// bytes is refused (a zero length would otherwise mean "to the end").
bool QxLockFileRange(int Handle, int64_t Start, int64_t End) {
  // Only the low 32 bits of End - Start are kept. For example, Start 100 and End 150 lock 50 bytes
  // from offset 100.
  const int64_t length = static_cast<uint32_t>(End - Start);
  if (length == 0) {
    OsSetLastError(OS_ERROR_INVALID_PARAMETER);
    return false;
  }
  return OsLockRange(Handle, static_cast<uint32_t>(Start), length);
}

// Follows the same length and offset rules as QxLockFileRange, so the same Start and End unlock
// exactly what was locked.
bool QxUnlockFileRange(int Handle, int64_t Start, int64_t End) {
  const int64_t length = static_cast<uint32_t>(End - Start);
  if (length == 0) {
    OsSetLastError(OS_ERROR_INVALID_PARAMETER);
    return false;
  }
  return OsUnlockRange(Handle, static_cast<uint32_t>(Start), length);
}

bool QxSetFileSize(int Handle, int64_t Size) {
  if (Size < 0) {
    OsSetLastError(OS_ERROR_NEGATIVE_SEEK);
    return false;
  }
  return OsSetFileSize(Handle, Size);
}

int QxGetLastError() { return static_cast<int>(OsGetLastError()); }

void QxSetLastError(int Code) { OsSetLastError(static_cast<uint32_t>(Code)); }

uint32_t QxGetTickCount() {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now().time_since_epoch());
  // Keeping the low 32 bits of the millisecond count makes the value wrap after 2^32 ms, about
  // 49.7 days.
  return static_cast<uint32_t>(ms.count());
}

void QxSleep(uint32_t Milliseconds) {
  std::this_thread::sleep_for(std::chrono::milliseconds(Milliseconds));
}

void QxNullGuid(TGUID& Guid) { Guid = TGUID{}; }

std::string QxRandomLowerName(int Minimum, int Maximum) {
  // Each thread gets its own engine, seeded once from random_device, so concurrent callers never
  // share generator state.
  thread_local std::mt19937 engine{std::random_device{}()};
  // The bounds are clamped rather than rejected: (-2, 4) gives 0 to 4 letters, and (5, 3) gives
  // exactly 5.
  if (Minimum < 0) Minimum = 0;
  if (Maximum < Minimum) Maximum = Minimum;
  std::uniform_int_distribution<int> length(Minimum, Maximum);
  std::uniform_int_distribution<int> letter('a', 'z');
  std::string r(static_cast<size_t>(length(engine)), 'a');
  for (char& c : r) c = static_cast<char>(letter(engine));
  return r;
}
