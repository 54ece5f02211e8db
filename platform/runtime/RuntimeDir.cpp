/*
 * Finds this user's runtime directory once per process. MakeRuntimeDir picks the path, creates it
 * with mode 0700, checks that it is a directory owned by this user and makes its mode private.
 * RuntimeDir caches the result through call_once, so a throw leaves the flag unset and the next
 * call tries again.
 */
#include "platform/runtime/RuntimeDir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/base/Exception.h"

static std::string MakeRuntimeDir() {
  std::string dir;
  const char* xdg = std::getenv("XDG_RUNTIME_DIR");
  if (xdg && *xdg)
    dir = std::string(xdg) + "/lumeno";
  else
    dir = "/tmp/lumeno-" + std::to_string(getuid());
  if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
    throw Exception("Cannot create runtime directory " + dir + ": " + std::strerror(errno));
  struct stat st;
  // lstat rather than stat, so a symbolic link at this path fails the directory check instead of
  // being followed.
  if (lstat(dir.c_str(), &st) != 0)
    throw Exception("Cannot read runtime directory " + dir + ": " + std::strerror(errno));
  if (!S_ISDIR(st.st_mode) || st.st_uid != getuid())
    throw Exception("Runtime directory " + dir + " is not a directory owned by this user");
  if ((st.st_mode & 077) != 0 && chmod(dir.c_str(), 0700) != 0)
    throw Exception("Cannot make runtime directory " + dir + " private");
  return dir;
}

const std::string& RuntimeDir() {
  static std::once_flag once;
  static std::string dir;
  std::call_once(once, [] { dir = MakeRuntimeDir(); });
  return dir;
}

std::string UserObjectPrefix() { return "lumeno-" + std::to_string(getuid()) + "-"; }
