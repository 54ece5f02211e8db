/*
 * Provides the runtime support for a script interpreter: built-in scalar type descriptors with
 * name aliases, an exception class table with single-parent inheritance, throw helpers that tag
 * errors with a source position, and default expression evaluators. Values live in cell, string,
 * array and ref pools held by Runtime. Reserve sizes those pools before a run, and each FrameGuard
 * takes a frame from the pool tops and restores the tops when destroyed, so guards must be
 * released in reverse order of creation. SyncFromHost and SyncToHost copy external host variables
 * into and out of global slots, converting between native widths.
 */
#include "platform/script/ScriptProgram.h"

#include <cstring>
#include <pthread.h>
#include <map>

namespace script {

namespace {
// One exception class; parent is the index of its base in kExc, and -1 marks the root.
struct Base {
  const char* name;
  int parent;
};
// Indexed by exception class constant; every class except the root has ecException as its direct
// parent.
const Base kExc[ecCount] = {
    {"Exception", -1},       {"EDivByZero", ecException}, {"ERangeError", ecException},
    {"EIntOverflow", ecException}, {"EZeroDivide", ecException}, {"EInvalidOp", ecException},
    {"EOverflow", ecException}, {"EConvertError", ecException}, {"EAccessViolation", ecException},
    {"EOutOfMemory", ecException},
};

SType MakeScalar(TK k, uint8_t sub, const char* name, int nC, int nS, int nA) {
  SType t;
  t.k = k;
  t.sub = sub;
  t.name = name;
  t.nC = nC;
  t.nS = nS;
  t.nA = nA;
  return t;
}

// Built once on first call, keyed by lowercase name. nC, nS and nA count the cells, strings and
// arrays a value occupies, so String takes one string slot and no cell, and Exception takes one of
// each.
const std::map<std::string, SType>& Builtins() {
  static const std::map<std::string, SType> m = [] {
    std::map<std::string, SType> b;
    b["int64"] = MakeScalar(TK::Int, I64, "Int64", 1, 0, 0);
    b["byte"] = MakeScalar(TK::Int, U8, "Byte", 1, 0, 0);
    b["shortint"] = MakeScalar(TK::Int, S8, "ShortInt", 1, 0, 0);
    b["word"] = MakeScalar(TK::Int, U16, "Word", 1, 0, 0);
    b["smallint"] = MakeScalar(TK::Int, S16, "SmallInt", 1, 0, 0);
    b["cardinal"] = MakeScalar(TK::Int, U32, "Cardinal", 1, 0, 0);
    b["integer"] = MakeScalar(TK::Int, S32, "Integer", 1, 0, 0);
    b["single"] = MakeScalar(TK::Real, RSingle, "Single", 1, 0, 0);
    b["double"] = MakeScalar(TK::Real, RDouble, "Double", 1, 0, 0);
    b["extended"] = MakeScalar(TK::Real, RExtended, "Extended", 1, 0, 0);
    b["boolean"] = MakeScalar(TK::Bool, 0, "Boolean", 1, 0, 0);
    b["longbool"] = MakeScalar(TK::Bool, 1, "LongBool", 1, 0, 0);
    b["char"] = MakeScalar(TK::Char, 0, "Char", 1, 0, 0);
    b["string"] = MakeScalar(TK::Str, 0, "String", 0, 1, 0);
    b["void"] = MakeScalar(TK::Void, 0, "", 0, 0, 0);
    b["exception"] = MakeScalar(TK::Exc, 0, "Exception", 1, 1, 0);
    return b;
  }();
  return m;
}
}  // namespace

// The name must already be lowercase. Aliases resolve one level only, e.g. "longint" maps to
// "integer", which gives Integer with sub S32. Unknown names return nullptr, and the returned
// pointer stays valid because the map is static.
const SType* BuiltinType(const std::string& lowerName) {
  static const std::map<std::string, std::string> alias = {
      {"longint", "integer"}, {"longword", "cardinal"}, {"real", "double"},
      {"ansistring", "string"}, {"ansichar", "char"}};
  const auto& b = Builtins();
  auto a = alias.find(lowerName);
  auto it = b.find(a == alias.end() ? lowerName : a->second);
  return it == b.end() ? nullptr : &it->second;
}

// Indices outside the table fall back to the root name.
const char* ExcClassName(int cls) { return cls >= 0 && cls < ecCount ? kExc[cls].name : "Exception"; }

// Walks up the parent chain, e.g. EDivByZero is tested first, then its parent ecException, which
// matches. A negative cls matches nothing.
bool ExcIsA(int cls, int base) {
  for (int c = cls; c >= 0; c = kExc[c].parent)
    if (c == base) return true;
  return false;
}

// With no node, row, col and id are 0; with no current frame, the function index is 0.
void Raise(Ctx& x, const Node* at, int cls, const std::string& msg) {
  throw ScriptRaise{cls, msg, at ? at->row : 0, at ? at->col : 0, x.f ? x.f->fn : 0, at ? at->id : 0};
}

void Fatal(Ctx& x, const Node* at, const std::string& msg) {
  throw ScriptFatal{msg, at ? at->row : 0, at ? at->col : 0, x.f ? x.f->fn : 0, at ? at->id : 0};
}

void StepsExhausted(Ctx& x, const Node* at) { Fatal(x, at, "Step budget exhausted"); }

// Defaults: I, A and L raise EInvalidOp unless a subclass overrides them; R widens the integer
// result; S turns the integer into a one-character string.
int64_t Expr::I(Ctx& x) { Raise(x, this, ecEInvalidOp, "Invalid operation"); }
double Expr::R(Ctx& x) { return static_cast<double>(I(x)); }
std::string Expr::S(Ctx& x) { return std::string(1, static_cast<char>(I(x))); }
ArrRef Expr::A(Ctx& x) { Raise(x, this, ecEInvalidOp, "Invalid operation"); }
Loc Expr::L(Ctx& x) { Raise(x, this, ecEInvalidOp, "Invalid operation"); }
// Evaluates only for side effects, choosing the evaluator by type kind; Int, Bool, Char and the
// remaining kinds all go through I.
void Expr::V(Ctx& x) {
  switch (t->k) {
    case TK::Real: R(x); break;
    case TK::Str: S(x); break;
    case TK::DynArray: A(x); break;
    default: I(x); break;
  }
}

// memmove tolerates overlapping cells, and the pointer checks skip copying a slot onto itself.
// Strings and arrays are assigned element by element rather than copied as raw bytes.
void CopyValue(const SType* t, Loc dst, Loc src) {
  if (t->nS == 0 && t->nA == 0) {
    if (t->nC && dst.c != src.c) std::memmove(dst.c, src.c, sizeof(Cell) * t->nC);
    return;
  }
  if (t->nC && dst.c != src.c) std::memmove(dst.c, src.c, sizeof(Cell) * t->nC);
  if (dst.s != src.s)
    for (int i = 0; i < t->nS; ++i) dst.s[i] = src.s[i];
  if (dst.a != src.a)
    for (int i = 0; i < t->nA; ++i) dst.a[i] = src.a[i];
}

void ClearValue(const SType* t, Loc dst) {
  if (t->nC) std::memset(static_cast<void*>(dst.c), 0, sizeof(Cell) * t->nC);
  for (int i = 0; i < t->nS; ++i) dst.s[i].clear();
  for (int i = 0; i < t->nA; ++i) dst.a[i].reset();
}

namespace {
// Base pool sizes for routine-call stacks: 65536 cells, 8192 strings, 4096 arrays and 8192 refs.
constexpr size_t kCells = 1 << 16, kStrs = 1 << 13, kArrs = 1 << 12, kRefs = 1 << 13;
}

void Runtime::Reserve(const Func& main) {
  // The main block's frame (the program's global variables, which may hold
  // large static arrays) comes on top of the stacks that routine calls use.
  // Nothing points into the stacks between runs, so they may grow here.
  auto grow = [](auto& pool, size_t base, int frame) {
    size_t want = base + static_cast<size_t>(frame);
    if (pool.size() < want) pool.resize(want);
  };
  grow(cells, kCells, main.nC);
  grow(strs, kStrs, main.nS);
  grow(arrs, kArrs, main.nA);
  grow(refs, kRefs, main.nR);
  // Each run starts with empty stacks. Pools only ever grow here, never shrink.
  tc = ts = ta = tr = 0;
}

// The old tops are saved for the destructor. The overflow check runs before any top moves, so when
// Fatal throws from the constructor there is nothing to undo.
FrameGuard::FrameGuard(Ctx& cx, const Func& f, const Node* at, Frame* up) : x(cx) {
  Runtime& rt = *x.rt;
  oc = rt.tc;
  os = rt.ts;
  oa = rt.ta;
  orr = rt.tr;
  if (rt.tc + f.nC > rt.cells.size() || rt.ts + f.nS > rt.strs.size() || rt.ta + f.nA > rt.arrs.size() ||
      rt.tr + f.nR > rt.refs.size())
    Fatal(x, at, "Stack overflow");
  // These point into the pool vectors and stay valid only while no resize happens, which Reserve
  // does only between runs.
  frame.c = rt.cells.data() + rt.tc;
  frame.s = rt.strs.data() + rt.ts;
  frame.a = rt.arrs.data() + rt.ta;
  frame.r = rt.refs.data() + rt.tr;
  frame.up = up;
  frame.fn = f.index;
  rt.tc += f.nC;
  rt.ts += f.nS;
  rt.ta += f.nA;
  rt.tr += f.nR;
  // Only cells are zeroed here; strings and arrays are already empty because the previous guard's
  // destructor cleared them.
  if (f.nC) std::memset(static_cast<void*>(frame.c), 0, sizeof(Cell) * f.nC);
}

FrameGuard::~FrameGuard() {
  Runtime& rt = *x.rt;
  // Strings with more than 4096 bytes of capacity release their storage; smaller ones keep it for
  // reuse by the next frame.
  for (size_t i = os; i < rt.ts; ++i) {
    std::string& s = rt.strs[i];
    if (s.capacity() > 4096) std::string().swap(s);
    else s.clear();
  }
  for (size_t i = oa; i < rt.ta; ++i) rt.arrs[i].reset();
  rt.tc = oc;
  rt.ts = os;
  rt.ta = oa;
  rt.tr = orr;
}

namespace {
// The host address must point to an object of exactly type T.
template <class T>
void Put(void* p, T v) {
  *static_cast<T*>(p) = v;
}
template <class T>
T Get(const void* p) {
  return *static_cast<const T*>(p);
}
}  // namespace

// Entries without an address are skipped. Integers are narrowed by cast, e.g. 300 stored into a U8
// variable becomes 44.
void Program::SyncToHost(Ctx& x) {
  for (const ExtVar& e : ext) {
    if (!e.addr) continue;
    if (e.type->k == TK::Str) {
      *static_cast<std::string*>(e.addr) = x.gs[e.str];
      continue;
    }
    const Cell& c = x.gc[e.cell];
    switch (e.type->k) {
      case TK::Int:
        switch (e.type->sub) {
          case U8: Put<uint8_t>(e.addr, static_cast<uint8_t>(c.i)); break;
          case S8: Put<int8_t>(e.addr, static_cast<int8_t>(c.i)); break;
          case U16: Put<uint16_t>(e.addr, static_cast<uint16_t>(c.i)); break;
          case S16: Put<int16_t>(e.addr, static_cast<int16_t>(c.i)); break;
          case U32: Put<uint32_t>(e.addr, static_cast<uint32_t>(c.i)); break;
          case S32: Put<int32_t>(e.addr, static_cast<int32_t>(c.i)); break;
          default: Put<int64_t>(e.addr, c.i); break;
        }
        break;
      case TK::Real:
        // Single narrows to float, Extended widens to long double, and any other real is written
        // as double.
        if (e.type->sub == RSingle) Put<float>(e.addr, static_cast<float>(c.r));
        else if (e.type->sub == RExtended) Put<long double>(e.addr, c.r);
        else Put<double>(e.addr, c.r);
        break;
      case TK::Bool:
        // LongBool is written as a 32-bit 0 or 1; Boolean is written as a bool.
        if (e.type->sub == 1) Put<int32_t>(e.addr, c.i ? 1 : 0);
        else Put<bool>(e.addr, c.i != 0);
        break;
      case TK::Char: Put<char>(e.addr, static_cast<char>(c.i)); break;
      default: break;
    }
  }
}

// Narrow host integers are sign- or zero-extended by sub-kind, e.g. the byte 0xFF reads as -1 for
// S8 and as 255 for U8.
void Program::SyncFromHost(Ctx& x) {
  for (const ExtVar& e : ext) {
    if (!e.addr) continue;
    if (e.type->k == TK::Str) {
      x.gs[e.str] = *static_cast<const std::string*>(e.addr);
      continue;
    }
    Cell& c = x.gc[e.cell];
    switch (e.type->k) {
      case TK::Int:
        switch (e.type->sub) {
          case U8: c.i = Get<uint8_t>(e.addr); break;
          case S8: c.i = Get<int8_t>(e.addr); break;
          case U16: c.i = Get<uint16_t>(e.addr); break;
          case S16: c.i = Get<int16_t>(e.addr); break;
          case U32: c.i = Get<uint32_t>(e.addr); break;
          case S32: c.i = Get<int32_t>(e.addr); break;
          default: c.i = Get<int64_t>(e.addr); break;
        }
        break;
      case TK::Real:
        if (e.type->sub == RSingle) c.r = Get<float>(e.addr);
        else if (e.type->sub == RExtended) c.r = static_cast<double>(Get<long double>(e.addr));
        else c.r = Get<double>(e.addr);
        break;
      case TK::Bool:
        // Any nonzero host value becomes 1.
        c.i = e.type->sub == 1 ? (Get<int32_t>(e.addr) != 0) : (Get<uint8_t>(e.addr) != 0);
        break;
      // Read unsigned, so characters above 127 come in as 128 to 255.
      case TK::Char: c.i = Get<uint8_t>(e.addr); break;
      default: break;
    }
  }
}

namespace {
// Returns the address 256 KiB above the low end of this thread's stack as reported by pthread.
const char* FindStackLimit() {
  const char* here = static_cast<const char*>(__builtin_frame_address(0));
  constexpr size_t kMargin = 256 * 1024;
  pthread_attr_t attr;
  if (pthread_getattr_np(pthread_self(), &attr) == 0) {
    void* addr = nullptr;
    size_t size = 0;
    int rc = pthread_attr_getstack(&attr, &addr, &size);
    pthread_attr_destroy(&attr);
    // The reported stack is used only when it exceeds 512 KiB and its margin-adjusted low end lies
    // below the current frame.
    if (rc == 0 && addr && size > 2 * kMargin) {
      const char* low = static_cast<const char*>(addr) + kMargin;
      if (low < here) return low;
    }
  }
  // Also used when the pthread query fails.
  return here - 1024 * 1024;  // unknown stack: allow 1 MiB
}
}  // namespace

const char* StackLimitOfThisThread() {
  // Reading the bounds can be slow (the main thread's come from the process
  // maps): once per thread.
  static thread_local const char* limit = FindStackLimit();
  return limit;
}

std::unique_ptr<Program> NewProgram() { return std::make_unique<Program>(); }

}  // namespace script
