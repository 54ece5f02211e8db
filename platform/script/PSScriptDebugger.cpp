/*
 * Implements the engine object. Compile and Execute each claim the FRunning flag first and release
 * it through a scope guard, so at most one of them is in progress at a time. Compile resets the
 * program, points the thread-local registration target at a fresh Compiler while OnCompile runs,
 * then compiles Script. Execute runs OnExecute, reserves stacks, builds the main frame, copies
 * host-bound variables in and out, and turns every script or library exception into the error
 * fields. The registration methods work only while this object's own Compile is running on the
 * calling thread.
 */
#include "platform/script/PSScriptDebugger.h"

#include "platform/script/ScriptCompiler.h"
#include "platform/script/ScriptProgram.h"

#include <new>

using namespace script;

std::string TPSCompilerMessage::MessageToString() const {
  return std::string(IsError ? "[Error]" : "[Hint]") + " (" + std::to_string(Row) + ":" + std::to_string(Col) +
         "): " + Text;
}

namespace {
// The compiler that OnCompile registrations go to, per thread.
thread_local Compiler* tCompiler = nullptr;
// The engine whose Compile is running on this thread; registration calls made through any other
// engine object are refused.
thread_local TPSScriptDebugger* tCompiling = nullptr;
}  // namespace

TPSScriptDebugger::TPSScriptDebugger() : FRuntime(std::make_unique<Runtime>()) {}
TPSScriptDebugger::~TPSScriptDebugger() = default;

void TPSScriptDebugger::ClearRegistrations() {
  // A new program replaces the previous one together with its registrations and bindings, so
  // OnCompile has to register everything again for each compilation.
  FProgram = NewProgram();
  FCompiled = false;
}

bool TPSScriptDebugger::AddFunction(const std::string& Declaration, TPSHostProc Proc) {
  // Valid only inside this object's OnCompile on this thread, which is when tCompiling is this and
  // tCompiler points at the active Compiler.
  if (tCompiling != this || !tCompiler || !Proc) return false;
  return tCompiler->AddHostFunc(Declaration, std::move(Proc));
}

bool TPSScriptDebugger::AddMethod(void* Self, const std::string& Declaration, TPSHostMethod Method) {
  if (!Method) return false;
  // The method becomes a plain host routine that captures Self as given and passes it back on
  // every call.
  return AddFunction(Declaration, [Self, m = std::move(Method)](TPSCall& c) { m(Self, c); });
}

int TPSScriptDebugger::AddRegisteredVariable(const std::string& Name, const std::string& TypeName) {
  if (tCompiling != this || !tCompiler) return -1;
  return tCompiler->AddExtVar(Name, TypeName);
}

int TPSScriptDebugger::GetVarBaseType(int VarNo) const {
  // VarNo is the index into the program's external variables in registration order, the same
  // number AddRegisteredVariable returned.
  if (!FProgram || VarNo < 0 || VarNo >= static_cast<int>(FProgram->ext.size())) return -1;
  return FProgram->ext[VarNo].code;
}

int TPSScriptDebugger::GetVarNo(const std::string& Name) const {
  if (!FProgram) return -1;
  for (size_t i = 0; i < FProgram->ext.size(); ++i) {
    const std::string& n = FProgram->ext[i].name;
    // Names match case-insensitively, as Pascal identifiers do; the first match in registration
    // order wins.
    if (n.size() == Name.size() &&
        std::equal(n.begin(), n.end(), Name.begin(), [](char a, char b) { return std::tolower(a) == std::tolower(b); }))
      return static_cast<int>(i);
  }
  return -1;
}

bool TPSScriptDebugger::Compile() {
  // Compiling replaces the program that a run executes: it claims the engine
  // as a run does, so that a Compile or Execute from another thread cannot
  // slip in between.
  if (FRunning.exchange(true)) return false;
  // Clears FRunning on every exit from Compile, including the early return after a failed
  // registration and any exception.
  struct Release {
    std::atomic<bool>& r;
    ~Release() { r.store(false); }
  } release{FRunning};
  ClearRegistrations();
  Messages.clear();
  Compiler compiler(*FProgram);
  {
    // The previous thread-local values are saved and restored, so a Compile started from inside
    // another engine's OnCompile leaves that engine's registration target intact.
    Compiler* savedC = tCompiler;
    TPSScriptDebugger* savedD = tCompiling;
    tCompiler = &compiler;
    tCompiling = this;
    struct Restore {
      Compiler* c;
      TPSScriptDebugger* d;
      ~Restore() {
        tCompiler = c;
        tCompiling = d;
      }
    } restore{savedC, savedD};
    try {
      if (OnCompile) OnCompile(*this);
    } catch (const std::exception& e) {
      // An exception from OnCompile stops the compilation with a single error at row 0, column 0;
      // FCompiled is already false from ClearRegistrations.
      Messages.push_back(TPSCompilerMessage{true, 0, 0, std::string("Registration failed: ") + e.what()});
      return false;
    }
  }
  // The registration target has been restored by now, so host items can only be added from
  // OnCompile, never during the compilation itself.
  FCompiled = compiler.CompileText(Script, Messages);
  return FCompiled;
}

bool TPSScriptDebugger::GetCompiled(std::string& Output) const {
  if (!FCompiled) return false;
  // A summary of the compiled program: routines with their frame sizes and
  // the number of operations.
  std::string s = "LSC1 routines=" + std::to_string(FProgram->funcs.size()) +
                  " operations=" + std::to_string(FProgram->nodes.size()) + "\n";
  for (const auto& f : FProgram->funcs) {
    // One line per routine; the four frame numbers are nC, nS, nA and nR. For example, index 2,
    // name Foo, level 1, one parameter and counts 3, 1, 0, 1 give "2 Foo level=1 params=1
    // frame=3/1/0/1".
    s += std::to_string(f->index) + " " + f->name + (f->host ? " host" : "") + " level=" + std::to_string(f->level) +
         " params=" + std::to_string(f->params.size()) + " frame=" + std::to_string(f->nC) + "/" +
         std::to_string(f->nS) + "/" + std::to_string(f->nA) + "/" + std::to_string(f->nR) + "\n";
  }
  Output = s;
  return true;
}

bool TPSScriptDebugger::GetDebugOutput(std::string& Output) const {
  if (!FCompiled) return false;
  std::string s;
  for (const auto& f : FProgram->funcs)
    s += "proc " + std::to_string(f->index) + " " + f->name + " (" + std::to_string(f->row) + ":" +
         std::to_string(f->col) + ")\n";
  for (const std::string& n : FProgram->globalNames) s += "var " + n + "\n";
  Output = s;
  return true;
}

bool TPSScriptDebugger::SetPointerToData(int VarNo, void* Address) {
  if (!FProgram || VarNo < 0 || VarNo >= static_cast<int>(FProgram->ext.size())) return false;
  ExtVar& v = FProgram->ext[VarNo];
  // A variable that cannot be bound accepts only nullptr, which keeps it in engine storage; any
  // real address is refused.
  if (!v.bindable) return Address == nullptr;
  v.addr = Address;
  return true;
}

bool TPSScriptDebugger::Execute() {
  // A refused call leaves the error fields alone: they belong to the run or
  // compilation in progress (possibly on another thread).
  if (FRunning.exchange(true)) return false;
  struct Clear {
    std::atomic<bool>& r;
    ~Clear() { r.store(false); }
  } clear{FRunning};
  FErrorText.clear();
  FErrorRow = FErrorCol = FErrorProc = FErrorPos = 0;
  if (!FCompiled) {
    FErrorText = "No compiled program";
    return false;
  }
  // Records the error and yields false, so each failure path below is a single return.
  auto fail = [&](const std::string& text, int row, int col, int proc, int pos) {
    FErrorText = text;
    FErrorRow = row;
    FErrorCol = col;
    FErrorProc = proc;
    FErrorPos = pos;
    return false;
  };
  try {
    if (OnExecute) OnExecute(*this);
  } catch (const std::exception& e) {
    return fail(e.what(), 0, 0, 0, 0);
  }
  Program& prog = *FProgram;
  Runtime& rt = *FRuntime;
  try {
    // Stack space for the main routine is reserved before any frame exists, so a failed allocation
    // is reported before the program starts.
    rt.Reserve(*prog.funcs[0]);
  } catch (const std::bad_alloc&) {
    return fail("Out of memory", 0, 0, 0, 0);
  }
  Ctx x;
  x.rt = &rt;
  x.prog = &prog;
  x.steps = MaxSteps;
  x.maxDepth = MaxRecursion;
  // The same native stack bound that the compiler checks in StackLow is handed to the run.
  x.stackLimit = StackLimitOfThisThread();
  Func& main = *prog.funcs[0];
  try {
    FrameGuard g(x, main, nullptr, nullptr);
    // The main frame is also the global frame: level-0 variables are reached through x.g, x.gc and
    // x.gs.
    x.f = x.g = &g.frame;
    x.gc = g.frame.c;
    x.gs = g.frame.s;
    prog.SyncFromHost(x);
    try {
      main.body->Exec(x);
    } catch (...) {
      prog.SyncToHost(x);
      throw;
    }
    prog.SyncToHost(x);
  } catch (const ScriptRaise& e) {
    return fail(e.msg, e.row, e.col, e.proc, e.pos);
  } catch (const ScriptFatal& e) {
    return fail(e.msg, e.row, e.col, e.proc, e.pos);
  } catch (const std::bad_alloc&) {
    return fail("Out of memory", 0, 0, 0, 0);
  } catch (const std::exception& e) {
    return fail(e.what(), 0, 0, 0, 0);
  }
  return true;
}
