// The per-session services: the language objects (compiler, interpreter,
// external procedures), the file systems of the open database, the text
// comparison, the session's last error and the session log.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

class TVnlCoder;
class TVnlSolver;
class TExternalCalls;
class TqxFileSystem;
class TVnlStack;
class TVnlSorter;

class TVnlServices {
public:
  // Method pointers installed by the session.
  struct TRelationLookup {
    int (*Proc)(void* self, const std::string& name) = nullptr;
    void* Self = nullptr;
  };
  struct THandleLookup {
    int (*Proc)(void* self, int relationNo) = nullptr;
    void* Self = nullptr;
  };
  // Asks for a table's password: 0 asks for a retry with the password now in the buffer.
  using TPasswordHook = int16_t (*)(int16_t sessionNo, const char* tableName, char16_t* password256);

  explicit TVnlServices(uint16_t sessionNumber);
  TVnlServices(const TVnlServices&) = delete;
  TVnlServices& operator=(const TVnlServices&) = delete;
  ~TVnlServices();

  uint16_t SessionNumber;
  uint8_t CaseSensitiveColumnNames = 0;
  uint8_t CaretSwap = 0;
  uint8_t SeparatorChar = ',';
  std::string PrivateDirectory;
  int32_t ConnectionId = 0;
  std::string ConnectionName;
  std::string ConnectionText1;
  std::string ConnectionText2;
  uint8_t TransactionState = 0;
  std::unique_ptr<TVnlStack> Stack;
  std::unique_ptr<TVnlSorter> Sorter;  // works on Stack
  std::unique_ptr<TVnlCoder> Coder;
  std::unique_ptr<TVnlSolver> Solver;
  std::unique_ptr<TExternalCalls> ExternalCalls;
  uint8_t SingleFileDatabase = 0;
  TqxFileSystem* DatabaseFileSystem = nullptr;     // owned (freed with the services)
  TqxFileSystem* DirectoryFileSystem = nullptr;    // owned
  TqxFileSystem* PathFileSystem = nullptr;
  std::string LanguageDriverDir;
  std::string LanguageDriverName = "*";
  uint8_t CollationFlags = 1;
  uint8_t ErrorState = 0;
  int16_t ErrorCode = 0;  // negated code of the last error
  std::string ErrorName;
  std::string ErrorContext;
  uint16_t ErrorPosition = 0;
  uint8_t ReadsEnabled = 1;
  int32_t LockWaitTimeout = 0;
  int16_t LogLevel = 0;
  TRelationLookup RelationLookup;
  THandleLookup HandleLookup;
  TPasswordHook PasswordHook = nullptr;
  int32_t BlobBlockSize = 512;

  void ClearError();
  void SetError(int code, const std::string& name);
  void SetErrorAt(int code, const std::string& name, bool force, const std::string& context, int position);
  void GetErrorMessage(std::string& text) const;
  uint8_t GetTransactionState() const { return TransactionState; }
  void SetTransactionState(uint8_t state) { TransactionState = state; }

  TqxFileSystem* GetFileSystemFor(const std::string& directory) const;
  void SetSingleFileDatabase(bool value) { SingleFileDatabase = value ? 1 : 0; }
  void SetDatabaseFileSystem(TqxFileSystem* fs) { DatabaseFileSystem = fs; }
  void SetDirectoryFileSystem(TqxFileSystem* fs) { DirectoryFileSystem = fs; }
  void SetPathFileSystem(TqxFileSystem* fs) { PathFileSystem = fs; }
  void SetLanguageDriverDir(const std::string& dir) { LanguageDriverDir = dir; }
  void SetPrivateDirectory(const std::string& dir);

  // Language drivers: only the built-in collation ("*", or none) is accepted.
  int LoadLanguageDriver(const std::string& name);
  int SetLanguageDriver(const std::string& name);
  void UnloadLanguageDriver();
  int TestLanguageDriver(const std::string& name);

  int CompareShort(const std::string& s1, const std::string& s2, int flags) const;
  int CompareBuffers(const char* p1, const char* p2, int length1, int length2, int flags) const;
  int CompareBuffersW(const char16_t* p1, const char16_t* p2, int length1, int length2, int flags) const;
  int CompareW(const std::u16string& s1, const std::u16string& s2, int flags) const;
  static std::string MaxKeyString(int n);
  static std::u16string MaxKeyWideString(int n);

  // The session log "VnlLog<connection id>_<generation>.txt" in the private directory.
  void WriteLog(int level, const std::string& source, const std::string& text);
  int SetLogLevel(int level);
  std::string LogFileName(int generation) const;

private:
  void HandErrorTextToSolver(const std::string& text);
  std::FILE* LogFile = nullptr;
};
