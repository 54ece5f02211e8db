/*
 * Splits, joins and normalizes file names as plain strings, and checks for and deletes files
 * through POSIX stat, chmod and unlink. VnlSplitFileName is the base that the extension and
 * base-name helpers build on. VnlExpandFileNameShort works on the text alone, apart from reading
 * the current directory for a relative name.
 */
#include "engine/storage/VnlFileNames.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "engine/storage/VnlCollation.h"

namespace {

bool IsDelimiter(char c) { return c == '/' || c == '\\'; }

size_t NameStart(const std::string& name) {
  // Either delimiter counts, so "a\b/c" starts its file name at "c".
  const size_t p = name.find_last_of("/\\");
  return p == std::string::npos ? 0 : p + 1;
}

}  // namespace

void VnlSplitFileName(const std::string& name, std::string& dir, std::string& base,
                      std::string& ext) {
  const size_t start = NameStart(name);
  dir = name.substr(0, start);
  const std::string file = name.substr(start);
  // The last dot of the file part decides: "dir/a.b.txt" gives base "a.b" and ext ".txt", and
  // ".profile" gives an empty base.
  const size_t dot = file.rfind('.');
  if (dot == std::string::npos) {
    base = file;
    ext.clear();
  } else {
    base = file.substr(0, dot);
    // The extension keeps its dot and is cut to 16 characters.
    ext = file.substr(dot, 16);
  }
}

std::string VnlExtractBaseName(const std::string& name) {
  std::string dir, base, ext;
  VnlSplitFileName(name, dir, base, ext);
  return base;
}

int VnlBlobFormatOfFile(const std::string& name) {
  std::string dir, base, ext;
  VnlSplitFileName(name, dir, base, ext);
  // Upper-cased first, so ".jpg" and ".Jpg" match as well.
  VnlUpperCaseLatin1Str(ext);
  if (ext == ".BMP" || ext == ".DIB") return 1;
  if (ext == ".PCX") return 2;
  if (ext == ".WAV") return 3;
  if (ext == ".WMF" || ext == ".EMF") return 4;
  if (ext == ".GIF") return 5;
  if (ext == ".JPG" || ext == ".JPEG") return 6;
  return 0;
}

bool VnlIsExistingFile(const std::string& name) {
  struct stat st;
  // An empty name is rejected before stat is called.
  return !name.empty() && ::stat(name.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

std::string VnlComposeFileName(const std::string& dir, const std::string& name,
                               const std::string& ext) {
  std::string d = dir;
  while (!d.empty() && IsDelimiter(d.back())) d.pop_back();
  // Trailing delimiters collapse to one "/", a dir made only of delimiters such as "\" becomes
  // "/", and an empty dir adds nothing. Example: "data\\", "x/old.txt" and ".bak" give
  // "data/old.bak".
  if (!d.empty() || (!dir.empty() && IsDelimiter(dir[0]))) d += '/';
  return d + VnlExtractBaseName(name) + ext;
}

std::string VnlExpandFileNameShort(const std::string& name) {
  if (name.empty()) return {};
  std::string path = name;
  if (path[0] != '/') {
    char cwd[PATH_MAX];
    // If getcwd fails, the relative name is kept, and the loop below still roots it at "/".
    if (::getcwd(cwd, sizeof cwd)) path = std::string(cwd) + "/" + path;
  }
  // Collapse "." and ".." without touching the file system.
  std::string out;
  size_t i = 0;
  while (i < path.size()) {
    size_t j = path.find('/', i);
    if (j == std::string::npos) j = path.size();
    const std::string part = path.substr(i, j - i);
    // Only "/" splits here. ".." drops the last component already emitted and drops nothing at the
    // root. Example: "/a/b/../c/./d" gives "/a/c/d".
    if (part == "..") {
      const size_t p = out.rfind('/');
      out.erase(p == std::string::npos ? 0 : p);
    } else if (!part.empty() && part != ".") {
      out += '/';
      out += part;
    }
    i = j + 1;
  }
  return out.empty() ? "/" : out;
}

int VnlDeleteFileShort(const std::string& name) {
  struct stat st;
  if (::stat(name.c_str(), &st) != 0) return errno;
  ::chmod(name.c_str(), st.st_mode | S_IWUSR);
  return ::unlink(name.c_str()) == 0 ? 0 : errno;
}
