/*
 * Keeps two lock files per key in the runtime directory. The ".setup" file serialises creating and
 * removing the named objects, and each user holds a shared flock on the ".users" file while it
 * uses them. A non-blocking exclusive attempt on ".users" succeeds only when no one else holds it,
 * which tells the constructor that it is the first user and tells Leave that it is the last. flock
 * locks belong to each open file description, so two objects in one process also see each other.
 */
#include "platform/shm/SharedObjectUsers.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/base/Exception.h"
#include "platform/runtime/RuntimeDir.h"

// Example: "a b/c" becomes "/" plus the user's prefix plus "a_b_c"; the result is cut to 200
// characters.
std::string SharedObjectName(const std::string& Name) {
  std::string out = "/" + UserObjectPrefix();
  for (char c : Name) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
              c == '.';
    out += ok ? c : '_';
  }
  if (out.size() > 200) out.resize(200);
  return out;
}

static int OpenLockFile(const std::string& path) {
  // O_NOFOLLOW makes the open fail when a symbolic link stands at the path.
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) throw Exception("Cannot open " + path + ": " + std::strerror(errno));
  return fd;
}

static void FlockRetry(int fd, int op) {
  while (flock(fd, op) != 0) {
    if (errno != EINTR) throw Exception(std::string("Cannot lock shared object: ") + std::strerror(errno));
  }
}

TSharedObjectUsers::TSharedObjectUsers(const std::string& Key) {
  // The substr drops the leading '/' and the prefix, which leaves the cleaned key as the file name
  // stem.
  std::string base = RuntimeDir() + "/obj-" + SharedObjectName(Key).substr(1 + UserObjectPrefix().size());
  setupFd_ = OpenLockFile(base + ".setup");
  try {
    FlockRetry(setupFd_, LOCK_EX);
    setupHeld_ = true;
    usersFd_ = OpenLockFile(base + ".users");
    // Users hold shared locks for their lifetime; an exclusive lock succeeds only without them.
    first_ = flock(usersFd_, LOCK_EX | LOCK_NB) == 0;
  } catch (...) {
    // usersFd_ is still -1 when its own open threw; closing setupFd_ drops the set-up lock.
    if (usersFd_ >= 0) close(usersFd_);
    close(setupFd_);
    throw;
  }
}

void TSharedObjectUsers::Join() {
  FlockRetry(usersFd_, LOCK_SH);
  // The set-up lock is released only once the shared lock is held, so a constructor in another
  // process cannot find the users file free in between.
  flock(setupFd_, LOCK_UN);
  setupHeld_ = false;
}

bool TSharedObjectUsers::Leave() {
  FlockRetry(setupFd_, LOCK_EX);
  setupHeld_ = true;
  // The set-up lock stays held after Leave, so the caller can unlink the names before the
  // destructor closes both files.
  return flock(usersFd_, LOCK_EX | LOCK_NB) == 0;
}

TSharedObjectUsers::~TSharedObjectUsers() {
  if (usersFd_ >= 0) close(usersFd_);
  if (setupFd_ >= 0) close(setupFd_);  // also releases the set-up lock
}
