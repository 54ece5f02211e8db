// Operation nodes of compiled scripts. Each node is typed at compile time and
// addresses its variables by resolved slot, so running a program only walks
// pre-built operations. Included by the compiler only.
#pragma once

#include "platform/script/ScriptFormat.h"
#include "platform/script/ScriptProgram.h"

#include <cmath>
#include <cstring>

namespace script {

// Follows the up links of enclosing frames; hops 0 gives f itself.
inline Frame* Up(Frame* f, int hops) {
  while (hops-- > 0) f = f->up;
  return f;
}

// Counts one unit of the run's step budget; once the count goes below zero, StepsExhausted is
// called with the node.
inline void Step(Ctx& x, const Node* n) {
  if (--x.steps < 0) StepsExhausted(x, n);
}

// ---------------------------------------------------------------- values

struct ConstExpr : Expr {
  // i holds integer, ordinal and character constants, r holds real ones and s string ones; the
  // type decides what R and S read.
  int64_t i = 0;
  double r = 0;
  std::string s;
  int64_t I(Ctx&) override { return i; }
  double R(Ctx&) override { return t->k == TK::Real ? r : static_cast<double>(i); }
  // A Char constant read as a string becomes one character.
  std::string S(Ctx&) override { return t->k == TK::Str ? s : std::string(1, static_cast<char>(i)); }
  bool IsConst() const override { return true; }
};

struct NilArrExpr : Expr {
  // Yields an empty dynamic array reference.
  ArrRef A(Ctx&) override { return nullptr; }
};

// Variables: where 0 = current frame, 1 = globals, 2 = an enclosing frame.
template <int Where>
struct VarExpr : Expr {
  // c, s and a are slot indexes into the frame's cell, string and array storage; hops counts
  // frames up when Where is 2.
  int c = 0, s = 0, a = 0, hops = 0;
  Frame* F(Ctx& x) const {
    if constexpr (Where == 0) return x.f;
    else if constexpr (Where == 1) return x.g;
    else return Up(x.f, hops);
  }
  int64_t I(Ctx& x) override {
    // Global cells are read through x.gc directly; strings and arrays of globals go through F,
    // which gives x.g.
    if constexpr (Where == 1) return x.gc[c].i;
    else return F(x)->c[c].i;
  }
  double R(Ctx& x) override {
    // A non-real variable read as real converts its integer cell.
    if (t->k != TK::Real) return static_cast<double>(I(x));
    if constexpr (Where == 1) return x.gc[c].r;
    else return F(x)->c[c].r;
  }
  std::string S(Ctx& x) override {
    if (t->k == TK::Char) return std::string(1, static_cast<char>(I(x)));
    return F(x)->s[s];
  }
  ArrRef A(Ctx& x) override { return F(x)->a[a]; }
  // A location carries pointers into all three slot kinds, so one Loc can address a value of any
  // type, records included.
  Loc L(Ctx& x) override {
    Frame* f = F(x);
    Loc l;
    l.c = f->c + c;
    l.s = f->s + s;
    l.a = f->a + a;
    return l;
  }
  bool IsLValue() const override { return true; }
};

// Base of lvalues whose location is computed.
struct LocExpr : Expr {
  // Every read goes through L, so subclasses only supply the location, which is recomputed on each
  // read.
  int64_t I(Ctx& x) override { return L(x).c->i; }
  double R(Ctx& x) override {
    if (t->k != TK::Real) return static_cast<double>(I(x));
    return L(x).c->r;
  }
  std::string S(Ctx& x) override {
    if (t->k == TK::Char) return std::string(1, static_cast<char>(I(x)));
    return *L(x).s;
  }
  ArrRef A(Ctx& x) override { return *L(x).a; }
  bool IsLValue() const override { return true; }
};

// A var parameter.
struct RefExpr : LocExpr {
  int r = 0, hops = 0;
  // The caller's location for the var parameter sits in the frame's r slot, filled when the call
  // starts.
  Loc L(Ctx& x) override { return Up(x.f, hops)->r[r].loc; }
};

struct FieldExpr : LocExpr {
  Expr* base = nullptr;
  int c = 0, s = 0, a = 0;
  // A field is its record's location shifted by the field's slot offsets.
  Loc L(Ctx& x) override { return Offset(base->L(x), c, s, a); }
};

[[noreturn]] inline void RangeError(Ctx& x, const Node* n) { Raise(x, n, ecERangeError, "Range check error"); }

struct IndexExpr : LocExpr {  // static array element
  Expr* base = nullptr;
  Expr* index = nullptr;
  int64_t lo = 0, count = 0;
  Loc L(Ctx& x) override {
    // The index is taken relative to the low bound, and anything outside 0..count-1 raises. t is
    // the element type, so its slot counts are the stride: array[5..9] of a type with 2 cells and
    // 1 string, at index 7, gives k 2, a cell offset of 4 and a string offset of 2.
    int64_t k = index->I(x) - lo;
    if (k < 0 || k >= count) RangeError(x, this);
    const SType* e = t;
    return Offset(base->L(x), static_cast<int>(k * e->nC), static_cast<int>(k * e->nS), static_cast<int>(k * e->nA));
  }
};

struct DynIndexExpr : LocExpr {
  Expr* base = nullptr;
  Expr* index = nullptr;
  Loc L(Ctx& x) override {
    DynArr* d = base->L(x).a->get();
    int64_t k = index->I(x);
    // A nil array has no elements, so any index is out of range; indexes start at 0.
    if (!d || k < 0 || k >= d->len) RangeError(x, this);
    return d->At(k);
  }
};

struct OpenIndexExpr : LocExpr {
  int r = 0, hops = 0;
  Expr* index = nullptr;
  Loc L(Ctx& x) override {
    Ref& ref = Up(x.f, hops)->r[r];
    int64_t k = index->I(x);
    // Open arrays are 0-based and bounded by the count stored with the reference.
    if (k < 0 || k >= ref.n) RangeError(x, this);
    return Offset(ref.loc, static_cast<int>(k * t->nC), static_cast<int>(k * t->nS), static_cast<int>(k * t->nA));
  }
};

struct StrIndexExpr : Expr {  // read of s[i]
  Expr* base = nullptr;
  Expr* index = nullptr;
  int64_t I(Ctx& x) override {
    int64_t k = index->I(x);
    // An lvalue string is read in place without a copy; either way indexes run from 1, and the
    // byte is returned as 0-255.
    if (base->IsLValue()) {
      const std::string& s = *base->L(x).s;
      if (k < 1 || k > static_cast<int64_t>(s.size())) RangeError(x, this);
      return static_cast<unsigned char>(s[k - 1]);
    }
    std::string s = base->S(x);
    if (k < 1 || k > static_cast<int64_t>(s.size())) RangeError(x, this);
    return static_cast<unsigned char>(s[k - 1]);
  }
};

// Exception object of an "on E: Exception do" handler: class in the cell,
// message in the string.
struct ExcMessageExpr : Expr {
  Expr* base = nullptr;
  std::string S(Ctx& x) override { return *base->L(x).s; }
};
struct ExcClassNameExpr : Expr {
  Expr* base = nullptr;
  // The handler variable's cell holds the class code that TryExceptStmt stored.
  std::string S(Ctx& x) override { return ExcClassName(static_cast<int>(base->L(x).c->i)); }
};

// ---------------------------------------------------------------- operators

struct IntToRealExpr : Expr {
  Expr* a = nullptr;
  double R(Ctx& x) override { return static_cast<double>(a->I(x)); }
};
struct ToStrExpr : Expr {  // Char to String
  Expr* a = nullptr;
  std::string S(Ctx& x) override { return std::string(1, static_cast<char>(a->I(x))); }
};
struct CastExpr : Expr {  // Integer(x), Char(x), Byte(c), Boolean(i), Double(i)
  Expr* a = nullptr;
  int64_t I(Ctx& x) override {
    int64_t v = a->I(x);
    // Integer casts wrap into the target subtype, Char keeps the low byte, and any other target
    // becomes 0 or 1.
    if (t->k == TK::Int) return WrapInt(t->sub, v);
    if (t->k == TK::Char) return v & 255;
    return v != 0;
  }
  double R(Ctx& x) override {
    if (t->k != TK::Real) return static_cast<double>(I(x));
    double v = a->R(x);
    // A cast to Single rounds through float precision.
    return t->sub == RSingle ? static_cast<float>(v) : v;
  }
};

// Bounds on array storage slots and on string bytes; growth past either raises an out-of-memory
// exception.
constexpr int64_t kMaxArrayElements = 1 << 24;
constexpr int64_t kMaxStringLength = 1 << 24;
struct ToSingleExpr : Expr {
  Expr* a = nullptr;
  double R(Ctx& x) override { return static_cast<float>(a->R(x)); }
};

// Arithmetic in unsigned types wraps modulo 2^64, so no signed overflow, which C++ leaves
// undefined, can occur.
inline int64_t WAdd(int64_t a, int64_t b) { return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b)); }
inline int64_t WSub(int64_t a, int64_t b) { return static_cast<int64_t>(static_cast<uint64_t>(a) - static_cast<uint64_t>(b)); }
inline int64_t WMul(int64_t a, int64_t b) { return static_cast<int64_t>(static_cast<uint64_t>(a) * static_cast<uint64_t>(b)); }

enum class IOp { Add, Sub, Mul, Div, Mod, And, Or, Xor, Shl, Shl32, Shl32S, Shr32, Shr32S, Shr64, Eq, Ne, Lt, Le, Gt, Ge };

// Applies Op to two integers. Shift counts are masked to the operand width: the low 6 bits of b
// for 64-bit shifts and the low 5 bits for 32-bit shifts. The S variants read the 32-bit result as
// signed, so 1 shl 31 gives 2147483648 with Shl32 and -2147483648 with Shl32S; both 32-bit right
// shifts are logical. Comparisons give 1 or 0.
template <IOp Op>
inline int64_t IntOp(Ctx& x, const Node* n, int64_t a, int64_t b) {
  if constexpr (Op == IOp::Add) return WAdd(a, b);
  else if constexpr (Op == IOp::Sub) return WSub(a, b);
  else if constexpr (Op == IOp::Mul) return WMul(a, b);
  else if constexpr (Op == IOp::Div || Op == IOp::Mod) {
    if (b == 0) Raise(x, n, ecEDivByZero, "Division by zero");
    // Dividing the smallest int64 by -1 overflows in C++, so -1 is handled as a wrapping negation,
    // and mod -1 gives 0. Otherwise division truncates toward zero: -7 div 2 is -3 and -7 mod 2 is
    // -1.
    if (b == -1) return Op == IOp::Div ? WSub(0, a) : 0;
    return Op == IOp::Div ? a / b : a % b;
  } else if constexpr (Op == IOp::And) return a & b;
  else if constexpr (Op == IOp::Or) return a | b;
  else if constexpr (Op == IOp::Xor) return a ^ b;
  else if constexpr (Op == IOp::Shl) return static_cast<int64_t>(static_cast<uint64_t>(a) << (b & 63));
  else if constexpr (Op == IOp::Shl32) return static_cast<int64_t>(static_cast<uint32_t>(static_cast<uint32_t>(a) << (b & 31)));
  else if constexpr (Op == IOp::Shl32S) return static_cast<int32_t>(static_cast<uint32_t>(a) << (b & 31));
  else if constexpr (Op == IOp::Shr32) return static_cast<int64_t>(static_cast<uint32_t>(a) >> (b & 31));
  else if constexpr (Op == IOp::Shr32S) return static_cast<int32_t>(static_cast<uint32_t>(a) >> (b & 31));
  else if constexpr (Op == IOp::Shr64) return static_cast<int64_t>(static_cast<uint64_t>(a) >> (b & 63));
  else if constexpr (Op == IOp::Eq) return a == b;
  else if constexpr (Op == IOp::Ne) return a != b;
  else if constexpr (Op == IOp::Lt) return a < b;
  else if constexpr (Op == IOp::Le) return a <= b;
  else if constexpr (Op == IOp::Gt) return a > b;
  else return a >= b;
}

template <IOp Op>
struct IntBinExpr : Expr {
  Expr* a = nullptr;
  Expr* b = nullptr;
  // C++ leaves the evaluation order of the two operands unspecified.
  int64_t I(Ctx& x) override { return IntOp<Op>(x, this, a->I(x), b->I(x)); }
};
// Right operand a constant; for div and mod the compiler guarantees that it
// is neither 0 nor -1.
template <IOp Op>
inline int64_t IntOpK(Ctx& x, const Node* n, int64_t a, int64_t k) {
  if constexpr (Op == IOp::Div) return a / k;
  else if constexpr (Op == IOp::Mod) return a % k;
  else return IntOp<Op>(x, n, a, k);
}

template <IOp Op>
struct IntBinKExpr : Expr {
  Expr* a = nullptr;
  int64_t k = 0;
  int64_t I(Ctx& x) override { return IntOpK<Op>(x, this, a->I(x), k); }
};

// Left operand a plain local (Where 0) or global (Where 1) variable.
template <IOp Op, int Where>
struct IntBinVKExpr : Expr {
  int c = 0;
  int64_t k = 0;
  int64_t I(Ctx& x) override {
    // Reads the variable's cell directly instead of going through a VarExpr node.
    int64_t v = Where == 1 ? x.gc[c].i : x.f->c[c].i;
    return IntOpK<Op>(x, this, v, k);
  }
};
template <IOp Op, int Where>
struct IntBinVExpr : Expr {
  int c = 0;
  Expr* b = nullptr;
  int64_t I(Ctx& x) override {
    // b is evaluated first, so the variable is read after any change that evaluating b makes to
    // it.
    int64_t r = b->I(x);
    int64_t v = Where == 1 ? x.gc[c].i : x.f->c[c].i;
    return IntOp<Op>(x, this, v, r);
  }
};

template <int Where>
struct IntVarToRealExpr : Expr {
  int c = 0;
  double R(Ctx& x) override { return static_cast<double>(Where == 1 ? x.gc[c].i : x.f->c[c].i); }
};

enum class ROp { Add, Sub, Mul, Div, Eq, Ne, Lt, Le, Gt, Ge };

template <ROp Op>
struct RealBinExpr : Expr {
  Expr* a = nullptr;
  Expr* b = nullptr;
  bool single = false;
  double Calc(Ctx& x) {
    double u = a->R(x), v = b->R(x);
    double r;
    if constexpr (Op == ROp::Add) r = u + v;
    else if constexpr (Op == ROp::Sub) r = u - v;
    else if constexpr (Op == ROp::Mul) r = u * v;
    else {
      // Division by zero raises: 0/0 and NaN/0 are invalid operations, and any other dividend is a
      // zero divide.
      if (v == 0) {
        if (u == 0 || std::isnan(u)) Raise(x, this, ecEInvalidOp, "Invalid floating point operation");
        Raise(x, this, ecEZeroDivide, "Floating point division by zero");
      }
      r = u / v;
    }
    // With single set, the result is rounded to float precision.
    return single ? static_cast<float>(r) : r;
  }
  double R(Ctx& x) override { return Calc(x); }
  int64_t I(Ctx& x) override {
    double u = a->R(x), v = b->R(x);
    // Comparisons give 1 or 0 and are false for NaN except Ne; arithmetic ops read as integers
    // truncate toward zero.
    if constexpr (Op == ROp::Eq) return u == v;
    else if constexpr (Op == ROp::Ne) return u != v;
    else if constexpr (Op == ROp::Lt) return u < v;
    else if constexpr (Op == ROp::Le) return u <= v;
    else if constexpr (Op == ROp::Gt) return u > v;
    else if constexpr (Op == ROp::Ge) return u >= v;
    else return static_cast<int64_t>(Calc(x));
  }
};

template <ROp Op>
struct RealBinKExpr : Expr {  // right operand a constant (not zero for a division)
  Expr* a = nullptr;
  double k = 0;
  bool single = false;
  double R(Ctx& x) override {
    double u = a->R(x), r;
    if constexpr (Op == ROp::Add) r = u + k;
    else if constexpr (Op == ROp::Sub) r = u - k;
    else if constexpr (Op == ROp::Mul) r = u * k;
    else r = u / k;
    return single ? static_cast<float>(r) : r;
  }
  // The real result truncates toward zero.
  int64_t I(Ctx& x) override { return static_cast<int64_t>(R(x)); }
};

template <IOp Op>
struct StrCmpExpr : Expr {
  Expr* a = nullptr;
  Expr* b = nullptr;
  int64_t I(Ctx& x) override {
    // The sign of compare is tested against 0 under the same operator: "abc" against "abd"
    // compares negative, so Lt yields 1.
    int c = a->S(x).compare(b->S(x));
    return IntOp<Op>(x, this, c, 0);
  }
};

struct ConcatExpr : Expr {
  std::vector<Expr*> parts;
  std::string S(Ctx& x) override {
    // parts has at least one element. Char parts are appended as one byte without building a
    // string, and the length is checked after each part.
    std::string r = parts[0]->S(x);
    for (size_t i = 1; i < parts.size(); ++i) {
      Expr* p = parts[i];
      if (p->t->k == TK::Char) r += static_cast<char>(p->I(x));
      else r += p->S(x);
      if (static_cast<int64_t>(r.size()) > kMaxStringLength) Raise(x, this, ecEOutOfMemory, "Out of memory");
    }
    return r;
  }
};

struct NegIntExpr : Expr {
  Expr* a = nullptr;
  // Negation wraps, so the smallest int64 negates to itself.
  int64_t I(Ctx& x) override { return WSub(0, a->I(x)); }
};
struct NegRealExpr : Expr {
  Expr* a = nullptr;
  double R(Ctx& x) override { return -a->R(x); }
};
struct NotIntExpr : Expr {
  Expr* a = nullptr;
  // The complement is brought back into the subtype's range by WrapInt.
  int64_t I(Ctx& x) override { return WrapInt(t->sub, ~a->I(x)); }
};
struct NotBoolExpr : Expr {
  Expr* a = nullptr;
  int64_t I(Ctx& x) override { return a->I(x) ? 0 : 1; }
};
struct AndBoolExpr : Expr {
  Expr* a = nullptr;
  Expr* b = nullptr;
  // b is not evaluated when a is 0.
  int64_t I(Ctx& x) override { return a->I(x) && b->I(x); }
};
struct OrBoolExpr : Expr {
  Expr* a = nullptr;
  Expr* b = nullptr;
  // b is not evaluated when a is non-zero.
  int64_t I(Ctx& x) override { return a->I(x) || b->I(x); }
};
struct XorBoolExpr : Expr {
  Expr* a = nullptr;
  Expr* b = nullptr;
  // Both sides are evaluated and reduced to truth values before they are compared.
  int64_t I(Ctx& x) override { return (a->I(x) != 0) != (b->I(x) != 0); }
};
struct BoolNormExpr : Expr {  // any non-zero is True
  Expr* a = nullptr;
  int64_t I(Ctx& x) override { return a->I(x) != 0; }
};

// ---------------------------------------------------------------- statements

struct BlockStmt : Stmt {
  std::vector<Stmt*> list;
  Flow Exec(Ctx& x) override {
    for (Stmt* s : list) {
      Flow f = s->Exec(x);
      // The first statement that returns a flow other than Next ends the block and passes that
      // flow up.
      if (f != Flow::Next) return f;
    }
    return Flow::Next;
  }
};

struct EmptyStmt : Stmt {
  Flow Exec(Ctx&) override { return Flow::Next; }
};

template <int Where>
struct AssignIntVarStmt : Stmt {  // integer, ordinal or real cell of a plain variable
  int c = 0, hops = 0;
  uint8_t sub = 0;
  Expr* v = nullptr;
  Flow Exec(Ctx& x) override {
    // Wraps the value into the variable's integer subtype.
    int64_t r = WrapInt(sub, v->I(x));
    if constexpr (Where == 1) x.gc[c].i = r;
    else if constexpr (Where == 0) x.f->c[c].i = r;
    else Up(x.f, hops)->c[c].i = r;
    return Flow::Next;
  }
};
template <int Where>
struct AssignRealVarStmt : Stmt {
  int c = 0, hops = 0;
  bool single = false;
  Expr* v = nullptr;
  Flow Exec(Ctx& x) override {
    double r = v->R(x);
    // Single variables hold the value rounded to float precision.
    if (single) r = static_cast<float>(r);
    if constexpr (Where == 1) x.gc[c].r = r;
    else if constexpr (Where == 0) x.f->c[c].r = r;
    else Up(x.f, hops)->c[c].r = r;
    return Flow::Next;
  }
};

struct AssignStmt : Stmt {  // any target through its location
  Expr* target = nullptr;
  Expr* v = nullptr;
  Flow Exec(Ctx& x) override {
    const SType* t = target->t;
    // In the scalar, string and dynamic-array branches the value is computed before the target's
    // location is taken, so the location cannot point into storage that the evaluation replaced.
    switch (t->k) {
      case TK::Int: {
        int64_t r = WrapInt(t->sub, v->I(x));
        target->L(x).c->i = r;
        break;
      }
      case TK::Bool:
      case TK::Char: {
        int64_t r = v->I(x);
        // Bool and Char values are stored as produced, without normalizing.
        target->L(x).c->i = r;
        break;
      }
      case TK::Real: {
        double r = v->R(x);
        if (t->sub == RSingle) r = static_cast<float>(r);
        target->L(x).c->r = r;
        break;
      }
      case TK::Str: {
        std::string r = v->S(x);
        *target->L(x).s = std::move(r);
        break;
      }
      case TK::DynArray: {
        ArrRef r = v->A(x);
        *target->L(x).a = std::move(r);
        break;
      }
      // Records and static arrays are copied slot by slot from the value's location.
      default: CopyValue(t, target->L(x), v->L(x)); break;
    }
    return Flow::Next;
  }
};

// s := s + ... appends in place.
struct AppendStmt : Stmt {
  Expr* target = nullptr;
  std::vector<Expr*> parts;
  Flow Exec(Ctx& x) override {
    // The one-part form appends in place without a temporary string; a Char part is pushed without
    // a length check.
    if (parts.size() == 1) {
      Expr* p = parts[0];
      if (p->t->k == TK::Char) {
        char c = static_cast<char>(p->I(x));
        target->L(x).s->push_back(c);
      } else {
        std::string r = p->S(x);
        std::string& s = *target->L(x).s;
        if (static_cast<int64_t>(s.size() + r.size()) > kMaxStringLength) Raise(x, this, ecEOutOfMemory, "Out of memory");
        s.append(r);
      }
      return Flow::Next;
    }
    // All parts are built before the target's string is fetched, and the total length is checked
    // before appending.
    std::string r;
    for (Expr* p : parts) {
      if (p->t->k == TK::Char) r += static_cast<char>(p->I(x));
      else r += p->S(x);
    }
    std::string& s = *target->L(x).s;
    if (static_cast<int64_t>(s.size() + r.size()) > kMaxStringLength) Raise(x, this, ecEOutOfMemory, "Out of memory");
    s.append(r);
    return Flow::Next;
  }
};

struct StrCharAssignStmt : Stmt {  // s[i] := c
  Expr* target = nullptr;
  Expr* index = nullptr;
  Expr* v = nullptr;
  Flow Exec(Ctx& x) override {
    // Index and value are evaluated before the string reference is taken; indexes run from 1.
    int64_t k = index->I(x);
    char c = static_cast<char>(v->I(x));
    std::string& s = *target->L(x).s;
    if (k < 1 || k > static_cast<int64_t>(s.size())) RangeError(x, this);
    s[k - 1] = c;
    return Flow::Next;
  }
};

struct ExprStmt : Stmt {  // a call whose result is dropped
  Expr* e = nullptr;
  Flow Exec(Ctx& x) override {
    // V runs the expression and discards any result.
    e->V(x);
    return Flow::Next;
  }
};

struct IfStmt : Stmt {
  Expr* cond = nullptr;
  Stmt* then = nullptr;
  Stmt* els = nullptr;
  Flow Exec(Ctx& x) override {
    if (cond->I(x)) return then->Exec(x);
    return els ? els->Exec(x) : Flow::Next;
  }
};

struct WhileStmt : Stmt {
  Expr* cond = nullptr;
  Stmt* body = nullptr;
  Flow Exec(Ctx& x) override {
    while (cond->I(x)) {
      // Each iteration costs one step, so an endless loop uses up the budget.
      Step(x, this);
      Flow f = body->Exec(x);
      // Break ends only this loop, Exit passes up, and any other flow goes on to the next test.
      if (f == Flow::Break) break;
      if (f == Flow::Exit) return f;
    }
    return Flow::Next;
  }
};

struct RepeatStmt : Stmt {
  Expr* cond = nullptr;
  Stmt* body = nullptr;
  // The body runs at least once; the condition is tested after each pass and ends the loop when
  // true.
  Flow Exec(Ctx& x) override {
    for (;;) {
      Step(x, this);
      Flow f = body->Exec(x);
      if (f == Flow::Break) break;
      if (f == Flow::Exit) return f;
      if (cond->I(x)) break;
    }
    return Flow::Next;
  }
};

struct ForStmt : Stmt {
  Expr* var = nullptr;
  Expr* from = nullptr;
  Expr* to = nullptr;
  bool down = false;
  Stmt* body = nullptr;
  Flow Exec(Ctx& x) override {
    // Both bounds are evaluated once, before the first iteration; an empty range runs nothing and
    // leaves the variable unchanged.
    int64_t a = from->I(x), b = to->I(x);
    if (down ? a < b : a > b) return Flow::Next;
    // The loop variable's cell is located once for the whole loop.
    Cell* cell = var->L(x).c;
    for (int64_t i = a;; down ? --i : ++i) {
      cell->i = i;
      Step(x, this);
      Flow f = body->Exec(x);
      if (f == Flow::Break) break;
      if (f == Flow::Exit) return f;
      // The loop stops on i == b before stepping, so the counter never steps past b and a bound at
      // the int64 limit cannot overflow; 1 to 3 runs 1, 2, 3 and leaves the variable at 3.
      if (i == b) break;
    }
    return Flow::Next;
  }
};

struct CaseStmt : Stmt {
  struct Arm {
    int64_t lo, hi;
    Stmt* body;
  };
  Expr* sel = nullptr;
  std::vector<Arm> arms;
  Stmt* els = nullptr;
  Flow Exec(Ctx& x) override {
    int64_t v = sel->I(x);
    // Arms are ranges tried in order; the first one containing the selector runs, and a single
    // value has lo equal to hi.
    for (const Arm& a : arms)
      if (v >= a.lo && v <= a.hi) return a.body->Exec(x);
    return els ? els->Exec(x) : Flow::Next;
  }
};

struct FlowStmt : Stmt {
  // Reports f to the enclosing statements, which act on it.
  Flow f = Flow::Break;
  Flow Exec(Ctx&) override { return f; }
};

struct TryExceptStmt : Stmt {
  struct Handler {
    int cls;        // -1: catches everything ("else" part or a bare except block)
    Expr* var;      // exception variable, may be null
    Stmt* body;
  };
  Stmt* body = nullptr;
  std::vector<Handler> handlers;
  Flow Exec(Ctx& x) override {
    try {
      return body->Exec(x);
    } catch (ScriptRaise& e) {
      for (const Handler& h : handlers) {
        // Handlers are tried in order: the first whose class matches by ExcIsA runs, and cls -1
        // matches any class.
        if (h.cls >= 0 && !ExcIsA(e.cls, h.cls)) continue;
        if (h.var) {
          Loc l = h.var->L(x);
          // The variable gets the class code in its cell and the message in its string, the layout
          // that ExcMessageExpr and ExcClassNameExpr read.
          l.c->i = e.cls;
          *l.s = e.msg;
        }
        // The caught exception stays on x.handling while the handler runs, so a bare raise can
        // re-raise it. The handler body runs inside the catch, so the pointer stays valid, and Pop
        // removes it on any exit, throws included.
        x.handling.push_back(&e);
        struct Pop {
          Ctx& x;
          ~Pop() { x.handling.pop_back(); }
        } pop{x};
        return h.body->Exec(x);
      }
      // No handler matched, so the same exception propagates.
      throw;
    }
  }
};

struct TryFinallyStmt : Stmt {
  Stmt* body = nullptr;
  Stmt* fin = nullptr;
  Flow Exec(Ctx& x) override {
    Flow f;
    try {
      f = body->Exec(x);
    } catch (ScriptFatal&) {
      throw;
    } catch (ScriptRaise&) {
      fin->Exec(x);
      throw;
    }
    Flow g = fin->Exec(x);
    // A flow from the finally part other than Next, such as Exit, replaces the flow of the body.
    return g != Flow::Next ? g : f;
  }
};

struct RaiseStmt : Stmt {
  int cls = ecException;
  Expr* msg = nullptr;     // raise X.Create(msg)
  Expr* excVar = nullptr;  // raise E
  Flow Exec(Ctx& x) override {
    // raise E raises the class and message held in a handler variable.
    if (excVar) {
      Loc l = excVar->L(x);
      Raise(x, this, static_cast<int>(l.c->i), *l.s);
    }
    if (msg) Raise(x, this, cls, msg->S(x));
    if (x.handling.empty()) Raise(x, this, ecException, "Re-raise outside an exception handler");
    // A bare raise throws a copy of the innermost exception being handled.
    throw ScriptRaise(*x.handling.back());
  }
};


// ---------------------------------------------------------------- calls

inline void StoreValue(Ctx& x, const SType* t, Loc dst, Expr* v) {
  // Integers are wrapped to their subtype, Bool becomes 0 or 1, Char keeps its low byte, Single is
  // rounded, and records and static arrays are copied slot by slot.
  switch (t->k) {
    case TK::Int: dst.c->i = WrapInt(t->sub, v->I(x)); break;
    case TK::Bool: dst.c->i = v->I(x) != 0; break;
    case TK::Char: dst.c->i = static_cast<uint8_t>(v->I(x)); break;
    case TK::Real: {
      double r = v->R(x);
      dst.c->r = t->sub == RSingle ? static_cast<float>(r) : r;
      break;
    }
    case TK::Str: *dst.s = v->S(x); break;
    case TK::DynArray: *dst.a = v->A(x); break;
    default: CopyValue(t, dst, v->L(x)); break;
  }
}

// Argument of an open-array parameter.
struct OpenArg : Expr {
  // Gives the argument as a reference: the location of its first element and the element count.
  virtual Ref Open(Ctx& x) = 0;
};
struct OpenFromStatic : OpenArg {
  Expr* base = nullptr;
  int64_t count = 0;
  // Points at the caller's static array, so elements are not copied.
  Ref Open(Ctx& x) override { return Ref{base->L(x), count}; }
};
struct OpenFromDyn : OpenArg {
  Expr* base = nullptr;
  Ref Open(Ctx& x) override {
    DynArr* d = base->L(x).a->get();
    // A nil array is passed as a default Ref.
    if (!d) return Ref{};
    return Ref{d->At(0), d->len};
  }
};
struct OpenFromOpen : OpenArg {
  int r = 0, hops = 0;
  // Passes the enclosing open-array parameter on unchanged.
  Ref Open(Ctx& x) override { return Up(x.f, hops)->r[r]; }
};
struct OpenFromList : OpenArg {  // [a, b, c] stored in a hidden variable of the caller
  Expr* storage = nullptr;
  const SType* elem = nullptr;
  std::vector<Expr*> items;
  Ref Open(Ctx& x) override {
    // Each call writes the current item values into consecutive elements of the hidden storage,
    // then refers to that storage.
    Loc l = storage->L(x);
    for (size_t k = 0; k < items.size(); ++k)
      StoreValue(x, elem, Offset(l, static_cast<int>(k * elem->nC), static_cast<int>(k * elem->nS),
                                 static_cast<int>(k * elem->nA)),
                 items[k]);
    return Ref{l, static_cast<int64_t>(items.size())};
  }
};

struct OpenLenExpr : Expr {  // element count of an open-array parameter
  int r = 0, hops = 0;
  int64_t adjust = 0;  // Length: 0, High: -1
  int64_t I(Ctx& x) override { return Up(x.f, hops)->r[r].n + adjust; }
};

struct UserCallExpr : Expr {
  Func* fn = nullptr;
  std::vector<Expr*> args;
  int hops = 0;
  // Dynamic arrays whose elements are passed by reference: held for the
  // call so that a SetLength inside cannot free what a parameter points to.
  std::vector<Expr*> pins;
  void Run(Ctx& x, FrameGuard& g) {
    // Each pinned array gets an extra reference in held for the whole call, dropped when Run
    // returns.
    if (!pins.empty()) {
      std::vector<ArrRef> held;
      held.reserve(pins.size());
      for (Expr* p : pins) held.push_back(*p->L(x).a);
      Enter(x, g);
      return;
    }
    Enter(x, g);
  }
  void Enter(Ctx& x, FrameGuard& g) {
    Frame& fr = g.frame;
    // Arguments are evaluated while x.f is still the caller's frame, so they see the caller's
    // variables. By-value arguments go into the new frame's slots, var arguments store the
    // caller's location, and open arrays store a Ref.
    for (size_t i = 0; i < args.size(); ++i) {
      const Param& p = fn->params[i];
      if (p.open) fr.r[p.r] = static_cast<OpenArg*>(args[i])->Open(x);
      else if (p.byRef) fr.r[p.r].loc = args[i]->L(x);
      else StoreValue(x, p.type, Offset(Loc{fr.c, fr.s, fr.a}, p.c, p.s, p.a), args[i]);
    }
    // The new frame's up link is the frame hops levels up from the caller's frame.
    fr.up = Up(x.f, hops);
    Step(x, this);
    // Too deep a recursion, or a native stack position below stackLimit, ends the run with a fatal
    // error before the frame becomes current.
    if (x.depth >= x.maxDepth) Fatal(x, this, "Recursion limit exceeded");
    if (static_cast<const char*>(__builtin_frame_address(0)) < x.stackLimit) Fatal(x, this, "Stack overflow");
    ++x.depth;
    // Puts back the caller's frame and depth on return and on a throw.
    struct Restore {
      Ctx& x;
      Frame* f;
      ~Restore() {
        x.f = f;
        --x.depth;
      }
    } rs{x, x.f};
    x.f = &fr;
    // The body's flow is not used; an Exit just ends the body.
    fn->body->Exec(x);
  }
  int64_t I(Ctx& x) override {
    FrameGuard g(x, *fn, this, nullptr);
    Run(x, g);
    // The result is read from the function's result slot in the frame, which g keeps alive until
    // this method returns.
    return g.frame.c[fn->resC].i;
  }
  double R(Ctx& x) override {
    FrameGuard g(x, *fn, this, nullptr);
    Run(x, g);
    return g.frame.c[fn->resC].r;
  }
  std::string S(Ctx& x) override {
    FrameGuard g(x, *fn, this, nullptr);
    Run(x, g);
    // The frame is discarded after the call, so its result is moved out.
    return std::move(g.frame.s[fn->resS]);
  }
  ArrRef A(Ctx& x) override {
    FrameGuard g(x, *fn, this, nullptr);
    Run(x, g);
    return std::move(g.frame.a[fn->resA]);
  }
  void V(Ctx& x) override {
    FrameGuard g(x, *fn, this, nullptr);
    Run(x, g);
  }
};

struct HostCallExpr : Expr {
  Func* fn = nullptr;
  std::vector<Expr*> args;
  void Run(Ctx& x, TPSCall& call) {
    // Arguments become host values: an open array as a list of doubles, a real as R, a string as S
    // and anything else as I.
    call.Args.resize(args.size());
    for (size_t i = 0; i < args.size(); ++i) {
      const Param& p = fn->params[i];
      TPSCall::TValue& v = call.Args[i];
      if (p.open) {
        Ref r = static_cast<OpenArg*>(args[i])->Open(x);
        v.A.reserve(static_cast<size_t>(r.n));
        for (int64_t k = 0; k < r.n; ++k) {
          const Cell& c = r.loc.c[k];
          // Each element is read from one cell, with integer elements converted to double.
          v.A.push_back(p.type->elem->k == TK::Real ? c.r : static_cast<double>(c.i));
        }
      } else if (p.type->k == TK::Real) v.R = args[i]->R(x);
      else if (p.type->k == TK::Str) v.S = args[i]->S(x);
      else v.I = args[i]->I(x);
    }
    Step(x, this);
    // The program's state is synced to the host before the routine runs and back afterwards, also
    // when the routine failed.
    x.prog->SyncToHost(x);
    std::string failure;
    try {
      fn->proc(call);
    } catch (const std::exception& e) {
      // A C++ exception from the host becomes a script Exception with its message, or with a fixed
      // text when the message is empty.
      failure = e.what();
      if (failure.empty()) failure = "Host routine failed";
    } catch (...) {
      failure = "Host routine failed";
    }
    x.prog->SyncFromHost(x);
    if (!failure.empty()) Raise(x, this, ecException, failure);
    for (size_t i = 0; i < args.size(); ++i) {
      const Param& p = fn->params[i];
      // Var parameters that are not open arrays are written back from the host's values, wrapped
      // and normalized as StoreValue does.
      if (p.mode != Param::Var || p.open) continue;
      const TPSCall::TValue& v = call.Args[i];
      Loc l = args[i]->L(x);
      switch (p.type->k) {
        case TK::Int: l.c->i = WrapInt(p.type->sub, v.I); break;
        case TK::Bool: l.c->i = v.I != 0; break;
        case TK::Char: l.c->i = static_cast<uint8_t>(v.I); break;
        case TK::Real: l.c->r = p.type->sub == RSingle ? static_cast<float>(v.R) : v.R; break;
        case TK::Str: *l.s = v.S; break;
        default: break;
      }
    }
  }
  int64_t I(Ctx& x) override {
    TPSCall c;
    Run(x, c);
    // Boolean results become 0 or 1, and integers are wrapped into the result subtype.
    if (t->k == TK::Bool) return c.Result.I != 0;
    return WrapInt(t->sub, c.Result.I);
  }
  double R(Ctx& x) override {
    TPSCall c;
    Run(x, c);
    return t->k == TK::Real ? c.Result.R : static_cast<double>(c.Result.I);
  }
  std::string S(Ctx& x) override {
    TPSCall c;
    Run(x, c);
    return c.Result.S;
  }
  void V(Ctx& x) override {
    TPSCall c;
    Run(x, c);
  }
};

// ---------------------------------------------------------------- run-time library

enum Bi {
  // bCount is the number of ids.
  bIntToStr, bStrToInt, bStrToIntDef, bFloatToStr, bFloatToStrS, bStrToFloat, bFormatFloat, bRound, bTrunc,
  bFrac, bInt, bAbsI, bAbsR, bSqrI, bSqrR, bSqrt, bSin, bCos, bArcTan, bLn, bExp, bPower, bMinI, bMaxI, bMinR,
  bMaxR, bLengthS, bLengthA, bHighA, bCopy, bPos, bUpper, bLower, bTrim, bOrd, bChr, bOdd, bSucc, bPred,
  bCount
};

struct BuiltinExpr : Expr {
  int id = 0;
  Expr* a[3] = {nullptr, nullptr, nullptr};
  int64_t ToInt(Ctx& x, double v) {
    // The range test is negated so that NaN fails it too; anything outside the int64 range raises
    // an invalid operation.
    if (!(v > -9.2233720368547758e18 && v < 9.2233720368547758e18))
      Raise(x, this, ecEInvalidOp, "Invalid floating point operation");
    return static_cast<int64_t>(v);
  }
  int64_t I(Ctx& x) override {
    switch (id) {
      case bStrToInt: {
        std::string s = a[0]->S(x);
        auto v = TextToInt(s);
        if (!v) Raise(x, this, ecEConvertError, "\"" + s + "\" is an invalid integer");
        return *v;
      }
      case bStrToIntDef: {
        auto v = TextToInt(a[0]->S(x));
        // The default is evaluated only when the text does not parse.
        return v ? *v : a[1]->I(x);
      }
      case bRound: {  // halves to even, whatever the FPU's rounding mode
        double v = a[0]->R(x), f = std::floor(v), d = v - f;
        // Rounds halves to even by hand. 2.5 has floor 2 and fraction 0.5 and stays 2; 3.5 gives
        // 4; -2.5 has floor -3, an odd number, so it gives -2. Non-finite values reach ToInt and
        // raise.
        if (d > 0.5 || (d == 0.5 && std::fmod(f, 2.0) != 0)) f += 1;
        return ToInt(x, std::isfinite(v) ? f : v);
      }
      case bTrunc: return ToInt(x, std::trunc(a[0]->R(x)));
      case bAbsI: {
        int64_t v = a[0]->I(x);
        return v < 0 ? WSub(0, v) : v;
      }
      case bSqrI: {
        int64_t v = a[0]->I(x);
        return WMul(v, v);
      }
      case bMinI: {
        int64_t u = a[0]->I(x), v = a[1]->I(x);
        return u < v ? u : v;
      }
      case bMaxI: {
        int64_t u = a[0]->I(x), v = a[1]->I(x);
        return u > v ? u : v;
      }
      case bLengthS: {
        // The length of an lvalue string is read without copying it.
        if (a[0]->IsLValue()) return static_cast<int64_t>(a[0]->L(x).s->size());
        return static_cast<int64_t>(a[0]->S(x).size());
      }
      case bLengthA:
      case bHighA: {
        DynArr* d = a[0]->L(x).a->get();
        int64_t n = d ? d->len : 0;
        // A nil array has length 0 and High -1.
        return id == bHighA ? n - 1 : n;
      }
      case bPos: {
        std::string sub = a[0]->S(x), s = a[1]->S(x);
        // Positions are 1-based; an empty substring or no match gives 0.
        if (sub.empty()) return 0;
        size_t p = s.find(sub);
        return p == std::string::npos ? 0 : static_cast<int64_t>(p) + 1;
      }
      case bOrd: return a[0]->I(x);
      case bChr: return static_cast<uint8_t>(a[0]->I(x));
      case bOdd: return (a[0]->I(x) & 1) != 0;
      // Succ and Pred wrap Int results into their subtype and mask Char results to 0-255, so Succ
      // of character 255 is 0.
      case bSucc: return WrapInt(t->k == TK::Int ? t->sub : 0, WAdd(a[0]->I(x), 1)) & (t->k == TK::Char ? 255 : -1);
      case bPred: return WrapInt(t->k == TK::Int ? t->sub : 0, WSub(a[0]->I(x), 1)) & (t->k == TK::Char ? 255 : -1);
      // Ids that produce reals are truncated toward zero here; R does the reverse for integer ids.
      default: return static_cast<int64_t>(R(x));
    }
  }
  double R(Ctx& x) override {
    switch (id) {
      case bStrToFloat: {
        std::string s = a[0]->S(x);
        auto v = TextToFloat(s);
        if (!v) Raise(x, this, ecEConvertError, "\"" + s + "\" is an invalid float");
        return *v;
      }
      case bFrac: {
        double v = a[0]->R(x);
        return v - std::trunc(v);
      }
      case bInt: return std::trunc(a[0]->R(x));
      case bAbsR: return std::fabs(a[0]->R(x));
      case bSqrR: {
        double v = a[0]->R(x);
        return v * v;
      }
      case bSqrt: return std::sqrt(a[0]->R(x));
      case bSin: return std::sin(a[0]->R(x));
      case bCos: return std::cos(a[0]->R(x));
      case bArcTan: return std::atan(a[0]->R(x));
      case bLn: return std::log(a[0]->R(x));
      case bExp: return std::exp(a[0]->R(x));
      case bPower: {
        double u = a[0]->R(x), v = a[1]->R(x);
        return std::pow(u, v);
      }
      case bMinR: {
        double u = a[0]->R(x), v = a[1]->R(x);
        return u < v ? u : v;
      }
      case bMaxR: {
        double u = a[0]->R(x), v = a[1]->R(x);
        return u > v ? u : v;
      }
      default: return static_cast<double>(I(x));
    }
  }
  std::string S(Ctx& x) override {
    switch (id) {
      // std::to_string prints no thousands separators.
      case bIntToStr: return std::to_string(a[0]->I(x));
      // FloatToStr uses 15 significant digits and FloatToStrS uses 10.
      case bFloatToStr: return FloatToStrPrec(a[0]->R(x), 15);
      case bFloatToStrS: return FloatToStrPrec(a[0]->R(x), 10);
      case bFormatFloat: {
        std::string f = a[0]->S(x);
        return FormatFloatText(f, a[1]->R(x));
      }
      case bCopy: {
        std::string s = a[0]->S(x);
        int64_t i = a[1]->I(x), n = a[2]->I(x);
        // A start below 1 counts from 1. A start past the end or a non-positive count gives an
        // empty string, and substr stops at the end: Copy('hello', 2, 3) is 'ell' and
        // Copy('hello', 0, 2) is 'he'.
        if (i < 1) i = 1;
        if (i > static_cast<int64_t>(s.size()) || n <= 0) return std::string();
        return s.substr(static_cast<size_t>(i - 1), static_cast<size_t>(std::min<int64_t>(n, s.size())));
      }
      case bUpper:
      case bLower: {
        std::string s = a[0]->S(x);
        for (char& c : s) {
          // Only ASCII letters change case.
          if (id == bUpper && c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
          if (id == bLower && c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
        }
        return s;
      }
      case bTrim: {
        std::string s = a[0]->S(x);
        // Bytes up to and including space, control characters among them, are trimmed at both
        // ends.
        size_t b = 0, e = s.size();
        while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
        while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
        return s.substr(b, e - b);
      }
      case bChr: return std::string(1, static_cast<char>(a[0]->I(x)));
      default: return std::string(1, static_cast<char>(I(x)));
    }
  }
};

struct FormatExpr : Expr {
  Expr* fmt = nullptr;
  std::vector<Expr*> args;
  std::string S(Ctx& x) override {
    std::string f = fmt->S(x);
    std::vector<FormatArg> v(args.size());
    for (size_t i = 0; i < args.size(); ++i) {
      Expr* e = args[i];
      switch (e->t->k) {
        case TK::Int:
          // 64-bit and U32 subtypes go as Int, so %u and %x do not mask them to 32 bits; other
          // integer subtypes go as Int32.
          v[i].kind = (e->t->sub == I64 || e->t->sub == U32) ? FormatArg::Int : FormatArg::Int32;
          v[i].i = e->I(x);
          break;
        case TK::Real:
          v[i].kind = FormatArg::Real;
          v[i].r = e->R(x);
          break;
        case TK::Char:
          v[i].kind = FormatArg::Char;
          v[i].s = std::string(1, static_cast<char>(e->I(x)));
          break;
        case TK::Bool:
          v[i].kind = FormatArg::Bool;
          v[i].i = e->I(x);
          break;
        default:
          v[i].kind = FormatArg::Str;
          v[i].s = e->S(x);
          break;
      }
    }
    std::string err;
    auto r = FormatText(f, v, err);
    // Format errors become an EConvertError carrying FormatText's message.
    if (!r) Raise(x, this, ecEConvertError, err);
    return *r;
  }
};

struct IncStmt : Stmt {  // Inc and Dec
  Expr* target = nullptr;
  Expr* delta = nullptr;  // null: 1
  bool dec = false;
  Flow Exec(Ctx& x) override {
    // A missing delta means 1; the delta is evaluated before the target's cell is located.
    int64_t d = delta ? delta->I(x) : 1;
    Cell* c = target->L(x).c;
    int64_t v = dec ? WSub(c->i, d) : WAdd(c->i, d);
    const SType* t = target->t;
    // Int targets wrap to their subtype and Char targets to 0-255; other ordinals take the sum as
    // it is.
    c->i = t->k == TK::Int ? WrapInt(t->sub, v) : (t->k == TK::Char ? (v & 255) : v);
    return Flow::Next;
  }
};

struct SetLengthStmt : Stmt {
  Expr* target = nullptr;
  Expr* len = nullptr;
  Flow Exec(Ctx& x) override {
    int64_t n = len->I(x);
    // A negative length is treated as 0.
    if (n < 0) n = 0;
    if (target->t->k == TK::Str) {
      if (n > kMaxStringLength) Raise(x, this, ecEOutOfMemory, "Out of memory");
      target->L(x).s->resize(static_cast<size_t>(n));
      return Flow::Next;
    }
    // e is the element type. The limit counts slots, so an element of 2 cells and 1 string allows
    // at most 16777216 / 3 = 5592405 elements; the max with 1 keeps an element with no slots from
    // dividing by zero.
    const SType* e = target->t->elem;
    // The bound holds for the storage of all elements, as for static arrays.
    if (n > kMaxArrayElements / std::max(1, e->nC + e->nS + e->nA))
      Raise(x, this, ecEOutOfMemory, "Out of memory");
    ArrRef* ref = target->L(x).a;
    if (n == 0) {
      // Length 0 drops this reference to the array.
      ref->reset();
      return Flow::Next;
    }
    // A new array that keeps the old elements: other references keep theirs.
    auto d = std::make_shared<DynArr>();
    d->elem = e;
    d->len = n;
    d->c.resize(static_cast<size_t>(n * e->nC));
    d->s.resize(static_cast<size_t>(n * e->nS));
    d->a.resize(static_cast<size_t>(n * e->nA));
    if (DynArr* old = ref->get()) {
      int64_t keep = std::min(old->len, n);
      // Copies the first min(old length, n) elements; the rest stay as resize left them.
      for (int64_t k = 0; k < keep; ++k) CopyValue(e, d->At(k), old->At(k));
    }
    *ref = std::move(d);
    return Flow::Next;
  }
};

struct DeleteStmt : Stmt {
  Expr* target = nullptr;
  Expr* index = nullptr;
  Expr* count = nullptr;
  Flow Exec(Ctx& x) override {
    int64_t i = index->I(x), n = count->I(x);
    std::string& s = *target->L(x).s;
    int64_t len = static_cast<int64_t>(s.size());
    // An index outside 1..length or a non-positive count deletes nothing, and the count stops at
    // the end: deleting 10 at 4 from 'hello' leaves 'hel'.
    if (i < 1 || i > len || n <= 0) return Flow::Next;
    s.erase(static_cast<size_t>(i - 1), static_cast<size_t>(std::min(n, len - i + 1)));
    return Flow::Next;
  }
};

struct InsertStmt : Stmt {
  Expr* source = nullptr;
  Expr* target = nullptr;
  Expr* index = nullptr;
  Flow Exec(Ctx& x) override {
    std::string src = source->S(x);
    int64_t i = index->I(x);
    std::string& s = *target->L(x).s;
    int64_t len = static_cast<int64_t>(s.size());
    // The index is clamped to 1..length+1, so any index past the end appends.
    if (i < 1) i = 1;
    if (i > len + 1) i = len + 1;
    if (static_cast<int64_t>(s.size() + src.size()) > kMaxStringLength) Raise(x, this, ecEOutOfMemory, "Out of memory");
    s.insert(static_cast<size_t>(i - 1), src);
    return Flow::Next;
  }
};

}  // namespace script
