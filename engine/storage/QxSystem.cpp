#include "engine/storage/QxSystem.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <random>
#include <thread>

#include "platform/base/Exception.h"

namespace {

bool IsDelimiter(char C) { return C == '\\' || C == '/'; }

bool HasDrive(const std::string& Name) {
  return Name.size() >= 2 && Name[1] == ':' &&
         ((Name[0] >= 'A' && Name[0] <= 'Z') || (Name[0] >= 'a' && Name[0] <= 'z'));
}

bool StartsWithDots(const std::string& Name, size_t At, size_t Dots) {
  if (Name.size() < At + Dots + 1) return false;
  for (size_t i = 0; i < Dots; ++i)
    if (Name[At + i] != '.') return false;
  return IsDelimiter(Name[At + Dots]);
}

bool RangeLock(int Handle, short Type, int64_t Start, int64_t End) {
  struct flock fl = {};
  fl.l_type = Type;
  fl.l_whence = SEEK_SET;
  // Offset and length are 32-bit values with zero high halves.
  fl.l_start = static_cast<off_t>(static_cast<uint32_t>(Start));
  fl.l_len = static_cast<off_t>(static_cast<uint32_t>(End - Start));
  fl.l_pid = 0;
  if (fl.l_len == 0) {  // zero bytes: nothing to lock (a zero length would mean "to the end")
    errno = EINVAL;
    return false;
  }
  return fcntl(Handle, F_OFD_SETLK, &fl) == 0;
}

}  // namespace

std::string QxExpandRelativePath(const std::string& Base, const std::string& Name) {
  const char delim = Base.find('\\') != std::string::npos ? '\\' : '/';
  if (Name.empty()) {
    if (!Base.empty() && IsDelimiter(Base.back())) return Base;
    return Base + delim;
  }
  if (HasDrive(Name) || IsDelimiter(Name[0])) return Name;
  std::string base = Base;
  if (!base.empty() && IsDelimiter(base.back())) base.pop_back();
  size_t at = 0;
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
  struct stat st;
  if (fstat(Handle, &st) != 0) {
    const int error = errno;
    if (error != 0)
      throw Exception("Windows cannot determine file size (" + std::to_string(error) + ").");
    return -1;
  }
  return st.st_size;
}

bool QxLockFileRange(int Handle, int64_t Start, int64_t End) {
  return RangeLock(Handle, F_WRLCK, Start, End);
}

bool QxUnlockFileRange(int Handle, int64_t Start, int64_t End) {
  return RangeLock(Handle, F_UNLCK, Start, End);
}

bool QxSetFileSize(int Handle, int64_t Size) {
  if (Size < 0) {
    errno = EINVAL;
    return false;
  }
  if (lseek(Handle, static_cast<off_t>(Size), SEEK_SET) != static_cast<off_t>(Size)) return false;
  return ftruncate(Handle, static_cast<off_t>(Size)) == 0;
}

int QxGetLastError() { return errno; }

void QxSetLastError(int Code) { errno = Code; }

uint32_t QxGetTickCount() {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now().time_since_epoch());
  return static_cast<uint32_t>(ms.count());
}

void QxSleep(uint32_t Milliseconds) {
  std::this_thread::sleep_for(std::chrono::milliseconds(Milliseconds));
}

void QxNullGuid(TGUID& Guid) { Guid = TGUID{}; }

std::string QxRandomLowerName(int Minimum, int Maximum) {
  thread_local std::mt19937 engine{std::random_device{}()};
  if (Minimum < 0) Minimum = 0;
  if (Maximum < Minimum) Maximum = Minimum;
  std::uniform_int_distribution<int> length(Minimum, Maximum);
  std::uniform_int_distribution<int> letter('a', 'z');
  std::string r(static_cast<size_t>(length(engine)), 'a');
  for (char& c : r) c = static_cast<char>(letter(engine));
  return r;
}
