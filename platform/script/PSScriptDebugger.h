// The script engine: compiles and runs the Pascal programs that operators
// attach to parts and sections.
//
// A host sets the script text, registers its routines and variables from the
// OnCompile event, compiles, binds its variables to its own storage from the
// OnExecute event and runs the program. Every run is bounded (step budget,
// recursion limit); a fault inside the program is a run-time error with its
// position, never a crash of the host. The language reaches no file, process
// or network.
//
// Bound variables: the address given to SetPointerToData must hold the host
// type that matches the registered type name:
//   Byte uint8_t, ShortInt int8_t, Word uint16_t, SmallInt int16_t,
//   Cardinal/LongWord uint32_t, Integer/LongInt int32_t, Int64 int64_t,
//   Single float, Double double, Extended long double, String std::string
//   (Windows-1252 bytes), Char char, Boolean bool, LongBool int32_t.
// The program reads the slot when it starts and around every call of a host
// routine, and writes it back before each such call and when it ends (also
// when it ends with an error), so the host sees the program's values
// whenever its own code runs.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace script {
struct Program;
struct Runtime;
}  // namespace script

// Arguments and result of one call of a host routine.
class TPSCall {
public:
  int Count() const { return static_cast<int>(Args.size()); }
  int64_t GetInt(int Index) const { return Args.at(Index).I; }
  double GetReal(int Index) const { return Args.at(Index).R; }
  bool GetBool(int Index) const { return Args.at(Index).I != 0; }
  const std::string& GetString(int Index) const { return Args.at(Index).S; }
  // The elements of an open-array argument (numbers as reals).
  const std::vector<double>& GetRealArray(int Index) const { return Args.at(Index).A; }
  // Writes back to a var parameter.
  void SetInt(int Index, int64_t Value) { Args.at(Index).I = Value; }
  void SetReal(int Index, double Value) { Args.at(Index).R = Value; }
  void SetBool(int Index, bool Value) { Args.at(Index).I = Value ? 1 : 0; }
  void SetString(int Index, const std::string& Value) { Args.at(Index).S = Value; }

  void SetResultInt(int64_t Value) { Result.I = Value; }
  void SetResultReal(double Value) { Result.R = Value; }
  void SetResultBool(bool Value) { Result.I = Value ? 1 : 0; }
  void SetResultString(const std::string& Value) { Result.S = Value; }

  struct TValue {
    int64_t I = 0;
    double R = 0;
    std::string S;
    std::vector<double> A;
  };
  std::vector<TValue> Args;
  TValue Result;
};

class TPSScriptDebugger;
using TPSEvent = std::function<void(TPSScriptDebugger& Sender)>;
using TPSHostProc = std::function<void(TPSCall& Call)>;
using TPSHostMethod = std::function<void(void* Self, TPSCall& Call)>;

// One message of the compiler.
struct TPSCompilerMessage {
  bool IsError = true;
  int Row = 0;
  int Col = 0;
  std::string Text;
  // "[Error] (row:col): text"
  std::string MessageToString() const;
};

class TPSScriptDebugger {
public:
  TPSScriptDebugger();
  ~TPSScriptDebugger();
  TPSScriptDebugger(const TPSScriptDebugger&) = delete;
  TPSScriptDebugger& operator=(const TPSScriptDebugger&) = delete;

  std::string Script;
  TPSEvent OnCompile;  // called by Compile before the text is compiled
  TPSEvent OnExecute;  // called by Execute before the program runs
  // Run limits: loop iterations and routine calls per run, and call depth.
  int64_t MaxSteps = 50'000'000;
  int MaxRecursion = 1000;

  // Registration, valid from OnCompile until the next compilation. Each
  // returns false (or -1) when the declaration or the type name is not
  // understood or the name is taken.
  bool AddFunction(const std::string& Declaration, TPSHostProc Proc);
  bool AddMethod(void* Self, const std::string& Declaration, TPSHostMethod Method);
  int AddRegisteredVariable(const std::string& Name, const std::string& TypeName);
  // The type code of a registered variable: 1 Byte, 2 ShortInt, 3 Word,
  // 4 SmallInt, 5 Cardinal, 6 Integer, 7 Single, 8 Double, 9 Extended,
  // 10 String, 17 Int64, 18 Char, 129 Boolean and LongBool; 19 WideString,
  // 20 WideChar, 21 PChar, 22 Pointer, 23 Variant (known names that cannot be
  // bound to host storage); -1 for no variable.
  int GetVarBaseType(int VarNo) const;
  int GetVarNo(const std::string& Name) const;

  bool Compile();
  bool GetCompiled(std::string& Output) const;
  bool GetDebugOutput(std::string& Output) const;
  int CompilerMessageCount() const { return static_cast<int>(Messages.size()); }
  const TPSCompilerMessage& CompilerMessage(int Index) const { return Messages.at(Index); }
  std::string CompilerErrorToStr(int Index) const { return Messages.at(Index).MessageToString(); }

  // Binds registered variable VarNo to host storage (nullptr unbinds it: the
  // variable then lives inside the engine). Valid until the next compilation.
  bool SetPointerToData(int VarNo, void* Address);

  bool Execute();
  // True while a program runs or a compilation is in progress: the engine
  // is busy, and a Compile or Execute from another thread is refused.
  bool Running() const { return FRunning.load(); }
  std::string ExecErrorToString() const { return FErrorText; }
  int ExecErrorRow() const { return FErrorRow; }
  int ExecErrorCol() const { return FErrorCol; }
  int ExecErrorProcNo() const { return FErrorProc; }
  int ExecErrorByteCodePosition() const { return FErrorPos; }

private:
  void ClearRegistrations();

  std::unique_ptr<script::Program> FProgram;  // registrations, then compiled code
  std::unique_ptr<script::Runtime> FRuntime;  // stacks, reused between runs
  std::vector<TPSCompilerMessage> Messages;
  bool FCompiled = false;
  std::atomic<bool> FRunning{false};
  std::string FErrorText;
  int FErrorRow = 0, FErrorCol = 0, FErrorProc = 0, FErrorPos = 0;
};
