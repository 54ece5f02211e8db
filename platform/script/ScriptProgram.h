// Compiled form of a script: resolved types, storage slots and typed
// operation nodes, plus the run-time state they execute against.
//
// Storage of a frame is split into four pools: cells (integers, ordinals and
// reals, 8 bytes each), strings, dynamic arrays and references (var and
// open-array parameters). Records and static arrays are flattened into the
// pools, so a field or element is a fixed offset from its variable.
#pragma once

#include "platform/script/PSScriptDebugger.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace script {

union Cell {
  int64_t i;
  double r;
};

struct DynArr;
using ArrRef = std::shared_ptr<DynArr>;

// Address of a value: its place in each pool.
struct Loc {
  Cell* c = nullptr;
  std::string* s = nullptr;
  ArrRef* a = nullptr;
};

struct Ref {
  Loc loc;
  int64_t n = 0;  // element count of an open array
};

enum class TK : uint8_t { Int, Real, Bool, Char, Str, Record, Array, DynArray, OpenArray, Exc, Void };
enum IntK : uint8_t { I64, U8, S8, U16, S16, U32, S32 };
enum RealK : uint8_t { RDouble, RSingle, RExtended };

struct SType;
struct SField {
  std::string name;  // lower case
  const SType* type;
  int c, s, a;  // offsets inside the record
};

struct SType {
  TK k = TK::Void;
  uint8_t sub = 0;  // IntK, RealK, or 1 for LongBool
  std::string name;
  int nC = 0, nS = 0, nA = 0;
  std::vector<SField> fields;
  const SType* elem = nullptr;  // arrays
  int64_t lo = 0, hi = -1;      // static arrays
  bool Ordinal() const { return k == TK::Int || k == TK::Bool || k == TK::Char; }
  bool Scalar() const { return Ordinal() || k == TK::Real; }
  bool Managed() const { return nS > 0 || nA > 0; }
  int64_t Count() const { return hi - lo + 1; }
};

struct DynArr {
  const SType* elem;
  int64_t len = 0;
  std::vector<Cell> c;
  std::vector<std::string> s;
  std::vector<ArrRef> a;
  Loc At(int64_t i) {
    Loc l;
    l.c = c.data() + i * elem->nC;
    l.s = s.data() + i * elem->nS;
    l.a = a.data() + i * elem->nA;
    return l;
  }
};

inline Loc Offset(Loc l, int c, int s, int a) {
  l.c += c;
  l.s += s;
  l.a += a;
  return l;
}

struct Frame {
  Cell* c;
  std::string* s;
  ArrRef* a;
  Ref* r;
  Frame* up;  // frame of the lexically enclosing routine
  int fn;
};

// Exception classes a program can raise and catch.
enum ExcClass : int {
  ecException, ecEDivByZero, ecERangeError, ecEIntOverflow, ecEZeroDivide, ecEInvalidOp,
  ecEOverflow, ecEConvertError, ecEAccessViolation, ecEOutOfMemory, ecCount
};
const char* ExcClassName(int cls);
bool ExcIsA(int cls, int base);

struct Node;

// A raised exception travelling through the program (catchable).
struct ScriptRaise {
  int cls;
  std::string msg;
  int row, col, proc, pos;
};
// A stop that the program cannot catch (step budget, recursion, stack).
struct ScriptFatal {
  std::string msg;
  int row, col, proc, pos;
};

struct Runtime;
struct Program;

struct Ctx {
  Frame* f = nullptr;
  Frame* g = nullptr;
  Cell* gc = nullptr;  // global cells
  std::string* gs = nullptr;
  int64_t steps = 0;
  int depth = 0;
  int maxDepth = 0;
  Runtime* rt = nullptr;
  Program* prog = nullptr;
  std::vector<const ScriptRaise*> handling;  // exceptions being handled, for "raise;"
  const char* stackLimit = nullptr;  // the C++ stack must not grow below this address
};

// Lowest address the run may use on the calling thread's stack (a margin
// above its end).
const char* StackLimitOfThisThread();

[[noreturn]] void Raise(Ctx& x, const Node* at, int cls, const std::string& msg);
[[noreturn]] void Fatal(Ctx& x, const Node* at, const std::string& msg);
[[noreturn]] void StepsExhausted(Ctx& x, const Node* at);

enum class Flow : uint8_t { Next, Break, Continue, Exit };

struct Node {
  int row = 0, col = 0, id = 0;
  virtual ~Node() = default;
};

struct Expr : Node {
  const SType* t = nullptr;
  virtual int64_t I(Ctx& x);
  virtual double R(Ctx& x);
  virtual std::string S(Ctx& x);
  virtual ArrRef A(Ctx& x);
  virtual Loc L(Ctx& x);  // lvalues only
  virtual void V(Ctx& x);  // evaluates and drops the value (procedure calls)
  virtual bool IsLValue() const { return false; }
  virtual bool IsConst() const { return false; }
};

struct Stmt : Node {
  virtual Flow Exec(Ctx& x) = 0;
};

// Copies a value of an aggregate or any type between two locations.
void CopyValue(const SType* t, Loc dst, Loc src);
// Puts a location back to its zero state (strings empty, arrays nil).
void ClearValue(const SType* t, Loc dst);
inline int64_t WrapInt(int sub, int64_t v) {
  switch (sub) {
    case U8: return static_cast<uint8_t>(v);
    case S8: return static_cast<int8_t>(v);
    case U16: return static_cast<uint16_t>(v);
    case S16: return static_cast<int16_t>(v);
    case U32: return static_cast<uint32_t>(v);
    case S32: return static_cast<int32_t>(v);
    default: return v;
  }
}

struct Param {
  std::string name;
  const SType* type;
  enum Mode : uint8_t { Value, Var, Const } mode = Value;
  bool open = false;  // open array: type is the element type
  bool byRef = false;  // held in the reference pool
  int c = 0, s = 0, a = 0, r = 0;
};

struct Func {
  std::string name;
  int index = 0;
  int level = 1;
  std::vector<Param> params;
  const SType* ret = nullptr;
  int nC = 0, nS = 0, nA = 0, nR = 0;
  int resC = 0, resS = 0, resA = 0;
  Stmt* body = nullptr;
  bool defined = false;
  int row = 0, col = 0;
  // host routine
  bool host = false;
  TPSHostProc proc;
};

struct ExtVar {
  std::string name;
  const SType* type;
  int code;
  int cell = -1, str = -1;  // global slot
  void* addr = nullptr;
  bool bindable = true;
};

struct Program {
  std::vector<std::unique_ptr<SType>> types;
  std::vector<std::unique_ptr<Node>> nodes;
  std::vector<std::unique_ptr<Func>> funcs;  // [0] is the main block
  std::vector<ExtVar> ext;
  std::vector<std::string> globalNames;
  bool compiled = false;
  void SyncToHost(Ctx& x);
  void SyncFromHost(Ctx& x);
};

// Stacks of one engine, reused between runs.
struct Runtime {
  std::vector<Cell> cells;
  std::vector<std::string> strs;
  std::vector<ArrRef> arrs;
  std::vector<Ref> refs;
  size_t tc = 0, ts = 0, ta = 0, tr = 0;
  // Makes room for a run of a program with this main block.
  void Reserve(const Func& main);
};

// Pushes the frame of a routine; pops it (clearing its strings and arrays)
// when it goes out of scope, also while an exception unwinds.
class FrameGuard {
public:
  FrameGuard(Ctx& x, const Func& f, const Node* at, Frame* up);
  ~FrameGuard();
  Frame frame;

private:
  Ctx& x;
  size_t oc, os, oa, orr;
};

std::unique_ptr<Program> NewProgram();
const SType* BuiltinType(const std::string& lowerName);

}  // namespace script
