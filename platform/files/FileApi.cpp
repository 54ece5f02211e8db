/*
 * Gives the engine Windows-style file access on POSIX: integer handles, per-thread error codes
 * with their messages, share modes, byte-range locks, case-insensitive name resolution and
 * mask-based directory search. Open descriptors live in a table indexed by descriptor, and every
 * handle call looks its record up under a shared lock. Share modes are kept as
 * open-file-description locks on four bytes far past any lockable range; opening, deleting and
 * renaming all test these bytes, so a name change is refused while any handle holds the file. A
 * search keeps its open directory in an OsFindState that OsFindFirst creates and OsFindClose
 * releases.
 */
#include "platform/files/FileApi.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>
#include <mutex>
#include <shared_mutex>
#include <utility>
#include <vector>

namespace {

// The file and search operations write this only when they fail, so after a success it still holds
// the code of the last failure on this thread.
thread_local uint32_t tLastError = 0;

// Lock bytes that carry the sharing state of a file. Every handle holds a
// shared lock on the bytes of the accesses it has and of the accesses it
// denies to others; an opener first takes its own bytes and then tests the
// opposite ones, so of two racing openers at least one sees the other.
constexpr off_t kShareBase = 0x7FFFFFFF00000000LL;
// OsLockRange rejects ranges that reach kShareBase, so a caller's range locks never touch these
// four bytes.
constexpr off_t kAccessRead = kShareBase + 0;
constexpr off_t kAccessWrite = kShareBase + 1;
constexpr off_t kDenyRead = kShareBase + 2;
constexpr off_t kDenyWrite = kShareBase + 3;

struct Handle {
  int fd = -1;
  bool canRead = false;
  bool canWrite = false;
  bool lockShared = false;  // descriptor opened read-only: range locks are read locks
  // Guards ranges, so that the overlap test and the insertion of a new range happen as one step
  // for each handle.
  std::mutex lockMutex;
  std::vector<std::pair<int64_t, int64_t>> ranges;  // locked (start, length)
};

// Taken exclusively by Register and OsFileClose and shared by every handle call. I/O on different
// handles runs concurrently, while a close waits until calls already in progress are done.
std::shared_mutex gTableMutex;
std::vector<std::unique_ptr<Handle>> gTable;  // index = descriptor; handle = descriptor + 1

// Stores the record at the slot equal to its descriptor and returns descriptor + 1, so 0 and
// negative values are never valid handles. For example, descriptor 5 is stored in gTable[5] and
// returned as handle 6.
int32_t Register(std::unique_ptr<Handle> h) {
  std::unique_lock guard(gTableMutex);
  int fd = h->fd;
  if (static_cast<size_t>(fd) >= gTable.size()) gTable.resize(static_cast<size_t>(fd) + 1);
  gTable[static_cast<size_t>(fd)] = std::move(h);
  return fd + 1;
}

// Runs F with the handle's record under the shared table lock; false with
// OS_ERROR_INVALID_HANDLE when the handle is not open.
template <typename F>
bool WithHandle(int32_t handle, F&& f) {
  std::shared_lock guard(gTableMutex);
  if (handle < 1 || static_cast<size_t>(handle) > gTable.size() || !gTable[static_cast<size_t>(handle - 1)]) {
    tLastError = OS_ERROR_INVALID_HANDLE;
    return false;
  }
  // F runs under the shared lock, so OsFileClose cannot free the record while F uses it.
  f(*gTable[static_cast<size_t>(handle - 1)]);
  return true;
}

// Open-file-description locks belong to the descriptor's open file, not the process. Two handles
// in one process therefore conflict as separate processes would, and closing one descriptor leaves
// other handles' locks intact. F_OFD_SETLK does not wait: a conflict returns false at once with
// errno set.
bool SetLock(int fd, short type, off_t start, off_t len) {
  struct flock fl {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = start;
  fl.l_len = len;
  return fcntl(fd, F_OFD_SETLK, &fl) == 0;
}

// True when another open file description holds a lock on the byte.
bool ByteHeldByOther(int fd, off_t at) {
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = at;
  fl.l_len = 1;
  // A failed query counts as held, so the opener reports a sharing violation.
  if (fcntl(fd, F_OFD_GETLK, &fl) != 0) return true;
  // Probing with a write lock reports any read or write lock held through another description;
  // locks of this same description never conflict, so only locks held by others are reported.
  return fl.l_type != F_UNLCK;
}

// Takes the sharing bytes for the given access and denial; false (sharing
// violation) when an existing handle conflicts.
bool JoinSharing(int fd, bool read, bool write, bool denyRead, bool denyWrite) {
  // All sharing locks are read locks, so any number of handles can hold the same byte; conflicts
  // are found by the tests below, not by taking the lock. On false the caller closes the
  // descriptor, which drops any locks already taken.
  if ((read && !SetLock(fd, F_RDLCK, kAccessRead, 1)) || (write && !SetLock(fd, F_RDLCK, kAccessWrite, 1)) ||
      (denyRead && !SetLock(fd, F_RDLCK, kDenyRead, 1)) || (denyWrite && !SetLock(fd, F_RDLCK, kDenyWrite, 1)))
    return false;
  // For example, handle A opened with deny-write holds kDenyWrite, so B opening for write takes
  // kAccessWrite, finds kDenyWrite held and fails. Had B come first, A's deny-write test would
  // find kAccessWrite held.
  if (read && ByteHeldByOther(fd, kDenyRead)) return false;
  if (write && ByteHeldByOther(fd, kDenyWrite)) return false;
  if (denyRead && ByteHeldByOther(fd, kAccessRead)) return false;
  if (denyWrite && ByteHeldByOther(fd, kAccessWrite)) return false;
  return true;
}

// "a/b" checks "a", and "/x" checks "/". A name with no slash lives in the current directory,
// which is taken to exist.
bool ParentExists(const std::string& path) {
  auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return true;
  std::string dir = slash == 0 ? "/" : path.substr(0, slash);
  struct stat st {};
  return stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

uint32_t ErrorForPath(int err, const std::string& path) {
  // ENOENT becomes path-not-found when the parent directory is missing, and file-not-found
  // otherwise.
  if (err == ENOENT && !ParentExists(path)) return OS_ERROR_PATH_NOT_FOUND;
  return OsErrorFromErrno(err);
}

int32_t OpenWithSharing(const std::string& path, uint32_t mode, bool create) {
  // The low two bits give the access and bits 0x70 give the share mode; access 3 and share values
  // above OS_SHARE_DENY_NONE are refused.
  uint32_t access = mode & 3;
  uint32_t share = mode & 0x70;
  if (access == 3 || share > OS_SHARE_DENY_NONE) {
    tLastError = OS_ERROR_INVALID_PARAMETER;
    return -1;
  }
  // Read-only and read-write access both read, and write-only and read-write access both write.
  // The compatibility mode denies like the exclusive one.
  bool read = access != OS_OPEN_WRITE;
  bool write = access != OS_OPEN_READ;
  bool denyRead = share == OS_SHARE_COMPAT || share == OS_SHARE_EXCLUSIVE || share == OS_SHARE_DENY_READ;
  bool denyWrite = share == OS_SHARE_COMPAT || share == OS_SHARE_EXCLUSIVE || share == OS_SHARE_DENY_WRITE;

  // The descriptor is opened for reading and writing wherever the file
  // allows it, so that exclusive range locks work on read-only handles too;
  // the handle's own access is enforced here.
  int flags = O_RDWR | O_CLOEXEC | (create ? O_CREAT : 0);
  int fd = open(path.c_str(), flags, 0666);
  bool lockShared = false;
  // When read-write is refused by permissions or a read-only file system, a handle that does not
  // need to write falls back to a read-only descriptor. A read-only descriptor can take only read
  // locks, hence lockShared.
  if (fd < 0 && (errno == EACCES || errno == EROFS) && !write) {
    fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    lockShared = true;
  }
  if (fd < 0) {
    // Opening a directory read-write fails with EISDIR; it is reported as access denied, like the
    // directory check below.
    tLastError = errno == EISDIR ? OS_ERROR_ACCESS_DENIED : ErrorForPath(errno, path);
    return -1;
  }
  struct stat st {};
  // The read-only fallback can open a directory, so the descriptor is checked again here.
  if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    close(fd);
    tLastError = OS_ERROR_ACCESS_DENIED;
    return -1;
  }
  // Sharing is checked before truncation, so a create that conflicts with another handle leaves
  // that handle's file untouched.
  if (!JoinSharing(fd, read, write, denyRead, denyWrite)) {
    close(fd);
    tLastError = OS_ERROR_SHARING_VIOLATION;
    return -1;
  }
  // O_CREAT without O_TRUNC: an existing file is emptied only after the sharing check has passed.
  if (create && ftruncate(fd, 0) != 0) {
    tLastError = OsErrorFromErrno(errno);
    close(fd);
    return -1;
  }
  auto h = std::make_unique<Handle>();
  h->fd = fd;
  h->canRead = read;
  h->canWrite = write;
  h->lockShared = lockShared;
  return Register(std::move(h));
}

// Opens the file for a name operation and checks that no handle holds it
// open; returns the descriptor to close afterwards, -1 when refused (error
// set), or -2 when the entry is not a regular file.
int ClaimForNameChange(const std::string& path) {
  // O_NOFOLLOW makes a symbolic link fail with ELOOP, and O_NONBLOCK keeps a FIFO from blocking
  // the open. Both the link case and an unreadable file return -2, and the name operation then
  // goes on without a sharing check.
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) {
    if (errno == ELOOP || errno == EACCES) return -2;
    tLastError = ErrorForPath(errno, path);
    return -1;
  }
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return -2;
  }
  // Every handle holds an access byte, because each access mode sets read or write, so any open
  // handle makes this claim fail. While the claim is held, new openers see the deny bytes and fail
  // too.
  if (!JoinSharing(fd, false, false, true, true)) {
    close(fd);
    tLastError = OS_ERROR_SHARING_VIOLATION;
    return -1;
  }
  return fd;
}

// Case folding of file names: ASCII and Latin-1 letters.
std::u32string FoldName(const std::string& s) {
  std::u32string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    char32_t cp;
    size_t n = 1;
    if (c < 0x80) cp = c;
    else if ((c >> 5) == 6 && i + 1 < s.size()) { cp = ((c & 0x1F) << 6) | (s[i + 1] & 0x3F); n = 2; }
    else if ((c >> 4) == 14 && i + 2 < s.size()) { cp = ((c & 0x0F) << 12) | ((s[i + 1] & 0x3F) << 6) | (s[i + 2] & 0x3F); n = 3; }
    else if ((c >> 3) == 30 && i + 3 < s.size()) {
      cp = ((c & 0x07) << 18) | ((s[i + 1] & 0x3F) << 12) | ((s[i + 2] & 0x3F) << 6) | (s[i + 3] & 0x3F);
      n = 4;
    } else cp = 0xDC00 + c;  // stray byte: keep it distinct
    if (cp >= 'a' && cp <= 'z') cp -= 32;
    else if (cp >= 0xE0 && cp <= 0xFE && cp != 0xF7) cp -= 32;
    out.push_back(cp);
    i += n;
  }
  return out;
}

// Whole-name match of "*" and "?" masks. A greedy walk that goes back only
// to the last "*" finds a match whenever any split of the name does, in
// O(name * mask) steps: a mask with many stars (names can come from callers)
// cannot make a directory search hang.
bool MatchGreedy(const std::u32string& name, const std::u32string& mask, size_t maskEnd) {
  // MaskEnd lets MatchFolded test a prefix of the mask without copying it. For "a*c" against
  // "abc": 'a' matches; the star records mask 1 and name 1; 'c' fails against 'b', so the walk
  // goes back to mask 2 and name 2; 'c' matches and the mask ends, so the name matches.
  size_t ni = 0, mi = 0;
  size_t starMask = SIZE_MAX, starName = 0;
  while (ni < name.size()) {
    if (mi < maskEnd && mask[mi] == U'*') {
      starMask = mi++;
      starName = ni;
    } else if (mi < maskEnd && (mask[mi] == U'?' || mask[mi] == name[ni])) {
      ++mi;
      ++ni;
    } else if (starMask != SIZE_MAX) {
      mi = starMask + 1;
      ni = ++starName;
    } else {
      return false;
    }
  }
  while (mi < maskEnd && mask[mi] == U'*') ++mi;
  return mi == maskEnd;
}

bool MatchFolded(const std::u32string& name, const std::u32string& mask) {
  if (MatchGreedy(name, mask, mask.size())) return true;
  // "x.*" matches "x" as it does on the platform the engine came from: a
  // final ".*" may meet the end of the name.
  size_t n = mask.size();
  // For example, "readme.*" matches "README": the prefix "README" already matches the whole folded
  // name.
  return n >= 2 && mask[n - 2] == U'.' && mask[n - 1] == U'*' && MatchGreedy(name, mask, n - 2);
}

// Finds the entry of Dir whose name equals Name ignoring case; the exact name
// wins, then the smallest matching name.
bool FindEntryIgnoringCase(const std::string& dir, const std::string& name, std::string& found) {
  struct stat st {};
  std::string exact = dir + "/" + name;
  // lstat finds an exact entry, even a dangling link, without reading the directory.
  if (lstat(exact.c_str(), &st) == 0) {
    found = name;
    return true;
  }
  DIR* d = opendir(dir.empty() ? "/" : dir.c_str());
  if (!d) return false;
  std::u32string want = FoldName(name);
  bool any = false;
  while (dirent* e = readdir(d)) {
    std::string n = e->d_name;
    if (n == "." || n == "..") continue;
    // Among several names that fold alike, the smallest in byte order wins, so the choice does not
    // depend on the order readdir returns.
    if (FoldName(n) == want && (!any || n < found)) {
      found = n;
      any = true;
    }
  }
  closedir(d);
  return any;
}

// Packs local time into the DOS layout: the date (years since 1980, month, day) goes in the high
// 16 bits and the time (hours, minutes, seconds halved) in the low 16.
int32_t DosDateTime(time_t t) {
  struct tm tm {};
  localtime_r(&t, &tm);
  int year = tm.tm_year + 1900;
  // Years before 1980 cannot be stored, so they become the first day of 1980 at midnight: date (0
  // << 9) | (1 << 5) | 1 shifted up by 16.
  if (year < 1980) return (1 << 21) | (1 << 16);
  uint32_t date = static_cast<uint32_t>(((year - 1980) << 9) | ((tm.tm_mon + 1) << 5) | tm.tm_mday);
  uint32_t time = static_cast<uint32_t>((tm.tm_hour << 11) | (tm.tm_min << 5) | (tm.tm_sec / 2));
  return static_cast<int32_t>((date << 16) | time);
}

}  // namespace

// The destructor closes the directory, so OsFindClose only has to reset the shared pointer. Copies
// of an OsFindData share one directory stream.
struct OsFindState {
  DIR* dir = nullptr;
  std::string dirPath;
  std::u32string mask;
  uint32_t attr = 0;
  ~OsFindState() {
    if (dir) closedir(dir);
  }
};

uint32_t OsGetLastError() { return tLastError; }
void OsSetLastError(uint32_t code) { tLastError = code; }

// Maps errno to the platform's error codes; anything not listed becomes a general failure.
uint32_t OsErrorFromErrno(int err) {
  switch (err) {
    case 0: return OS_ERROR_SUCCESS;
    case ENOENT: return OS_ERROR_FILE_NOT_FOUND;
    case ENOTDIR: case ENAMETOOLONG: return OS_ERROR_PATH_NOT_FOUND;
    case EMFILE: case ENFILE: return OS_ERROR_TOO_MANY_OPEN_FILES;
    case EACCES: case EPERM: case EISDIR: return OS_ERROR_ACCESS_DENIED;
    case EBADF: return OS_ERROR_INVALID_HANDLE;
    case ENOMEM: return OS_ERROR_NOT_ENOUGH_MEMORY;
    case EROFS: return OS_ERROR_WRITE_PROTECT;
    case EAGAIN: return OS_ERROR_LOCK_VIOLATION;
    case EEXIST: return OS_ERROR_ALREADY_EXISTS;
    case EINVAL: return OS_ERROR_INVALID_PARAMETER;
    case ENOSPC: case EDQUOT: case EFBIG: return OS_ERROR_DISK_FULL;
    case ENOTEMPTY: return OS_ERROR_DIR_NOT_EMPTY;
    default: return OS_ERROR_GEN_FAILURE;
  }
}

std::string OsErrorMessage(uint32_t code) {
  switch (code) {
    case OS_ERROR_SUCCESS: return "The operation completed successfully.";
    case OS_ERROR_FILE_NOT_FOUND: return "The system cannot find the file specified.";
    case OS_ERROR_PATH_NOT_FOUND: return "The system cannot find the path specified.";
    case OS_ERROR_TOO_MANY_OPEN_FILES: return "The system cannot open the file.";
    case OS_ERROR_ACCESS_DENIED: return "Access is denied.";
    case OS_ERROR_INVALID_HANDLE: return "The handle is invalid.";
    case OS_ERROR_NOT_ENOUGH_MEMORY: return "Not enough storage is available to process this command.";
    case OS_ERROR_WRITE_PROTECT: return "The media is write protected.";
    case OS_ERROR_SHARING_VIOLATION:
      return "The process cannot access the file because it is being used by another process.";
    case OS_ERROR_LOCK_VIOLATION:
      return "The process cannot access the file because another process has locked a portion of the file.";
    case OS_ERROR_HANDLE_EOF: return "Reached the end of the file.";
    case OS_ERROR_FILE_EXISTS: return "The file exists.";
    case OS_ERROR_INVALID_PARAMETER: return "The parameter is incorrect.";
    case OS_ERROR_DISK_FULL: return "There is not enough space on the disk.";
    case OS_ERROR_INVALID_NAME: return "The filename, directory name, or volume label syntax is incorrect.";
    case OS_ERROR_NEGATIVE_SEEK: return "An attempt was made to move the file pointer before the beginning of the file.";
    case OS_ERROR_DIR_NOT_EMPTY: return "The directory is not empty.";
    case OS_ERROR_NOT_LOCKED: return "The segment is already unlocked.";
    case OS_ERROR_ALREADY_EXISTS: return "Cannot create a file when that file already exists.";
    // Unknown codes get a message that carries their number.
    default: return "System error " + std::to_string(code) + ".";
  }
}

// Read-write and exclusive; creates the file, or empties an existing one.
int32_t OsFileCreate(const std::string& path) { return OpenWithSharing(path, OS_OPEN_READ_WRITE | OS_SHARE_EXCLUSIVE, true); }

int32_t OsFileOpen(const std::string& path, uint32_t mode) { return OpenWithSharing(path, mode, false); }

bool OsFileClose(int32_t handle) {
  std::unique_ptr<Handle> h;
  {
    std::unique_lock guard(gTableMutex);
    if (handle < 1 || static_cast<size_t>(handle) > gTable.size() || !gTable[static_cast<size_t>(handle - 1)]) {
      tLastError = OS_ERROR_INVALID_HANDLE;
      return false;
    }
    // The record leaves the table under the exclusive lock and is freed when h goes out of scope,
    // after the lock is released.
    h = std::move(gTable[static_cast<size_t>(handle - 1)]);
    // The descriptor is closed while the slot is still taken from the
    // table's point of view, so that a concurrent open cannot reuse it first.
    close(h->fd);
  }
  return true;
}

// Positional reads move no file pointer. The call loops over short reads and EINTR until Count
// bytes are read or the end is reached, and returns the bytes read (fewer at the end, 0 for a zero
// count). It returns -1 on any error.
int32_t OsFileRead(int32_t handle, void* buffer, int32_t count, int64_t position) {
  int32_t result = -1;
  WithHandle(handle, [&](Handle& h) {
    if (!h.canRead) { tLastError = OS_ERROR_ACCESS_DENIED; return; }
    if (position < 0) { tLastError = OS_ERROR_NEGATIVE_SEEK; return; }
    if (count < 0) { tLastError = OS_ERROR_INVALID_PARAMETER; return; }
    char* p = static_cast<char*>(buffer);
    int32_t done = 0;
    while (done < count) {
      ssize_t n = pread(h.fd, p + done, static_cast<size_t>(count - done), position + done);
      if (n < 0) {
        if (errno == EINTR) continue;
        tLastError = OsErrorFromErrno(errno);
        return;
      }
      if (n == 0) break;
      done += static_cast<int32_t>(n);
    }
    result = done;
  });
  return result;
}

int32_t OsFileWrite(int32_t handle, const void* buffer, int32_t count, int64_t position) {
  int32_t result = -1;
  WithHandle(handle, [&](Handle& h) {
    if (!h.canWrite) { tLastError = OS_ERROR_ACCESS_DENIED; return; }
    if (position < 0) { tLastError = OS_ERROR_NEGATIVE_SEEK; return; }
    if (count < 0) { tLastError = OS_ERROR_INVALID_PARAMETER; return; }
    const char* p = static_cast<const char*>(buffer);
    int32_t done = 0;
    while (done < count) {
      ssize_t n = pwrite(h.fd, p + done, static_cast<size_t>(count - done), position + done);
      if (n < 0) {
        if (errno == EINTR) continue;
        tLastError = OsErrorFromErrno(errno);
        return;
      }
      // A write that moves nothing would loop forever, so it is reported as a full disk.
      if (n == 0) {
        tLastError = OS_ERROR_DISK_FULL;
        return;
      }
      done += static_cast<int32_t>(n);
    }
    result = done;
  });
  return result;
}

int64_t OsFileSize(int32_t handle) {
  int64_t result = -1;
  WithHandle(handle, [&](Handle& h) {
    struct stat st {};
    if (fstat(h.fd, &st) != 0) tLastError = OsErrorFromErrno(errno);
    else result = st.st_size;
  });
  return result;
}

bool OsSetFileSize(int32_t handle, int64_t size) {
  bool ok = false;
  WithHandle(handle, [&](Handle& h) {
    if (!h.canWrite) { tLastError = OS_ERROR_ACCESS_DENIED; return; }
    if (size < 0) { tLastError = OS_ERROR_NEGATIVE_SEEK; return; }
    // ftruncate shortens the file or extends it with zero bytes.
    if (ftruncate(h.fd, size) != 0) tLastError = OsErrorFromErrno(errno);
    else ok = true;
  });
  return ok;
}

bool OsLockRange(int32_t handle, int64_t start, int64_t length) {
  bool ok = false;
  WithHandle(handle, [&](Handle& h) {
    // start > kShareBase - length keeps start + length at or below kShareBase without overflow,
    // and also keeps the range off the sharing bytes.
    if (start < 0 || length <= 0 || start > kShareBase - length) { tLastError = OS_ERROR_INVALID_PARAMETER; return; }
    std::lock_guard guard(h.lockMutex);
    // Locks of one description replace each other rather than conflict, so overlaps with this
    // handle's own ranges must be caught here. For example, a held (10, 5) covers 10..14, so a
    // request for (14, 2) overlaps because 14 < 15 and 10 < 16.
    for (auto& [s, l] : h.ranges)
      if (start < s + l && s < start + length) { tLastError = OS_ERROR_LOCK_VIOLATION; return; }
    // Read-only handles take read locks, so two read-only handles may both lock the same range.
    if (!SetLock(h.fd, h.lockShared ? F_RDLCK : F_WRLCK, start, length)) {
      // F_OFD_SETLK reports a conflicting lock with EAGAIN or EACCES.
      tLastError = (errno == EAGAIN || errno == EACCES) ? OS_ERROR_LOCK_VIOLATION : OsErrorFromErrno(errno);
      return;
    }
    h.ranges.emplace_back(start, length);
    ok = true;
  });
  return ok;
}

bool OsUnlockRange(int32_t handle, int64_t start, int64_t length) {
  bool ok = false;
  WithHandle(handle, [&](Handle& h) {
    std::lock_guard guard(h.lockMutex);
    for (auto it = h.ranges.begin(); it != h.ranges.end(); ++it) {
      // Only the exact (start, length) of an earlier lock unlocks; part of a range, or several
      // ranges at once, gives OS_ERROR_NOT_LOCKED.
      if (it->first == start && it->second == length) {
        if (!SetLock(h.fd, F_UNLCK, start, length)) { tLastError = OsErrorFromErrno(errno); return; }
        h.ranges.erase(it);
        ok = true;
        return;
      }
    }
    tLastError = OS_ERROR_NOT_LOCKED;
  });
  return ok;
}

bool OsCreateDir(const std::string& path) {
  if (mkdir(path.c_str(), 0777) == 0) return true;
  tLastError = ErrorForPath(errno, path);
  return false;
}

bool OsRemoveDir(const std::string& path) {
  if (rmdir(path.c_str()) == 0) return true;
  // rmdir may report a non-empty directory as EEXIST or ENOTEMPTY; both become
  // OS_ERROR_DIR_NOT_EMPTY.
  tLastError = errno == EEXIST ? OS_ERROR_DIR_NOT_EMPTY : ErrorForPath(errno, path);
  return false;
}

bool OsDeleteFile(const std::string& path) {
  int fd = ClaimForNameChange(path);
  if (fd == -1) return false;
  // -2 means the entry is not a regular file, is a link or cannot be read. Directories are
  // refused; other such entries are unlinked without a sharing check.
  if (fd == -2) {
    struct stat st {};
    if (lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
      tLastError = OS_ERROR_ACCESS_DENIED;
      return false;
    }
  }
  // The claim descriptor stays open across the unlink, so no handle can open the file in between.
  bool ok = unlink(path.c_str()) == 0;
  if (!ok) tLastError = ErrorForPath(errno, path);
  if (fd >= 0) close(fd);
  return ok;
}

bool OsRenameFile(const std::string& oldPath, const std::string& newPath) {
  struct stat st {};
  if (lstat(oldPath.c_str(), &st) != 0) {
    tLastError = ErrorForPath(errno, oldPath);
    return false;
  }
  // lstat means a symbolic link is renamed itself, and only regular files are claimed against open
  // handles.
  int fd = S_ISREG(st.st_mode) ? ClaimForNameChange(oldPath) : -2;
  if (fd == -1) return false;
  // RENAME_NOREPLACE makes an existing target fail with EEXIST instead of being replaced.
  bool ok = renameat2(AT_FDCWD, oldPath.c_str(), AT_FDCWD, newPath.c_str(), RENAME_NOREPLACE) == 0;
  if (!ok && (errno == EINVAL || errno == ENOSYS) && S_ISREG(st.st_mode)) {
    // File systems without the no-replace rename: link never replaces.
    ok = link(oldPath.c_str(), newPath.c_str()) == 0 && unlink(oldPath.c_str()) == 0;
  }
  // Either failed call leaves EEXIST when the target exists, and that becomes
  // OS_ERROR_ALREADY_EXISTS.
  if (!ok) tLastError = errno == EEXIST ? OS_ERROR_ALREADY_EXISTS : ErrorForPath(errno, newPath);
  if (fd >= 0) close(fd);
  return ok;
}

// Normalises the path by text alone, without consulting the file system, so links are not
// resolved. Backslashes become slashes, a relative path is prefixed with the current directory,
// and ".." at the root is dropped. With current directory "/w", "a/../b/./c/" becomes "/w/b/c/".
std::string OsExpandFileName(const std::string& path) {
  std::string p = path;
  for (char& c : p)
    if (c == '\\') c = '/';
  if (p.empty() || p[0] != '/') {
    char cwd[PATH_MAX];
    if (!getcwd(cwd, sizeof cwd)) cwd[0] = 0;
    p = std::string(cwd) + "/" + p;
  }
  std::vector<std::string> parts;
  size_t i = 0;
  // Using <= also visits the empty piece after a final slash, so the last component is never
  // skipped.
  while (i <= p.size()) {
    size_t j = p.find('/', i);
    if (j == std::string::npos) j = p.size();
    std::string c = p.substr(i, j - i);
    if (c == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!c.empty() && c != ".") {
      parts.push_back(c);
    }
    i = j + 1;
  }
  std::string out;
  for (auto& c : parts) out += "/" + c;
  // An empty result means the root, and a trailing slash in the input is kept.
  if (out.empty() || (!p.empty() && p.back() == '/')) out += "/";
  return out;
}

// Resolves Name under Root, matching each existing component case-insensitively; an empty Root
// only converts backslashes. Absolute names, drive-like "x:" prefixes, colons and ".." are
// refused, so the result stays under Root. For example, root "/data/" and name "Sub\\File.TXT",
// with "/data/sub/file.txt" on disk, give "/data/sub/file.txt".
bool OsResolveName(const std::string& root, const std::string& name, std::string& path) {
  std::string n = name;
  for (char& c : n)
    if (c == '\\') c = '/';
  if (root.empty()) {
    path = n;
    return true;
  }
  std::string base = root;
  for (char& c : base)
    if (c == '\\') c = '/';
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  if (!n.empty() && (n[0] == '/' || (n.size() >= 2 && n[1] == ':'))) {
    tLastError = OS_ERROR_INVALID_NAME;
    return false;
  }
  std::vector<std::string> parts;
  size_t i = 0;
  while (i < n.size()) {
    size_t j = n.find('/', i);
    if (j == std::string::npos) j = n.size();
    std::string c = n.substr(i, j - i);
    if (c == ".." || c.find(':') != std::string::npos) {
      tLastError = OS_ERROR_INVALID_NAME;
      return false;
    }
    if (!c.empty() && c != ".") parts.push_back(c);
    i = j + 1;
  }
  // For root "/" the prefix is empty, so components join as "/x" rather than "//x".
  std::string cur = base == "/" ? "" : base;
  bool exists = true;
  for (auto& c : parts) {
    std::string actual = c;
    // After the first missing component, the rest are kept as written, because nothing below it
    // can be found.
    if (exists && !FindEntryIgnoringCase(cur.empty() ? "/" : cur, c, actual)) exists = false;
    cur += "/" + (exists ? actual : c);
  }
  if (parts.empty()) cur += "/";
  path = cur;
  return true;
}

bool OsMatchesMask(const std::string& name, const std::string& mask) {
  std::u32string m = FoldName(mask);
  // "*.*" matches every name, including names without a dot.
  if (m == U"*.*") return true;
  return MatchFolded(FoldName(name), m);
}

namespace {
// Skips entries that stat cannot reach (stat follows links, so dangling links are skipped), skips
// directories unless attr asks for them, and skips everything that is neither a directory nor a
// regular file. Files are marked archive, and read-only when the owner's write bit is clear.
bool NextMatch(OsFindData& data) {
  OsFindState& s = *data.State;
  while (dirent* e = readdir(s.dir)) {
    std::string n = e->d_name;
    if (n == "." || n == "..") continue;
    std::u32string folded = FoldName(n);
    if (!(s.mask == U"*.*" || MatchFolded(folded, s.mask))) continue;
    struct stat st {};
    if (stat((s.dirPath + "/" + n).c_str(), &st) != 0) continue;
    bool isDir = S_ISDIR(st.st_mode);
    if (isDir && !(s.attr & OS_ATTR_DIRECTORY)) continue;
    if (!isDir && !S_ISREG(st.st_mode)) continue;
    data.Name = n;
    data.Size = isDir ? 0 : st.st_size;
    data.Attr = (isDir ? OS_ATTR_DIRECTORY : OS_ATTR_ARCHIVE) | ((st.st_mode & S_IWUSR) ? 0u : static_cast<uint32_t>(OS_ATTR_READ_ONLY));
    data.Time = DosDateTime(st.st_mtime);
    return true;
  }
  tLastError = OS_ERROR_NO_MORE_FILES;
  return false;
}
}  // namespace

bool OsFindFirst(const std::string& pattern, uint32_t attr, OsFindData& data) {
  // Any earlier search in Data is released first, so its directory is closed.
  OsFindClose(data);
  std::string p = pattern;
  for (char& c : p)
    if (c == '\\') c = '/';
  auto slash = p.find_last_of('/');
  auto state = std::make_shared<OsFindState>();
  // The pattern splits at its last slash into directory and mask; with no slash, the current
  // directory is searched.
  state->dirPath = slash == std::string::npos ? "." : (slash == 0 ? "/" : p.substr(0, slash));
  state->mask = FoldName(slash == std::string::npos ? p : p.substr(slash + 1));
  state->attr = attr;
  state->dir = opendir(state->dirPath.c_str());
  if (!state->dir) {
    tLastError = errno == ENOENT ? OS_ERROR_PATH_NOT_FOUND : OsErrorFromErrno(errno);
    return false;
  }
  data.State = std::move(state);
  if (NextMatch(data)) return true;
  // An empty first result reports file-not-found rather than NO_MORE_FILES and releases the state.
  tLastError = OS_ERROR_FILE_NOT_FOUND;
  OsFindClose(data);
  return false;
}

bool OsFindNext(OsFindData& data) {
  // Without state, after OsFindClose or a failed OsFindFirst, the search is reported as an invalid
  // handle.
  if (!data.State) {
    tLastError = OS_ERROR_INVALID_HANDLE;
    return false;
  }
  return NextMatch(data);
}

void OsFindClose(OsFindData& data) { data.State.reset(); }
