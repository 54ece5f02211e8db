/*
 * Implements the per-session services: it builds and frees the owned stack, sorter and language
 * objects, records the session's last error, hands text comparison to the collation functions,
 * refuses every language driver but the built-in one, and keeps a rotating log file. Errors enter
 * through SetError or SetErrorAt; SetError writes a level-2 log line and SetErrorAt also passes
 * the code and name to the solver. The log is opened and closed only when SetLogLevel crosses
 * zero, and WriteLog does nothing while it is closed. The sorter works on the stack, so the stack
 * is created before it and freed after it.
 */
#include "engine/storage/VnlServices.h"

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <system_error>

#include "engine/language/ExternalCalls.h"
#include "engine/language/VnlCoder.h"
#include "engine/language/VnlSolver.h"
#include "engine/storage/QxFileSystem.h"
#include "engine/storage/VnlCollation.h"
#include "engine/storage/VnlError.h"
#include "engine/storage/VnlSorter.h"
#include "engine/storage/VnlStack.h"

namespace {

// Number of log files kept: opening the log deletes generation 5 and shifts each older file up by
// one.
constexpr int kLogGenerations = 5;
// Highest level stored; SetLogLevel clamps larger requests to this value.
constexpr int kMaxLogLevel = 4;

bool IsDelimiter(char c) { return c == '/' || c == '\\'; }

// Each byte becomes the UTF-16 unit of the same value, so byte 0xE9 gives U+00E9; multibyte
// sequences are not decoded.
std::u16string Widen(const std::string& ansi) {
  std::u16string w(ansi.size(), u'\0');
  for (size_t i = 0; i < ansi.size(); ++i) w[i] = static_cast<unsigned char>(ansi[i]);
  return w;
}

// Longer text is returned whole rather than cut, so a wide field pushes the following log columns
// right.
std::string PadLeft(const std::string& s, size_t width) {
  return s.size() >= width ? s : std::string(width - s.size(), ' ') + s;
}

// The current local date and time, written without the process locale.
std::string NowText() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  char buf[64];
  // tm_year counts from 1900 and tm_mon from 0, hence the +1900 and +1 corrections.
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                tm.tm_hour, tm.tm_min, tm.tm_sec);
  return buf;
}

// The operating system's temporary directory (at most 261 characters).
std::string TemporaryDirectory() {
  std::error_code ec;
  std::string dir = std::filesystem::temp_directory_path(ec).string();
  // A failed or empty answer falls back to /tmp.
  if (ec || dir.empty()) dir = "/tmp";
  if (dir.size() > 261) dir.resize(261);
  return dir;
}

}  // namespace

// Sorter receives *Stack, so Stack must be initialised first; Coder and Solver start empty.
TVnlServices::TVnlServices(uint16_t sessionNumber)
    : SessionNumber(sessionNumber),
      Stack(std::make_unique<TVnlStack>()),
      Sorter(std::make_unique<TVnlSorter>(*Stack)),
      ExternalCalls(std::make_unique<TExternalCalls>()) {}

TVnlServices::~TVnlServices() {
  // Dropping the level to 0 writes the closing line and closes the file; WriteLog can raise, and
  // then the file is closed directly.
  if (LogFile) {
    // Closing the log must not throw out of a destructor.
    try {
      SetLogLevel(0);
    } catch (...) {
      std::fclose(LogFile);
      LogFile = nullptr;
    }
  }
  // Both pointers may name one object, so DirectoryFileSystem is deleted only when distinct;
  // PathFileSystem is not deleted here.
  if (DirectoryFileSystem != DatabaseFileSystem) delete DirectoryFileSystem;
  delete DatabaseFileSystem;
  DatabaseFileSystem = DirectoryFileSystem = nullptr;
  // The sorter is reset before the stack it refers to.
  Solver.reset();
  Coder.reset();
  ExternalCalls.reset();
  Sorter.reset();
  Stack.reset();
}

void TVnlServices::ClearError() {
  ErrorState = 0;
  ErrorCode = 0;
  ErrorName.clear();
  ErrorContext.clear();
  ErrorPosition = 0;
}

void TVnlServices::SetError(int code, const std::string& name) {
  if (code == 9999) return;  // an error that is already recorded
  // Stored negated in 16 bits: code 3 is kept as -3 and GetErrorMessage negates it back.
  ErrorCode = static_cast<int16_t>(-code);
  ErrorName = name;
  ErrorState = 1;
  // Code 19 is recorded but not written to the log.
  if (code != 19) {
    std::string message;
    // ErrorCode and ErrorState are set first because GetErrorMessage returns an empty text while
    // ErrorState is 0.
    GetErrorMessage(message);
    WriteLog(2, "Error " + std::to_string(code), message);
  }
}

void TVnlServices::SetErrorAt(int code, const std::string& name, bool force, const std::string& context,
                              int position) {
  // Without force an earlier error wins: code and name are replaced only when no error is
  // recorded.
  if ((force || ErrorState == 0) && code != 9999) SetError(code, name);
  // A context already attached (state 2) is kept unless forced; a state-1 error still gets this
  // context and position.
  if (!force && ErrorState == 2) return;
  ErrorContext = context;
  for (char& c : ErrorContext)
    if (c == '\t') c = ' ';
  // Narrowed to 16 bits.
  ErrorPosition = static_cast<uint16_t>(position);
  ErrorState = 2;
  // The solver gets this call's code and name even when an earlier error's code was kept above.
  if (Solver) Solver->SetErrorText(code, name);
}

void TVnlServices::GetErrorMessage(std::string& text) const {
  text.clear();
  if (ErrorState == 0 || ErrorCode == 0) return;
  text = VnlFormatErrorMessage(-ErrorCode, ErrorName);
}

TqxFileSystem* TVnlServices::GetFileSystemFor(const std::string& directory) const {
  std::string d = directory;
  while (!d.empty() && IsDelimiter(d.back())) d.pop_back();
  // Trailing delimiters are stripped, so "", "/" and "\\" all select the database file system; any
  // other directory selects the path file system.
  return d.empty() ? DatabaseFileSystem : PathFileSystem;
}

void TVnlServices::SetPrivateDirectory(const std::string& dir) {
  // An empty name means the temporary directory; a trailing delimiter is ensured so file names can
  // be appended directly.
  PrivateDirectory = dir.empty() ? TemporaryDirectory() : dir;
  if (!IsDelimiter(PrivateDirectory.back())) PrivateDirectory.push_back('/');
}

void TVnlServices::HandErrorTextToSolver(const std::string& text) {
  if (Solver) Solver->ErrorText = Widen(text);
}

int TVnlServices::LoadLanguageDriver(const std::string& name) {
  // Accepted with 0: the current name, empty or "*"; any other name goes to the solver's error
  // text and -138 is returned.
  if (name == LanguageDriverName) return 0;
  if (name.empty() || name == "*") return 0;
  // The engine compares texts only with its own collation: it never loads a
  // library named by a table header or found beside the database.
  HandErrorTextToSolver(name);
  return -138;
}

int TVnlServices::SetLanguageDriver(const std::string& name) {
  const int r = LoadLanguageDriver(name);
  // The name is stored only when accepted, so a refused name leaves the current driver in place.
  if (r == 0) LanguageDriverName = name;
  return r;
}

void TVnlServices::UnloadLanguageDriver() { LanguageDriverName = "*"; }

// Unlike LoadLanguageDriver the current name is not checked here.
int TVnlServices::TestLanguageDriver(const std::string& name) {
  if (name.empty() || name == "*") return 0;
  HandErrorTextToSolver(name);
  return -138;
}

int TVnlServices::CompareShort(const std::string& s1, const std::string& s2, int flags) const {
  // Each string is cut to 255 bytes before collation, so later bytes take no part in the
  // comparison.
  const size_t n1 = std::min<size_t>(s1.size(), 255), n2 = std::min<size_t>(s2.size(), 255);
  return VnlCollate(s1.data(), static_cast<int>(n1), s2.data(), static_cast<int>(n2), flags);
}

int TVnlServices::CompareBuffers(const char* p1, const char* p2, int length1, int length2, int flags) const {
  return VnlCollate(p1, length1, p2, length2, flags);
}

int TVnlServices::CompareBuffersW(const char16_t* p1, const char16_t* p2, int length1, int length2,
                                  int flags) const {
  return VnlCollateW(p1, length1, p2, length2, flags);
}

int TVnlServices::CompareW(const std::u16string& s1, const std::u16string& s2, int flags) const {
  return VnlCollateW(s1.data(), static_cast<int>(s1.size()), s2.data(), static_cast<int>(s2.size()), flags);
}

// n bytes of 0x7F; a negative n gives an empty string.
std::string TVnlServices::MaxKeyString(int n) { return std::string(static_cast<size_t>(std::max(n, 0)), '\x7F'); }

std::u16string TVnlServices::MaxKeyWideString(int n) {
  return std::u16string(static_cast<size_t>(std::max(n, 0)), u'\x7F');
}

std::string TVnlServices::LogFileName(int generation) const {
  char name[64];
  // The generation prints with at least two digits: ConnectionId 7, generation 1 gives
  // "VnlLog7_01.txt".
  std::snprintf(name, sizeof name, "VnlLog%d_%.2d.txt", ConnectionId, generation);
  // No private directory set: the log goes to the temporary directory, never
  // into whatever the current directory happens to be.
  std::string dir = PrivateDirectory.empty() ? TemporaryDirectory() : PrivateDirectory;
  // PrivateDirectory already ends in a delimiter, but the temporary directory may not.
  if (!IsDelimiter(dir.back())) dir.push_back('/');
  return dir + name;
}

void TVnlServices::WriteLog(int level, const std::string& source, const std::string& text) {
  // At LogLevel 2, messages of level 3 or 4 are dropped.
  if (LogLevel <= 0 || level > LogLevel || !LogFile) return;
  // NowText yields 19 characters, more than 12, so that field is written whole; level fills 2,
  // source 20, then the text.
  const std::string line =
      PadLeft(NowText(), 12) + PadLeft(std::to_string(level), 2) + PadLeft(source, 20) + text + "\n";
  // Each line is flushed; a failed write or flush raises error 3 naming generation 1.
  if (std::fwrite(line.data(), 1, line.size(), LogFile) != line.size() || std::fflush(LogFile) != 0)
    VnlRaiseError(3, Widen(LogFileName(1)));
}

int TVnlServices::SetLogLevel(int level) {
  if (LogLevel == 0 && level > 0) {
    namespace fs = std::filesystem;
    std::error_code ec;
    // From the oldest down: _05 is removed, then _04 becomes _05 and so on until _01 becomes _02,
    // freeing _01; file errors are ignored through ec.
    for (int n = kLogGenerations; n >= 1; --n) {
      const std::string name = LogFileName(n);
      if (n == kLogGenerations)
        fs::remove(name, ec);
      else if (fs::exists(name, ec))
        fs::rename(name, LogFileName(n + 1), ec);
    }
    LogFile = std::fopen(LogFileName(1).c_str(), "w");
    // On failure the error is recorded and LogLevel stays 0, so the log stays closed.
    if (!LogFile) {
      SetError(3, LogFileName(1));
      return -3;
    }
    // Set before the first WriteLog, which would skip the line at level 0.
    LogLevel = static_cast<int16_t>(std::min(level, kMaxLogLevel));
    WriteLog(1, "Services", "VarnelDB log file opened");
    return 0;
  }
  if (LogLevel > 0 && level <= 0) {
    // Written before LogLevel drops to 0, since WriteLog ignores messages then.
    WriteLog(1, "Services", "VarnelDB log file closed");
    std::fclose(LogFile);
    LogFile = nullptr;
    LogLevel = 0;
    return 0;
  }
  // While open only the level changes: 9 becomes 4. When closed with level <= 0 nothing happens.
  if (LogLevel > 0) LogLevel = static_cast<int16_t>(std::clamp(level, 0, kMaxLogLevel));
  return 0;
}
