/*
 * Compiles Pascal script text into the node tree of a Program. CompilerImpl is a recursive-descent
 * parser over a token vector that checks types while it builds nodes through New, which puts every
 * node into prog.nodes, so the Program owns all nodes and they refer to each other by raw pointer.
 * Symbols live in a stack of scopes: scope 0 holds the run-time library, scope 1 the host routines
 * and variables added before CompileText together with the program's globals, and later scopes
 * each routine's locals. Variables get slot offsets in their routine's frame, constant
 * subexpressions are folded, and guards turn deeply nested text into compile errors.
 */
#include "platform/script/ScriptCompiler.h"

#include "platform/script/ScriptLexer.h"
#include "platform/script/ScriptNodes.h"

#include <algorithm>
#include <cctype>
#include <unordered_map>

namespace script {

namespace {

// Thrown by Err and ErrAt to abandon the whole compilation; CompileText turns it into one message,
// so only the first error is ever reported.
struct CompileError {
  std::string msg;
  int row, col;
};

// One symbol table entry; k decides which of the other fields mean anything.
struct Sym {
  // Var uses the slot fields, Const uses cval, Fn uses fn, and Builtin and ExcCls use id.
  enum K { Var, Const, Type, Fn, Builtin, ExcCls } k = Var;
  const SType* type = nullptr;
  // level is the nesting level of the declaring routine; c, s and a are offsets of the first cell,
  // string and array slot, and r is the index of a reference slot.
  int level = 0, c = 0, s = 0, a = 0, r = 0;
  // byRef marks var and open-array parameters, open marks open arrays, and readOnly marks const
  // parameters and exception variables.
  bool byRef = false, open = false, readOnly = false;
  ConstExpr* cval = nullptr;
  Func* fn = nullptr;
  int id = 0;
};

using Scope = std::unordered_map<std::string, Sym>;

// Routines of the run-time library that the parser treats specially.
enum Special {
  // These ids share the Sym id field and the ParseBuiltin switch with the b-prefixed library ids,
  // so the two sets must not overlap.
  spInc = 1000, spDec, spSetLength, spDelete, spInsert, spExit, spBreak, spContinue, spFormat, spLength,
  spHigh, spLow, spAbs, spSqr, spMin, spMax, spFloatToStr
};

// Only ASCII A to Z are lowered; every other byte passes through unchanged, whatever the C locale
// is.
std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return s;
}

}  // namespace

class CompilerImpl {
public:
  // The main routine is created first so that it always has index 0, which Execute relies on when
  // it runs prog.funcs[0].
  explicit CompilerImpl(Program& p) : prog(p) {
    auto main = std::make_unique<Func>();
    main->name = "main";
    main->index = 0;
    main->level = 0;
    cur = main.get();
    prog.funcs.push_back(std::move(main));
    // Scope 0 receives the library from InitBuiltins; scope 1 receives host items and the
    // program's global declarations.
    scopes.emplace_back();
    scopes.emplace_back();
    InitBuiltins();
  }

  Program& prog;
  // The tokens being parsed; AddHostFunc and CompileText each replace them and reset p.
  std::vector<Token> toks;
  // Index of the current token in toks.
  size_t p = 0;
  std::vector<Scope> scopes;
  // The routine whose frame receives newly allocated slots.
  Func* cur = nullptr;
  // Number of loops enclosing the current point of the current routine; break and continue need it
  // above zero.
  int loopDepth = 0;
  std::vector<Stmt*> mainInit;
  // EnclosingFunc searches this chain when a function name is assigned to.
  std::vector<Func*> funcChain;  // routines being compiled, innermost last
  // Nesting of ParseExpr and ParseFactor calls now active, bounded by kMaxExprDepth.
  int exprDepth = 0;
  // Height of the expression tree being built: nesting plus the operators of
  // each chain ("a + b + c ..." builds a left-deep tree that a run walks
  // recursively).
  int exprHeight = 0;
  int nesting = 0;  // statements, routine declarations and types being parsed

  // ------------------------------------------------------------ helpers

  const Token& T() const { return toks[p]; }
  // Looking past the end returns the last token instead of reading outside toks.
  const Token& Peek(size_t k = 1) const { return toks[std::min(p + k, toks.size() - 1)]; }
  bool IsSym(const char* s) const { return T().kind == Tok::Sym && T().text == s; }
  bool IsKw(const char* s) const { return T().kind == Tok::Keyword && T().text == s; }
  bool IsIdent(const char* s) const { return T().kind == Tok::Ident && T().text == s; }
  // Errors take the position of the current token; ErrAt is used when the faulty construct started
  // at an earlier token.
  [[noreturn]] void Err(const std::string& m) { throw CompileError{m, T().row, T().col}; }
  [[noreturn]] void ErrAt(const Token& t, const std::string& m) { throw CompileError{m, t.row, t.col}; }
  // Wording for syntax errors: an identifier shows its source spelling, for example identifier
  // "Foo", while symbols and keywords show their token text.
  std::string Describe(const Token& t) const {
    switch (t.kind) {
      case Tok::End: return "end of file";
      case Tok::Str: return "string constant";
      case Tok::Int:
      case Tok::Real: return "number";
      case Tok::Ident: return "identifier \"" + t.orig + "\"";
      default: return "\"" + t.text + "\"";
    }
  }
  void ExpectSym(const char* s) {
    if (!IsSym(s)) Err(std::string("Syntax error, \"") + s + "\" expected but " + Describe(T()) + " found");
    ++p;
  }
  void ExpectKw(const char* s) {
    if (!IsKw(s)) Err(std::string("Syntax error, \"") + s + "\" expected but " + Describe(T()) + " found");
    ++p;
  }
  std::string ExpectIdent() {
    if (T().kind != Tok::Ident) Err("Syntax error, identifier expected but " + Describe(T()) + " found");
    return toks[p++].text;
  }

  // Each node is owned by prog.nodes and gets its index there as id; expression nodes also receive
  // their static type. The token's row and column go with the node so later errors can report
  // them.
  template <class N>
  N* New(const Token& at, const SType* t = nullptr) {
    auto n = std::make_unique<N>();
    N* r = n.get();
    r->row = at.row;
    r->col = at.col;
    r->id = static_cast<int>(prog.nodes.size());
    if constexpr (std::is_base_of_v<Expr, N>) r->t = t;
    prog.nodes.push_back(std::move(n));
    return r;
  }

  // Types are owned by prog.types, so SType pointers stay valid for the life of the Program.
  SType* NewType() {
    prog.types.push_back(std::make_unique<SType>());
    return prog.types.back().get();
  }

  const SType* TInt() { return BuiltinType("integer"); }
  const SType* TInt64() { return BuiltinType("int64"); }
  const SType* TReal() { return BuiltinType("double"); }
  const SType* TBool() { return BuiltinType("boolean"); }
  const SType* TChar() { return BuiltinType("char"); }
  const SType* TStr() { return BuiltinType("string"); }
  const SType* TVoid() { return BuiltinType("void"); }
  const SType* TExc() { return BuiltinType("exception"); }
  // The type of nil: a dynamic array with no element type, one object shared by all programs;
  // Coerce accepts it for any dynamic array by comparing the pointer.
  const SType* TNil() {
    static SType nil = [] {
      SType t;
      t.k = TK::DynArray;
      t.name = "nil";
      t.nA = 1;
      return t;
    }();
    return &nil;
  }

  // Searches from the innermost scope outwards, so a local name hides a global, host or library
  // one.
  Sym* Lookup(const std::string& name) {
    for (size_t i = scopes.size(); i-- > 0;) {
      auto it = scopes[i].find(name);
      if (it != scopes[i].end()) return &it->second;
    }
    return nullptr;
  }

  // Duplicates are checked only against the innermost scope; shadowing an outer name is allowed.
  void Declare(const Token& at, const std::string& name, const Sym& s) {
    Scope& sc = scopes.back();
    if (sc.count(name)) ErrAt(at, "Duplicate identifier \"" + at.orig + "\"");
    sc[name] = s;
  }

  // Library entries go straight into scope 0 with no duplicate check; a later entry replaces an
  // earlier one.
  void AddBuiltin(const char* name, int id) {
    Sym s;
    s.k = Sym::Builtin;
    s.id = id;
    scopes[0][name] = s;
  }

  // Library constants have no source position, so they sit at row 0, column 0; each use makes a
  // positioned copy.
  ConstExpr* MakeConst(const SType* t, int64_t i, double r = 0, const std::string& s = {}) {
    Token at;
    at.row = 0;
    at.col = 0;
    ConstExpr* c = New<ConstExpr>(at, t);
    c->i = i;
    c->r = r;
    c->s = s;
    return c;
  }

  void AddConst(const char* name, ConstExpr* c) {
    Sym s;
    s.k = Sym::Const;
    s.cval = c;
    s.type = c->t;
    scopes[0][name] = s;
  }

  // Fills scope 0 with the built-in type names, the exception classes, four constants and the
  // library routines.
  void InitBuiltins() {
    for (const char* n : {"integer", "longint", "int64", "byte", "shortint", "word", "smallint", "cardinal",
                          "longword", "single", "double", "extended", "real", "boolean", "longbool", "char",
                          "string", "ansistring", "ansichar"}) {
      Sym s;
      s.k = Sym::Type;
      s.type = BuiltinType(n);
      scopes[0][n] = s;
    }
    // Lookup keys are the lowercase token text, so exception class names are lowered before they
    // are stored.
    for (int c = 0; c < ecCount; ++c) {
      Sym s;
      s.k = Sym::ExcCls;
      s.id = c;
      scopes[0][Lower(ExcClassName(c))] = s;
    }
    AddConst("true", MakeConst(TBool(), 1));
    AddConst("false", MakeConst(TBool(), 0));
    AddConst("maxint", MakeConst(TInt(), 2147483647));
    AddConst("pi", MakeConst(TReal(), 0, 3.14159265358979323846));
    struct {
      const char* n;
      int id;
    } b[] = {{"inttostr", bIntToStr}, {"strtoint", bStrToInt}, {"strtointdef", bStrToIntDef},
             {"floattostr", spFloatToStr}, {"strtofloat", bStrToFloat}, {"formatfloat", bFormatFloat},
             {"round", bRound}, {"trunc", bTrunc}, {"frac", bFrac}, {"int", bInt}, {"abs", spAbs},
             {"sqr", spSqr}, {"sqrt", bSqrt}, {"sin", bSin}, {"cos", bCos}, {"arctan", bArcTan}, {"ln", bLn},
             {"exp", bExp}, {"power", bPower}, {"min", spMin}, {"max", spMax}, {"length", spLength},
             {"copy", bCopy}, {"pos", bPos}, {"uppercase", bUpper}, {"lowercase", bLower}, {"trim", bTrim},
             {"ord", bOrd}, {"chr", bChr}, {"odd", bOdd}, {"succ", bSucc}, {"pred", bPred}, {"high", spHigh},
             {"low", spLow}, {"inc", spInc}, {"dec", spDec}, {"setlength", spSetLength}, {"delete", spDelete},
             {"insert", spInsert}, {"exit", spExit}, {"break", spBreak}, {"continue", spContinue},
             {"format", spFormat}};
    for (auto& e : b) AddBuiltin(e.n, e.id);
  }

  // Offsets of a value's first cell, string slot and array slot within a frame.
  struct Slots {
    int c, s, a;
  };
  // Bump allocation in the current routine's frame: the offsets returned are the old counts. For
  // example, with nC at 3, a type of 2 cells gets c = 3 and leaves nC at 5. Slots are never given
  // back, so each variable and temporary of a routine keeps its own place.
  Slots Alloc(const SType* t) {
    Slots r{cur->nC, cur->nS, cur->nA};
    cur->nC += t->nC;
    cur->nS += t->nS;
    cur->nA += t->nA;
    return r;
  }

  int Level() const { return cur->level; }

  // Built-in and declared types carry names; unnamed composites are described by structure, for
  // example array[1..3] of Integer.
  std::string TypeName(const SType* t) const {
    if (!t->name.empty()) return t->name;
    if (t->k == TK::DynArray || t->k == TK::OpenArray) return "array of " + TypeName(t->elem);
    if (t->k == TK::Array) return "array[" + std::to_string(t->lo) + ".." + std::to_string(t->hi) + "] of " + TypeName(t->elem);
    if (t->k == TK::Record) return "record";
    return "?";
  }

  // The message reads got first, then expected, for example got "String" expected "Integer".
  [[noreturn]] void Incompatible(const Token& at, const SType* got, const SType* want) {
    ErrAt(at, "Incompatible types: got \"" + TypeName(got) + "\" expected \"" + TypeName(want) + "\"");
  }

  bool IsNumeric(const SType* t) const { return t->k == TK::Int || t->k == TK::Real; }
  bool IsStrLike(const SType* t) const { return t->k == TK::Str || t->k == TK::Char; }

  // Structural equality: integers, reals and Booleans must share the sub kind, all characters and
  // strings count as one type, arrays compare bounds and elements, dynamic and open arrays their
  // elements, and records match only as the same object.
  bool SameType(const SType* a, const SType* b) const {
    if (a == b) return true;
    if (a->k != b->k) return false;
    switch (a->k) {
      case TK::Int:
      case TK::Real:
      case TK::Bool: return a->sub == b->sub;
      case TK::Char:
      case TK::Str: return true;
      case TK::DynArray:
      case TK::OpenArray: return a->elem && b->elem && SameType(a->elem, b->elem);
      case TK::Array: return a->lo == b->lo && a->hi == b->hi && SameType(a->elem, b->elem);
      default: return false;
    }
  }

  // Element types that share a storage layout for open-array passing.
  bool ElemCompatible(const SType* a, const SType* b) const {
    // Any integer width matches any integer width and any real matches any real; every other pair
    // must be the same type.
    if (a->k == TK::Int && b->k == TK::Int) return true;
    if (a->k == TK::Real && b->k == TK::Real) return true;
    return SameType(a, b);
  }

  // Evaluates a constant expression once and replaces it with a ConstExpr at the same position.
  // Only the five kinds below fold; other types are returned as they are. A ScriptRaise during
  // evaluation, such as a division by zero, becomes a compile error at the expression.
  Expr* Fold(Expr* e) {
    // Fold is only called when every operand is constant, so evaluation runs with an empty context
    // and no frames.
    Ctx x;
    try {
      switch (e->t->k) {
        case TK::Int: {
          ConstExpr* c = MakeConstAt(e, e->I(x));
          // An integer result narrows to Integer when it fits in 32 bits and is Int64 otherwise;
          // for example 70000 * 70000 folds to 4900000000 of type Int64, while 2 * 3 gives Integer
          // 6.
          c->t = c->i >= INT32_MIN && c->i <= INT32_MAX ? TInt() : TInt64();
          return c;
        }
        case TK::Bool:
        case TK::Char: return MakeConstAt(e, e->I(x));
        case TK::Real: {
          ConstExpr* c = MakeConstAt(e, 0);
          c->r = e->R(x);
          return c;
        }
        case TK::Str: {
          ConstExpr* c = MakeConstAt(e, 0);
          c->s = e->S(x);
          return c;
        }
        default: return e;
      }
    } catch (const ScriptRaise& r) {
      throw CompileError{r.msg, e->row, e->col};
    }
  }
  // The new constant keeps the folded expression's type; Fold narrows integers afterwards.
  ConstExpr* MakeConstAt(Expr* e, int64_t i) {
    Token at;
    at.row = e->row;
    at.col = e->col;
    ConstExpr* c = New<ConstExpr>(at, e->t);
    c->i = i;
    return c;
  }

  // ------------------------------------------------------------ conversions

  Expr* Coerce(Expr* e, const SType* to, const Token& at) {
    // Implicit conversions: the same kind passes unchanged, an integer widens to real, a character
    // becomes a string, and nil or a structurally equal array goes to a dynamic array; any other
    // pair is a compile error. Any integer width is accepted for any integer target.
    const SType* from = e->t;
    switch (to->k) {
      case TK::Int:
        if (from->k == TK::Int) return e;
        break;
      case TK::Real:
        if (from->k == TK::Real) return e;
        if (from->k == TK::Int) {
          // A plain integer variable gets a node that reads and converts the cell in one step:
          // VarExpr<0> is a variable of the current frame and VarExpr<1> a global.
          if (auto* v = dynamic_cast<VarExpr<0>*>(e)) {
            auto* c = New<IntVarToRealExpr<0>>(at, to);
            c->c = v->c;
            return c;
          }
          if (auto* v = dynamic_cast<VarExpr<1>*>(e)) {
            auto* c = New<IntVarToRealExpr<1>>(at, to);
            c->c = v->c;
            return c;
          }
          auto* c = New<IntToRealExpr>(at, to);
          c->a = e;
          // A constant integer is converted at compile time, for example 3 becomes the real
          // constant 3.0.
          return e->IsConst() ? Fold(c) : c;
        }
        break;
      case TK::Bool:
        if (from->k == TK::Bool) return e;
        break;
      case TK::Char:
        if (from->k == TK::Char) return e;
        break;
      case TK::Str:
        if (from->k == TK::Str) return e;
        if (from->k == TK::Char) {
          auto* c = New<ToStrExpr>(at, to);
          c->a = e;
          return e->IsConst() ? Fold(c) : c;
        }
        break;
      case TK::DynArray:
        // nil is recognised by identity, because its type object is the shared one from TNil.
        if (from == TNil() || SameType(from, to)) return e;
        break;
      case TK::Record:
        if (from == to) return e;
        break;
      case TK::Array:
        if (SameType(from, to)) return e;
        break;
      case TK::Exc:
        if (from->k == TK::Exc) return e;
        break;
      default: break;
    }
    Incompatible(at, from, to);
  }

  // ------------------------------------------------------------ types

  int64_t ConstInt(const Token& at) {
    // Parses an expression that must fold to an ordinal constant; at is the caller's token, so an
    // error points at the start of the bound.
    Expr* e = ParseExpr();
    if (!e->IsConst() || !e->t->Ordinal()) ErrAt(at, "Constant expression expected");
    return static_cast<ConstExpr*>(e)->i;
  }

  const SType* ArrayType(int64_t lo, int64_t hi, const SType* elem, const Token& at) {
    // Bounds are inclusive: array[1..3] has a span of 2 and 3 elements.
    if (hi < lo) ErrAt(at, "Invalid array range");
    // The span is taken unsigned: hi - lo + 1 overflows for bounds near the
    // ends of Int64.
    uint64_t span = static_cast<uint64_t>(hi) - static_cast<uint64_t>(lo);
    if (span >= static_cast<uint64_t>(kMaxArrayElements)) ErrAt(at, "Array too large");
    int64_t n = static_cast<int64_t>(span) + 1;
    // cells counts every slot the array needs, at least one per element, for example 1000 elements
    // of a record with 2 cells and 1 string need 3000; both the element count and this total are
    // limited to kMaxArrayElements.
    int64_t cells = n * std::max(1, elem->nC + elem->nS + elem->nA);
    if (cells > kMaxArrayElements) ErrAt(at, "Array too large");
    SType* t = NewType();
    t->k = TK::Array;
    t->lo = lo;
    t->hi = hi;
    t->elem = elem;
    // The array's slot counts are its element's counts times the number of elements, laid out
    // element after element.
    t->nC = static_cast<int>(n * elem->nC);
    t->nS = static_cast<int>(n * elem->nS);
    t->nA = static_cast<int>(n * elem->nA);
    return t;
  }

  // Returns a shared built-in or newly owned SType; the NestGuard bounds the recursion through
  // array, record and field types.
  const SType* ParseType() {
    NestGuard nest(*this, "Type");
    Token at = T();
    // packed is accepted and has no effect on the layout.
    if (IsKw("packed")) ++p;
    if (IsKw("array")) {
      ++p;
      if (IsSym("[")) {
        ++p;
        std::vector<std::pair<int64_t, int64_t>> dims;
        for (;;) {
          Token dt = T();
          int64_t lo = ConstInt(dt);
          ExpectSym("..");
          int64_t hi = ConstInt(dt);
          dims.push_back({lo, hi});
          if (IsSym(",")) {
            ++p;
            continue;
          }
          break;
        }
        ExpectSym("]");
        ExpectKw("of");
        const SType* elem = ParseType();
        // Several dimensions nest from the last inwards: array[1..2, 0..4] of T becomes
        // array[1..2] of array[0..4] of T.
        for (size_t i = dims.size(); i-- > 0;) elem = ArrayType(dims[i].first, dims[i].second, elem, at);
        return elem;
      }
      ExpectKw("of");
      const SType* elem = ParseType();
      SType* t = NewType();
      t->k = TK::DynArray;
      t->elem = elem;
      // A dynamic array takes one array slot in its owner however many elements it later holds.
      t->nA = 1;
      return t;
    }
    if (IsKw("record")) {
      ++p;
      SType* t = NewType();
      t->k = TK::Record;
      while (!IsKw("end")) {
        std::vector<Token> names;
        for (;;) {
          names.push_back(T());
          ExpectIdent();
          if (IsSym(",")) {
            ++p;
            continue;
          }
          break;
        }
        ExpectSym(":");
        const SType* ft = ParseType();
        for (const Token& n : names) {
          for (const SField& f : t->fields)
            if (f.name == n.text) ErrAt(n, "Duplicate identifier \"" + n.orig + "\"");
          // Each field records its offsets inside the record; fields are laid out in order, so the
          // record's counts are the sums of its fields' counts.
          t->fields.push_back(SField{n.text, ft, t->nC, t->nS, t->nA});
          t->nC += ft->nC;
          t->nS += ft->nS;
          t->nA += ft->nA;
        }
        // The last field may leave out its semicolon before end.
        if (IsSym(";")) ++p;
        else if (!IsKw("end")) Err("Syntax error, \";\" expected but " + Describe(T()) + " found");
      }
      ++p;
      // The record has no element count, so its total slot count is checked against the same limit
      // as arrays.
      if (t->nC + t->nS + t->nA > kMaxArrayElements) ErrAt(at, "Record too large");
      return t;
    }
    // Enumerations, pointers, sets, files and classes are all refused with one message.
    if (IsSym("(") || IsSym("^") || IsKw("set") || IsKw("file") || IsKw("class") || IsKw("object"))
      Err("Type not supported");
    if (T().kind == Tok::Ident) {
      Sym* s = Lookup(T().text);
      if (s && s->k == Sym::Type) {
        ++p;
        if (s->type->k == TK::Str && IsSym("[")) {  // string[N]: a string without the limit
          ++p;
          ConstInt(T());
          ExpectSym("]");
        }
        return s->type;
      }
      // A known name that is not a type, such as a constant, falls through and is parsed as the
      // lower bound of a subrange.
      if (!s) Err("Unknown type \"" + T().orig + "\"");
    }
    // Subrange: lo..hi of an ordinal type, stored as that type.
    Expr* lo = ParseExpr();
    if (!lo->IsConst() || !lo->t->Ordinal()) ErrAt(at, "Type expected");
    ExpectSym("..");
    Expr* hi = ParseExpr();
    if (!hi->IsConst() || hi->t->k != lo->t->k) ErrAt(at, "Type expected");
    // The subrange keeps its base type only, so 1..10 is an Integer and 'a'..'z' is a Char; its
    // bounds are not stored.
    return lo->t->k == TK::Int ? TInt() : lo->t;
  }

  // ------------------------------------------------------------ variables

  Expr* VarNode(const Sym& s, const Token& at) {
    // Chooses the access node from where the variable lives: a reference slot for var and open
    // parameters, the global frame for level 0, the current frame when hops is 0, and otherwise
    // the frame hops static levels out. For example, a variable of a level-1 routine used inside
    // its nested level-2 routine has hops 1.
    int hops = Level() - s.level;
    if (s.byRef) {
      auto* e = New<RefExpr>(at, s.type);
      e->r = s.r;
      e->hops = hops;
      return e;
    }
    if (s.level == 0) {
      auto* e = New<VarExpr<1>>(at, s.type);
      e->c = s.c;
      e->s = s.s;
      e->a = s.a;
      return e;
    }
    if (hops == 0) {
      auto* e = New<VarExpr<0>>(at, s.type);
      e->c = s.c;
      e->s = s.s;
      e->a = s.a;
      return e;
    }
    auto* e = New<VarExpr<2>>(at, s.type);
    e->c = s.c;
    e->s = s.s;
    e->a = s.a;
    e->hops = hops;
    return e;
  }

  // An open-array parameter used by name.
  struct OpenParamExpr : Expr {
    // r is the parameter's reference slot and hops the levels up to its frame. Selectors,
    // ParseOpenArg and Length or High cast any expression of open-array type to this node, so this
    // node must be the only source of that type.
    int r = 0, hops = 0;
  };

  // Applies a chain of .field, .message, .classname and [index] suffixes left to right; for
  // example a[1, 2].x becomes a field of an index of an index.
  Expr* Selectors(Expr* e) {
    for (;;) {
      Token at = T();
      if (IsSym(".")) {
        ++p;
        Token ft = T();
        std::string name = ExpectIdent();
        // An exception value offers only message and classname, both read as strings.
        if (e->t->k == TK::Exc) {
          if (name == "message") {
            auto* m = New<ExcMessageExpr>(ft, TStr());
            m->base = e;
            e = m;
          } else if (name == "classname") {
            auto* m = New<ExcClassNameExpr>(ft, TStr());
            m->base = e;
            e = m;
          } else ErrAt(ft, "Unknown identifier \"" + ft.orig + "\"");
          continue;
        }
        // Fields are selected only from an assignable record, whose slots can be addressed.
        if (e->t->k != TK::Record || !e->IsLValue()) ErrAt(at, "Illegal qualifier");
        const SField* f = nullptr;
        for (const SField& x : e->t->fields)
          if (x.name == name) f = &x;
        if (!f) ErrAt(ft, "Unknown record field identifier \"" + ft.orig + "\"");
        auto* fe = New<FieldExpr>(ft, f->type);
        fe->base = e;
        fe->c = f->c;
        fe->s = f->s;
        fe->a = f->a;
        e = fe;
        continue;
      }
      if (IsSym("[")) {
        ++p;
        for (;;) {
          Token it = T();
          Expr* idx = ParseExpr();
          if (!idx->t->Ordinal()) ErrAt(it, "Ordinal expression expected");
          if (e->t->k == TK::Array) {
            // A static array must be addressable too, so only variables, fields and elements can
            // be indexed.
            if (!e->IsLValue()) ErrAt(at, "Illegal qualifier");
            auto* ie = New<IndexExpr>(at, e->t->elem);
            ie->base = e;
            ie->index = idx;
            ie->lo = e->t->lo;
            // Constant indexes are range-checked now; for other indexes the IndexExpr is given lo
            // and count.
            ie->count = e->t->Count();
            if (idx->IsConst()) {
              int64_t k = static_cast<ConstExpr*>(idx)->i;
              if (k < e->t->lo || k > e->t->hi) ErrAt(it, "Range check error while evaluating constants");
            }
            e = ie;
          } else if (e->t->k == TK::DynArray) {
            if (!e->IsLValue()) ErrAt(at, "Illegal qualifier");
            auto* ie = New<DynIndexExpr>(at, e->t->elem);
            ie->base = e;
            ie->index = idx;
            e = ie;
          } else if (e->t->k == TK::OpenArray) {
            // Any expression of open-array type here is the parameter node built by
            // ParseIdentExpr.
            auto* op = static_cast<OpenParamExpr*>(e);
            auto* ie = New<OpenIndexExpr>(at, e->t->elem);
            ie->r = op->r;
            ie->hops = op->hops;
            ie->index = idx;
            e = ie;
          } else if (e->t->k == TK::Str) {
            // Indexing a string gives a Char; assignment to s[i] becomes a StrCharAssignStmt in
            // MakeAssign.
            auto* se = New<StrIndexExpr>(at, TChar());
            se->base = e;
            se->index = idx;
            e = se;
          } else ErrAt(at, "Illegal qualifier");
          // A comma goes on indexing the result, so m[i, j] is m[i][j].
          if (IsSym(",")) {
            ++p;
            continue;
          }
          break;
        }
        ExpectSym("]");
        continue;
      }
      return e;
    }
  }

  // ------------------------------------------------------------ expressions

  static constexpr int kMaxExprDepth = 200;
  static constexpr int kMaxExprHeight = 500;
  static constexpr int kMaxNesting = 500;

  // The parser recurses with the text and a run walks the tree it builds:
  // text nested beyond these bounds (or beyond what the calling thread's
  // stack holds) is a compile error, never a stack overflow of the host.
  // A guard that refuses takes its count back before the error leaves it.
  bool StackLow() const {
    // A frame address below the thread's limit means the stack has grown down past it; this is
    // checked alongside the counters.
    return static_cast<const char*>(__builtin_frame_address(0)) < StackLimitOfThisThread();
  }

  // Counts one level of recursive expression parsing in both exprDepth and exprHeight. ParseExpr
  // and ParseFactor each hold one, so every parenthesis level costs two and roughly 100 nested
  // parentheses reach kMaxExprDepth.
  struct DepthGuard {
    CompilerImpl& c;
    explicit DepthGuard(CompilerImpl& cc) : c(cc) {
      ++c.exprDepth;
      ++c.exprHeight;
      if (c.exprDepth > kMaxExprDepth || c.exprHeight > kMaxExprHeight || c.StackLow()) {
        --c.exprDepth;
        --c.exprHeight;
        c.Err("Expression too deeply nested");
      }
    }
    ~DepthGuard() {
      --c.exprDepth;
      --c.exprHeight;
    }
  };

  // One more operator of a chain; the chain's height is given back when it ends.
  struct ChainGuard {
    CompilerImpl& c;
    // How much this chain has raised exprHeight; the destructor gives it back in one step.
    int added = 0;
    explicit ChainGuard(CompilerImpl& cc) : c(cc) {}
    void Add() {
      // Checked before the increment, so a refused Add leaves nothing for the destructor to take
      // back; a + b + c makes two Adds.
      if (c.exprHeight >= kMaxExprHeight) c.Err("Expression too deeply nested");
      ++c.exprHeight;
      ++added;
    }
    ~ChainGuard() { c.exprHeight -= added; }
  };

  // Counts statements, routines and types being parsed; what names the construct in the error, as
  // in Statement too deeply nested.
  struct NestGuard {
    CompilerImpl& c;
    NestGuard(CompilerImpl& cc, const char* what) : c(cc) {
      ++c.nesting;
      if (c.nesting > kMaxNesting || c.StackLow()) {
        --c.nesting;
        c.Err(std::string(what) + " too deeply nested");
      }
    }
    ~NestGuard() { --c.nesting; }
  };

  // Relational operators bind loosest and do not chain: after one comparison the result is
  // returned, so in a = b = c the second = is left to the caller, which rejects it.
  Expr* ParseExpr() {
    DepthGuard g(*this);
    Expr* l = ParseSimple();
    static const char* rel[] = {"=", "<>", "<", "<=", ">", ">="};
    for (const char* r : rel) {
      if (IsSym(r)) {
        Token at = T();
        ++p;
        Expr* rhs = ParseSimple();
        return Compare(r, l, rhs, at);
      }
    }
    // in is recognised only to give a clear error, because sets do not exist.
    if (IsKw("in")) Err("Sets are not supported");
    return l;
  }

  template <template <IOp> class N, IOp Op>
  Expr* MkInt(const Token& at, Expr* a, Expr* b, const SType* t) {
    auto* n = New<N<Op>>(at, t);
    n->a = a;
    n->b = b;
    return n;
  }

  // kind selects a real, string or integer comparison node; the result type is always Boolean.
  template <IOp IO, ROp RO>
  Expr* MkCmp(const Token& at, Expr* a, Expr* b, int kind) {
    const SType* t = TBool();
    if (kind == 1) {
      auto* n = New<RealBinExpr<RO>>(at, t);
      n->a = a;
      n->b = b;
      return n;
    }
    if (kind == 2) {
      auto* n = New<StrCmpExpr<IO>>(at, t);
      n->a = a;
      n->b = b;
      return n;
    }
    auto* n = New<IntBinExpr<IO>>(at, t);
    n->a = a;
    n->b = b;
    return n;
  }

  // kind 0 integer, 1 real, 2 string
  Expr* CmpNode(const std::string& op, Expr* a, Expr* b, const Token& at, int kind) {
    if (op == "=") return MkCmp<IOp::Eq, ROp::Eq>(at, a, b, kind);
    if (op == "<>") return MkCmp<IOp::Ne, ROp::Ne>(at, a, b, kind);
    if (op == "<") return MkCmp<IOp::Lt, ROp::Lt>(at, a, b, kind);
    if (op == "<=") return MkCmp<IOp::Le, ROp::Le>(at, a, b, kind);
    if (op == ">") return MkCmp<IOp::Gt, ROp::Gt>(at, a, b, kind);
    return MkCmp<IOp::Ge, ROp::Ge>(at, a, b, kind);
  }

  Expr* Compare(const std::string& op, Expr* a, Expr* b, const Token& at) {
    const SType *ta = a->t, *tb = b->t;
    int kind;
    // Any real operand makes a real comparison; two characters compare as integer codes, a
    // character with a string as strings, two Booleans as integers. Any other mix is an error that
    // reports the right-hand type as got and the left-hand type as expected.
    if (IsNumeric(ta) && IsNumeric(tb)) kind = (ta->k == TK::Real || tb->k == TK::Real) ? 1 : 0;
    else if (ta->k == TK::Char && tb->k == TK::Char) kind = 0;
    else if (IsStrLike(ta) && IsStrLike(tb)) kind = 2;
    else if (ta->k == TK::Bool && tb->k == TK::Bool) kind = 0;
    else Incompatible(at, tb, ta);
    // This is the only case that changes operands, so 'a' < s compares the one-character string
    // 'a' with s.
    if (kind == 2) {  // compare as strings: a character operand becomes a string
      a = Coerce(a, TStr(), at);
      b = Coerce(b, TStr(), at);
    }
    Expr* n = CmpNode(op, a, b, at, kind);
    // A comparison of two constants folds, so 3 < 5 becomes a Boolean constant with value 1.
    return a->IsConst() && b->IsConst() ? Fold(n) : n;
  }

  // Integer typing as fpc does it on 64-bit targets: +, -, *, div, mod and
  // unary minus compute in 64 bits (Int64 results); and, or, xor keep 32
  // bits when both operands fit with the same signedness (Integer, or
  // Cardinal for unsigned ones); shl and shr of a 32-bit operand work on 32
  // bits. Values are the
  // same either way; the type decides the width of later shifts and of %x.
  // Constants take the smallest of Integer and Int64.
  const SType* IntResult(const SType*, const SType*) { return TInt64(); }

  // Result type of integer and, or and xor. It is Cardinal only when one operand is a Cardinal
  // variable and both are unsigned variables, and Int64 for any other Cardinal case, a 64-bit
  // operand, a constant outside 32 bits, or an unsigned Byte or Word variable meeting a signed
  // variable or a negative constant. Everything else gives Integer: a Word variable with 255 is
  // Integer, a Word with -1 is Int64.
  const SType* NarrowResult(const Expr* a, const Expr* b) {
    auto unsignedVar = [](const Expr* e) { return !e->IsConst() && (e->t->sub == U8 || e->t->sub == U16); };
    auto signedVar = [](const Expr* e) {
      return !e->IsConst() && (e->t->sub == S8 || e->t->sub == S16 || e->t->sub == S32);
    };
    auto wide = [](const Expr* e) {
      if (e->IsConst()) {
        int64_t v = static_cast<const ConstExpr*>(e)->i;
        return v < INT32_MIN || v > INT32_MAX;
      }
      return e->t->sub == I64 || e->t->sub == U32;
    };
    auto negConst = [](const Expr* e) { return e->IsConst() && static_cast<const ConstExpr*>(e)->i < 0; };
    auto cardinalLike = [](const Expr* e) {
      return !e->IsConst() && (e->t->sub == U32 || e->t->sub == U16 || e->t->sub == U8);
    };
    if ((!a->IsConst() && a->t->sub == U32) || (!b->IsConst() && b->t->sub == U32))
      return cardinalLike(a) && cardinalLike(b) ? BuiltinType("cardinal") : TInt64();
    if (wide(a) || wide(b)) return TInt64();
    if ((unsignedVar(a) && (signedVar(b) || negConst(b))) || (unsignedVar(b) && (signedVar(a) || negConst(a))))
      return TInt64();
    return TInt();
  }

  // Integer overloads of Min and Max: Int64 when either side is Int64 or Cardinal, otherwise
  // Integer.
  const SType* IntOverloadResult(const SType* a, const SType* b) {
    auto wide = [](const SType* t) { return t->sub == I64 || t->sub == U32; };
    return wide(a) || wide(b) ? TInt64() : TInt();
  }

  // Single only when at least one operand is real and every real operand is Single; an integer
  // operand does not force Double, so Single + Integer stays Single, while Single + Double and
  // Integer / Integer give Double.
  const SType* RealResult(const SType* a, const SType* b) {
    bool single = (a->k != TK::Real || a->sub == RSingle) && (b->k != TK::Real || b->sub == RSingle) &&
                  (a->k == TK::Real || b->k == TK::Real);
    return single ? BuiltinType("single") : TReal();
  }

  // Picks the most specialised node: a variable with a constant right operand, any left operand
  // with a constant, a variable with any right operand, or the general two-operand node.
  template <IOp Op>
  Expr* IntArith(const Token& at, Expr* a, Expr* b, const SType* t) {
    bool divide = Op == IOp::Div || Op == IOp::Mod;
    // Only a non-constant left side qualifies; two constants are folded by Arith afterwards.
    if (b->IsConst() && !a->IsConst()) {
      int64_t k = static_cast<ConstExpr*>(b)->i;
      // div or mod by a constant 0 is a compile error; a constant -1 skips the constant forms and
      // uses the nodes that evaluate it as an operand.
      if (divide && k == 0) ErrAt(at, "Division by zero");
      if (!divide || k != -1) {
        if (auto* v = dynamic_cast<VarExpr<0>*>(a)) {
          auto* n = New<IntBinVKExpr<Op, 0>>(at, t);
          n->c = v->c;
          n->k = k;
          return n;
        }
        if (auto* v = dynamic_cast<VarExpr<1>*>(a)) {
          auto* n = New<IntBinVKExpr<Op, 1>>(at, t);
          n->c = v->c;
          n->k = k;
          return n;
        }
        auto* n = New<IntBinKExpr<Op>>(at, t);
        n->a = a;
        n->k = k;
        return n;
      }
    }
    if (auto* v = dynamic_cast<VarExpr<0>*>(a)) {
      auto* n = New<IntBinVExpr<Op, 0>>(at, t);
      n->c = v->c;
      n->b = b;
      return n;
    }
    if (auto* v = dynamic_cast<VarExpr<1>*>(a)) {
      auto* n = New<IntBinVExpr<Op, 1>>(at, t);
      n->c = v->c;
      n->b = b;
      return n;
    }
    auto* n = New<IntBinExpr<Op>>(at, t);
    n->a = a;
    n->b = b;
    return n;
  }

  template <ROp Op>
  Expr* RealArith(const Token& at, Expr* a, Expr* b, const SType* t) {
    // A constant real divisor of 0 gets no constant form; it stays an ordinary operand of the
    // general node.
    if (b->IsConst() && !a->IsConst() && (Op != ROp::Div || static_cast<ConstExpr*>(b)->r != 0)) {
      auto* n = New<RealBinKExpr<Op>>(at, t);
      n->a = a;
      n->k = static_cast<ConstExpr*>(b)->r;
      n->single = t->sub == RSingle;
      return n;
    }
    auto* n = New<RealBinExpr<Op>>(at, t);
    n->a = a;
    n->b = b;
    n->single = t->sub == RSingle;
    return n;
  }

  // Builds the node for one binary operator after checking operand types. + on strings or
  // characters extends a ConcatExpr; and, or and xor are logical on Booleans and bitwise on
  // integers; div, mod, shl and shr need integers; / or any real operand gives real arithmetic
  // with both sides converted. A result with two constant operands is folded.
  Expr* Arith(const std::string& op, Expr* a, Expr* b, const Token& at) {
    const SType *ta = a->t, *tb = b->t;
    Expr* n = nullptr;
    if (op == "+" && IsStrLike(ta) && IsStrLike(tb)) {
      // A left operand that is already a ConcatExpr gets the new part appended, so s + 'x' + t is
      // one node with three parts rather than nested concatenations.
      auto* c = dynamic_cast<ConcatExpr*>(a);
      if (!c || a->IsConst()) {
        c = New<ConcatExpr>(at, TStr());
        c->parts.push_back(a);
      }
      c->parts.push_back(b);
      if (a->IsConst() && b->IsConst()) return Fold(c);
      return c;
    }
    if (op == "and" || op == "or" || op == "xor") {
      if (ta->k == TK::Bool && tb->k == TK::Bool) {
        if (op == "and") {
          auto* x = New<AndBoolExpr>(at, TBool());
          x->a = a;
          x->b = b;
          n = x;
        } else if (op == "or") {
          auto* x = New<OrBoolExpr>(at, TBool());
          x->a = a;
          x->b = b;
          n = x;
        } else {
          auto* x = New<XorBoolExpr>(at, TBool());
          x->a = a;
          x->b = b;
          n = x;
        }
      } else if (ta->k == TK::Int && tb->k == TK::Int) {
        const SType* t = NarrowResult(a, b);
        if (op == "and") n = IntArith<IOp::And>(at, a, b, t);
        else if (op == "or") n = IntArith<IOp::Or>(at, a, b, t);
        else n = IntArith<IOp::Xor>(at, a, b, t);
      } else Incompatible(at, tb, ta);
    } else if (op == "div" || op == "mod" || op == "shl" || op == "shr") {
      // The error names whichever operand is not an integer.
      if (ta->k != TK::Int || tb->k != TK::Int) Incompatible(at, ta->k == TK::Int ? tb : ta, TInt());
      const SType* t = IntResult(ta, tb);
      // x div 1 is x itself, with no node built.
      if (op == "div" && b->IsConst() && static_cast<ConstExpr*>(b)->i == 1 && !a->IsConst()) return a;
      if (op == "div") n = IntArith<IOp::Div>(at, a, b, t);
      else if (op == "mod") n = IntArith<IOp::Mod>(at, a, b, t);
      // A shift of a variable of 32 bits or less works on 32 bits; a shift of
      // a constant or of a computed (64-bit) value on 64 bits.
      else if (bool narrow = ta->sub != I64 && !a->IsConst(); op == "shl") {
        // A signed 32-bit-or-less variable shifts as Integer, an unsigned one as Cardinal, so for
        // a Byte b the expression b shl 4 has type Cardinal.
        bool isSigned = ta->sub == S8 || ta->sub == S16 || ta->sub == S32;
        if (!narrow) n = IntArith<IOp::Shl>(at, a, b, TInt64());
        else if (isSigned) n = IntArith<IOp::Shl32S>(at, a, b, TInt());
        else n = IntArith<IOp::Shl32>(at, a, b, BuiltinType("cardinal"));
      } else if (narrow && (ta->sub == S8 || ta->sub == S16 || ta->sub == S32)) {
        n = IntArith<IOp::Shr32S>(at, a, b, TInt());
      } else if (narrow) n = IntArith<IOp::Shr32>(at, a, b, BuiltinType("cardinal"));
      else n = IntArith<IOp::Shr64>(at, a, b, TInt64());
    } else {
      // Only numbers remain valid here; the error names the operand that is not one.
      if (!IsNumeric(ta) || !IsNumeric(tb)) Incompatible(at, IsNumeric(ta) ? tb : ta, TReal());
      // For example 7 / 2 converts both sides to real and folds to 3.5 of type Double.
      if (op == "/" || ta->k == TK::Real || tb->k == TK::Real) {
        const SType* t = RealResult(ta, tb);
        Expr* ra = Coerce(a, TReal(), at);
        Expr* rb = Coerce(b, TReal(), at);
        if (op == "+") n = RealArith<ROp::Add>(at, ra, rb, t);
        else if (op == "-") n = RealArith<ROp::Sub>(at, ra, rb, t);
        else if (op == "*") n = RealArith<ROp::Mul>(at, ra, rb, t);
        else n = RealArith<ROp::Div>(at, ra, rb, t);
      } else {
        // Integer +, - and * always compute as Int64; a folded constant narrows back to Integer
        // when it fits.
        const SType* t = IntResult(ta, tb);
        if (op == "+") n = IntArith<IOp::Add>(at, a, b, t);
        else if (op == "-") n = IntArith<IOp::Sub>(at, a, b, t);
        else n = IntArith<IOp::Mul>(at, a, b, t);
      }
    }
    return a->IsConst() && b->IsConst() ? Fold(n) : n;
  }

  // Left-associative chain of additive operators, so a - b - c builds (a - b) - c; each operator
  // counts towards exprHeight through the chain guard.
  Expr* ParseSimple() {
    Expr* l = ParseTerm();
    ChainGuard chain(*this);
    for (;;) {
      std::string op;
      if (IsSym("+") || IsSym("-")) op = T().text;
      else if (IsKw("or") || IsKw("xor")) op = T().text;
      else return l;
      Token at = T();
      ++p;
      chain.Add();
      Expr* r = ParseTerm();
      l = Arith(op, l, r, at);
    }
  }

  // The same chain for multiplicative operators, which bind tighter because each operand comes
  // from ParseFactor.
  Expr* ParseTerm() {
    Expr* l = ParseFactor();
    ChainGuard chain(*this);
    for (;;) {
      std::string op;
      if (IsSym("*") || IsSym("/")) op = T().text;
      else if (IsKw("div") || IsKw("mod") || IsKw("and") || IsKw("shl") || IsKw("shr")) op = T().text;
      else return l;
      Token at = T();
      ++p;
      chain.Add();
      Expr* r = ParseFactor();
      l = Arith(op, l, r, at);
    }
  }

  Expr* ParseFactor() {
    DepthGuard g(*this);
    Token at = T();
    switch (at.kind) {
      case Tok::Int: {
        ++p;
        // Literals above MaxInt are Int64; a leading minus is parsed as a separate unary operator.
        bool small = at.ival <= 2147483647;
        return MakeConstTok(at, small ? TInt() : TInt64(), at.ival);
      }
      case Tok::Real: {
        ++p;
        ConstExpr* c = MakeConstTok(at, TReal(), 0);
        c->r = at.rval;
        return c;
      }
      case Tok::Str: {
        ++p;
        // A one-character string literal is a Char constant holding the byte value, so 'A' gives
        // 65; Coerce turns it into a string where one is needed.
        if (at.sval.size() == 1) return MakeConstTok(at, TChar(), static_cast<unsigned char>(at.sval[0]));
        ConstExpr* c = MakeConstTok(at, TStr(), 0);
        c->s = at.sval;
        return c;
      }
      case Tok::Ident: return ParseIdentExpr();
      case Tok::Sym:
        if (IsSym("(")) {
          ++p;
          Expr* e = ParseExpr();
          ExpectSym(")");
          // Selectors apply to a parenthesised expression too, as in (e).message.
          return Selectors(e);
        }
        if (IsSym("-") || IsSym("+")) {
          bool neg = IsSym("-");
          ++p;
          Expr* e = ParseFactor();
          if (!IsNumeric(e->t)) Incompatible(at, e->t, TReal());
          if (!neg) return e;
          Expr* n;
          if (e->t->k == TK::Int) {
            // Integer negation of any width yields Int64; Fold narrows a constant back, so -5 is
            // an Integer constant.
            auto* x = New<NegIntExpr>(at, TInt64());
            x->a = e;
            n = x;
          } else {
            auto* x = New<NegRealExpr>(at, e->t);
            x->a = e;
            n = x;
          }
          return e->IsConst() ? Fold(n) : n;
        }
        if (IsSym("[")) Err("Array constructor not allowed here");
        // Address and dereference operators are refused outright.
        if (IsSym("@") || IsSym("^")) Err("Pointers are not supported");
        break;
      case Tok::Keyword:
        if (IsKw("not")) {
          ++p;
          Expr* e = ParseFactor();
          Expr* n;
          if (e->t->k == TK::Bool) {
            auto* x = New<NotBoolExpr>(at, TBool());
            x->a = e;
            n = x;
          } else if (e->t->k == TK::Int) {
            // not on an integer is bitwise and keeps the operand's type.
            auto* x = New<NotIntExpr>(at, e->t);
            x->a = e;
            n = x;
          } else Incompatible(at, e->t, TBool());
          return e->IsConst() ? Fold(n) : n;
        }
        if (IsKw("nil")) {
          ++p;
          // nil exists only as an empty dynamic array.
          return New<NilArrExpr>(at, TNil());
        }
        break;
      default: break;
    }
    Err("Syntax error, expression expected but " + Describe(at) + " found");
  }

  ConstExpr* MakeConstTok(const Token& at, const SType* t, int64_t i) {
    ConstExpr* c = New<ConstExpr>(at, t);
    c->i = i;
    return c;
  }

  // A routine that encloses the code being compiled, by name: its result.
  Func* EnclosingFunc(const std::string& name) {
    for (size_t i = funcChain.size(); i-- > 0;)
      if (Lower(funcChain[i]->name) == name && funcChain[i]->ret) return funcChain[i];
    return nullptr;
  }

  // Builds an access to fn's result slot, through the hops chain when fn encloses the current
  // routine.
  Expr* ResultVar(Func* fn, const Token& at) {
    Sym s;
    s.k = Sym::Var;
    s.type = fn->ret;
    s.level = fn->level;
    s.c = fn->resC;
    s.s = fn->resS;
    s.a = fn->resA;
    return VarNode(s, at);
  }

  Expr* ParseIdentExpr() {
    Token at = T();
    Sym* s = Lookup(at.text);
    if (!s) Err("Unknown identifier \"" + at.orig + "\"");
    ++p;
    switch (s->k) {
      case Sym::Const: {
        ConstExpr* c = s->cval;
        // Each use gets its own copy of the constant, carrying the position of this use.
        ConstExpr* n = New<ConstExpr>(at, c->t);
        n->i = c->i;
        n->r = c->r;
        n->s = c->s;
        return Selectors(n);
      }
      case Sym::Var: {
        if (s->open) {
          auto* e = New<OpenParamExpr>(at, s->type);
          e->r = s->r;
          e->hops = Level() - s->level;
          return Selectors(e);
        }
        Expr* v = VarNode(*s, at);
        // The read node of a const parameter or exception variable is remembered, so
        // readOnlyTargets can refuse it as an assignment or var target.
        if (s->readOnly) constExprs.push_back(v);
        return Selectors(v);
      }
      // A routine name in an expression is always a call; routines without parameters need no
      // parentheses.
      case Sym::Fn: return Selectors(ParseCall(s->fn, at));
      case Sym::Builtin: return Selectors(ParseBuiltin(s->id, at));
      case Sym::Type: {
        const SType* t = s->type;
        ExpectSym("(");
        Expr* e = ParseExpr();
        ExpectSym(")");
        // A type name used as a function is a cast: String from a string or character, a real type
        // from any number, and any ordinal to any ordinal, such as Integer('A') or Char(65); every
        // other pair is an error.
        if (t->k == TK::Str && IsStrLike(e->t)) return Coerce(e, t, at);
        if (t->k == TK::Real && IsNumeric(e->t)) {
          auto* c = New<CastExpr>(at, t);
          c->a = Coerce(e, TReal(), at);
          return e->IsConst() ? Fold(c) : c;
        }
        // The ordinal cast keeps the operand unconverted and labels it with the target type.
        if (t->Ordinal() && e->t->Ordinal()) {
          auto* c = New<CastExpr>(at, t);
          c->a = e;
          return e->IsConst() ? Fold(c) : c;
        }
        Incompatible(at, e->t, t);
      }
      case Sym::ExcCls: Err("Exception objects can only be created in a raise statement");
    }
    Err("Syntax error");
  }

  // Argument of an open-array parameter with element type elem.
  Expr* ParseOpenArg(const SType* elem, const Token& at) {
    if (IsSym("[")) {
      ++p;
      std::vector<Expr*> items;
      if (!IsSym("]")) {
        for (;;) {
          Token it = T();
          // List items are converted to the element type one by one, so [1, 2.5] for an array of
          // Double is valid.
          items.push_back(Coerce(ParseExpr(), elem, it));
          if (IsSym(",")) {
            ++p;
            continue;
          }
          break;
        }
      }
      ExpectSym("]");
      auto* o = New<OpenFromList>(at, elem);
      o->elem = elem;
      o->items = items;
      if (!items.empty()) {
        // A list of n values gets a new static array of n elements in the caller's frame to hold
        // them, so [1, 2, 3] reserves array[0..2] of elem.
        const SType* st = ArrayType(0, static_cast<int64_t>(items.size()) - 1, elem, at);
        Slots sl = Alloc(st);
        Sym tmp;
        tmp.type = st;
        tmp.level = Level();
        tmp.c = sl.c;
        tmp.s = sl.s;
        tmp.a = sl.a;
        o->storage = VarNode(tmp, at);
      } else {
        Sym tmp;
        tmp.type = elem;
        tmp.level = Level();
        // An empty list allocates nothing: the storage node addresses the frame's current end.
        Slots sl{cur->nC, cur->nS, cur->nA};
        tmp.c = sl.c;
        tmp.s = sl.s;
        tmp.a = sl.a;
        o->storage = VarNode(tmp, at);
      }
      return o;
    }
    Token et = T();
    Expr* e = ParseExpr();
    const SType* t = e->t;
    if (t->k == TK::Array && ElemCompatible(t->elem, elem) && e->IsLValue()) {
      auto* o = New<OpenFromStatic>(at, t);
      o->base = e;
      o->count = t->Count();
      return o;
    }
    if (t->k == TK::DynArray && t->elem && ElemCompatible(t->elem, elem) && e->IsLValue()) {
      auto* o = New<OpenFromDyn>(at, t);
      o->base = e;
      return o;
    }
    if (t->k == TK::OpenArray && ElemCompatible(t->elem, elem)) {
      auto* op = static_cast<OpenParamExpr*>(e);
      auto* o = New<OpenFromOpen>(at, t);
      o->r = op->r;
      o->hops = op->hops;
      return o;
    }
    // A temporary type used only to word the error message.
    SType want;
    want.k = TK::OpenArray;
    want.elem = elem;
    Incompatible(et, t, &want);
  }

  // Parses arguments against fn's parameters: open parameters through ParseOpenArg, var parameters
  // must be assignable, writable and of exactly the same type, and value and const parameters go
  // through Coerce. Too many arguments fail at the first extra one, too few after the closing
  // parenthesis.
  std::vector<Expr*> ParseArgs(Func* fn, const Token& at) {
    std::vector<Expr*> args;
    if (IsSym("(")) {
      ++p;
      if (!IsSym(")")) {
        for (;;) {
          Token it = T();
          size_t i = args.size();
          if (i >= fn->params.size()) ErrAt(it, "Wrong number of parameters specified for call to \"" + fn->name + "\"");
          const Param& pr = fn->params[i];
          if (pr.open) args.push_back(ParseOpenArg(pr.type->elem, it));
          else if (pr.mode == Param::Var) {
            Expr* e = ParseExpr();
            if (!e->IsLValue() || readOnlyTargets(e)) ErrAt(it, "Variable identifier expected");
            // var arguments need an exact type match, so an Integer variable cannot be passed to a
            // var Int64 parameter.
            if (!SameType(e->t, pr.type)) Incompatible(it, e->t, pr.type);
            args.push_back(e);
          } else {
            args.push_back(Coerce(ParseExpr(), pr.type, it));
          }
          if (IsSym(",")) {
            ++p;
            continue;
          }
          break;
        }
      }
      ExpectSym(")");
    }
    if (args.size() != fn->params.size())
      ErrAt(at, "Wrong number of parameters specified for call to \"" + fn->name + "\"");
    return args;
  }


  Expr* ParseCall(Func* fn, const Token& at) {
    std::vector<Expr*> args = ParseArgs(fn, at);
    const SType* rt = fn->ret ? fn->ret : TVoid();
    // Host routines keep only their arguments; script routines also record pins and the
    // static-link distance.
    if (fn->host) {
      auto* c = New<HostCallExpr>(at, rt);
      c->fn = fn;
      c->args = std::move(args);
      return c;
    }
    auto* c = New<UserCallExpr>(at, rt);
    c->fn = fn;
    for (size_t i = 0; i < args.size(); ++i)
      if (fn->params[i].byRef) CollectPins(args[i], c->pins);
    c->args = std::move(args);
    // hops counts levels from the caller to the callee's parent frame: a sibling at the same level
    // gives 1, a routine nested in the caller gives 0.
    c->hops = Level() - fn->level + 1;
    return c;
  }

  // The dynamic arrays a reference argument points into.
  static void CollectPins(Expr* e, std::vector<Expr*>& pins) {
    // Walks from the argument through fields, indexes and array views to its root, collecting each
    // dynamic array on the way; for a[i].b[j] with a and b dynamic, both a[i].b and a are pinned.
    while (e) {
      if (auto* o = dynamic_cast<OpenFromDyn*>(e)) {
        pins.push_back(o->base);
        e = o->base;
      } else if (auto* d = dynamic_cast<DynIndexExpr*>(e)) {
        pins.push_back(d->base);
        e = d->base;
      } else if (auto* f = dynamic_cast<FieldExpr*>(e)) e = f->base;
      else if (auto* i = dynamic_cast<IndexExpr*>(e)) e = i->base;
      else if (auto* o2 = dynamic_cast<OpenFromStatic*>(e)) e = o2->base;
      else break;
    }
  }

  // Library arguments are parsed without conversion; each caller checks and converts them. Without
  // parentheses the call has no arguments.
  std::vector<Expr*> ParseBuiltinArgs(const Token& at, size_t minN, size_t maxN) {
    std::vector<Expr*> a;
    if (IsSym("(")) {
      ++p;
      if (!IsSym(")")) {
        for (;;) {
          a.push_back(ParseExpr());
          if (IsSym(",")) {
            ++p;
            continue;
          }
          break;
        }
      }
      ExpectSym(")");
    }
    // The error uses the spelling from the source, so it names the routine as the script wrote it.
    if (a.size() < minN || a.size() > maxN) ErrAt(at, "Wrong number of parameters specified for call to \"" + at.orig + "\"");
    return a;
  }

  // Up to three arguments are stored in the node; a call whose stored arguments are all constant
  // is folded, so Sqrt(16.0) becomes a constant.
  Expr* Bi1(int id, const Token& at, const SType* rt, std::vector<Expr*> a) {
    auto* b = New<BuiltinExpr>(at, rt);
    b->id = id;
    bool allConst = true;
    for (size_t i = 0; i < a.size() && i < 3; ++i) {
      b->a[i] = a[i];
      allConst = allConst && a[i]->IsConst();
    }
    return allConst ? Fold(b) : b;
  }

  Expr* Need(Expr* e, const SType* t, const Token& at) { return Coerce(e, t, at); }

  Expr* ParseBuiltin(int id, const Token& at) {
    switch (id) {
      case spInc:
      case spDec:
      case spSetLength:
      case spDelete:
      case spInsert:
      case spExit:
      case spBreak:
      // These exist only as statements; reaching this point means one was used as a value.
      case spContinue: ErrAt(at, "Procedure \"" + at.orig + "\" has no result");
      case spFormat: {
        // Format needs its values as a bracketed list, Format(fmt, [a, b]), each a scalar or a
        // string.
        ExpectSym("(");
        Token ft = T();
        Expr* fmt = Need(ParseExpr(), TStr(), ft);
        ExpectSym(",");
        ExpectSym("[");
        auto* f = New<FormatExpr>(at, TStr());
        f->fmt = fmt;
        if (!IsSym("]")) {
          for (;;) {
            Token it = T();
            Expr* e = ParseExpr();
            if (!e->t->Scalar() && e->t->k != TK::Str) ErrAt(it, "Illegal type in Format argument");
            f->args.push_back(e);
            if (IsSym(",")) {
              ++p;
              continue;
            }
            break;
          }
        }
        ExpectSym("]");
        ExpectSym(")");
        return f;
      }
      case spLength:
      case spHigh:
      case spLow: {
        ExpectSym("(");
        Token it = T();
        const SType* typeArg = nullptr;
        Expr* e = nullptr;
        // For High and Low a lone type name in the parentheses is a type argument, as in
        // High(Byte); Length always parses an expression.
        if (T().kind == Tok::Ident && Lookup(T().text) && Lookup(T().text)->k == Sym::Type && id != spLength &&
            Peek().kind == Tok::Sym && Peek().text == ")") {
          typeArg = Lookup(T().text)->type;
          ++p;
        } else e = ParseExpr();
        ExpectSym(")");
        const SType* t = typeArg ? typeArg : e->t;
        if (t->k == TK::Array) {
          // Static arrays answer at compile time: for array[2..5], Low is 2, High is 5 and Length
          // the element count.
          int64_t v = id == spLength ? t->Count() : (id == spHigh ? t->hi : t->lo);
          return MakeConstTok(at, TInt(), v);
        }
        if (t->k == TK::Int && typeArg) {
          // Bound tables indexed by the integer sub kind of the type.
          static const int64_t lo[] = {INT64_MIN, 0, -128, 0, -32768, 0, -2147483648LL};
          static const int64_t hi[] = {INT64_MAX, 255, 127, 65535, 32767, 4294967295LL, 2147483647};
          return MakeConstTok(at, t->sub == I64 || t->sub == U32 ? TInt64() : TInt(), id == spHigh ? hi[t->sub] : lo[t->sub]);
        }
        // Char bounds cover one byte, 0 to 255.
        if (t->k == TK::Char && typeArg) return MakeConstTok(at, TChar(), id == spHigh ? 255 : 0);
        if (t->k == TK::OpenArray) {
          if (id == spLow) return MakeConstTok(at, TInt(), 0);
          auto* op = static_cast<OpenParamExpr*>(e);
          auto* n = New<OpenLenExpr>(at, TInt64());
          n->r = op->r;
          n->hops = op->hops;
          // High of an open array is its length minus one, since open arrays start at index 0.
          n->adjust = id == spHigh ? -1 : 0;
          return n;
        }
        if (t->k == TK::DynArray && e && e->IsLValue()) {
          // Dynamic arrays start at 0, so Low is a constant; High and Length are computed at run
          // time.
          if (id == spLow) return MakeConstTok(at, TInt(), 0);
          return Bi1(id == spHigh ? bHighA : bLengthA, at, TInt64(), {e});
        }
        // Length of a string is computed at run time, or folded when the string is constant.
        if (t->k == TK::Str && id == spLength) return Bi1(bLengthS, at, TInt64(), {e});
        // Strings start at index 1, so Low is 1 and High is the length.
        if (t->k == TK::Str && id == spLow) return MakeConstTok(at, TInt(), 1);
        if (t->k == TK::Str && id == spHigh) return Bi1(bLengthS, at, TInt64(), {e});
        ErrAt(it, "Illegal parameter for \"" + at.orig + "\"");
      }
      case spAbs:
      case spSqr: {
        auto a = ParseBuiltinArgs(at, 1, 1);
        if (a[0]->t->k == TK::Int)
          return Bi1(id == spAbs ? bAbsI : bSqrI, at, a[0]->t->sub == I64 || a[0]->t->sub == U32 ? TInt64() : TInt(), a);
        if (a[0]->t->k != TK::Real) Incompatible(at, a[0]->t, TReal());
        return Bi1(id == spAbs ? bAbsR : bSqrR, at, a[0]->t, a);
      }
      case spMin:
      case spMax: {
        auto a = ParseBuiltinArgs(at, 2, 2);
        if (a[0]->t->k == TK::Int && a[1]->t->k == TK::Int)
          return Bi1(id == spMin ? bMinI : bMaxI, at, IntOverloadResult(a[0]->t, a[1]->t), a);
        const SType* t = RealResult(a[0]->t, a[1]->t);
        a[0] = Need(a[0], TReal(), at);
        a[1] = Need(a[1], TReal(), at);
        return Bi1(id == spMin ? bMinR : bMaxR, at, t, a);
      }
      case spFloatToStr: {
        auto a = ParseBuiltinArgs(at, 1, 1);
        // The Single variant is chosen before the argument is widened to Double, after which the
        // width would no longer be visible.
        bool single = a[0]->t->k == TK::Real && a[0]->t->sub == RSingle;
        a[0] = Need(a[0], TReal(), at);
        return Bi1(single ? bFloatToStrS : bFloatToStr, at, TStr(), a);
      }
      case bIntToStr: {
        auto a = ParseBuiltinArgs(at, 1, 1);
        if (a[0]->t->k != TK::Int) Incompatible(at, a[0]->t, TInt64());
        return Bi1(id, at, TStr(), a);
      }
      case bStrToInt:
      case bStrToFloat:
      case bUpper:
      case bLower:
      case bTrim: {
        auto a = ParseBuiltinArgs(at, 1, 1);
        a[0] = Need(a[0], TStr(), at);
        // StrToInt returns Int64, StrToFloat Extended, and the string functions String.
        const SType* rt = id == bStrToInt ? TInt64() : (id == bStrToFloat ? BuiltinType("extended") : TStr());
        if (id == bStrToInt || id == bStrToFloat) {  // may raise: never folded
          auto* b = New<BuiltinExpr>(at, rt);
          b->id = id;
          b->a[0] = a[0];
          return b;
        }
        return Bi1(id, at, rt, a);
      }
      case bStrToIntDef: {
        auto a = ParseBuiltinArgs(at, 2, 2);
        a[0] = Need(a[0], TStr(), at);
        if (a[1]->t->k != TK::Int) Incompatible(at, a[1]->t, TInt64());
        return Bi1(id, at, TInt64(), a);
      }
      case bFormatFloat: {
        auto a = ParseBuiltinArgs(at, 2, 2);
        a[0] = Need(a[0], TStr(), at);
        a[1] = Need(a[1], TReal(), at);
        return Bi1(id, at, TStr(), a);
      }
      case bRound:
      case bTrunc: {
        auto a = ParseBuiltinArgs(at, 1, 1);
        a[0] = Need(a[0], TReal(), at);
        // Round and Trunc return Int64 and, like the conversions above, are never folded.
        auto* b = New<BuiltinExpr>(at, TInt64());
        b->id = id;
        b->a[0] = a[0];
        return b;
      }
      case bFrac:
      case bInt:
      case bSqrt:
      case bSin:
      case bCos:
      case bArcTan:
      case bLn:
      case bExp: {
        auto a = ParseBuiltinArgs(at, 1, 1);
        a[0] = Need(a[0], TReal(), at);
        return Bi1(id, at, BuiltinType("extended"), a);
      }
      case bPower: {
        auto a = ParseBuiltinArgs(at, 2, 2);
        a[0] = Need(a[0], TReal(), at);
        a[1] = Need(a[1], TReal(), at);
        return Bi1(id, at, BuiltinType("extended"), a);
      }
      case bCopy: {
        auto a = ParseBuiltinArgs(at, 2, 3);
        a[0] = Need(a[0], TStr(), at);
        if (a[1]->t->k != TK::Int) Incompatible(at, a[1]->t, TInt64());
        // Copy(s, i) without a count copies to the end by passing the largest Int64 as the count.
        if (a.size() == 2) a.push_back(MakeConstTok(at, TInt64(), INT64_MAX));
        if (a[2]->t->k != TK::Int) Incompatible(at, a[2]->t, TInt64());
        return Bi1(id, at, TStr(), a);
      }
      case bPos: {
        auto a = ParseBuiltinArgs(at, 2, 2);
        a[0] = Need(a[0], TStr(), at);
        a[1] = Need(a[1], TStr(), at);
        return Bi1(id, at, TInt64(), a);
      }
      case bOrd: {
        auto a = ParseBuiltinArgs(at, 1, 1);
        if (!a[0]->t->Ordinal()) Incompatible(at, a[0]->t, TInt());
        // Ord keeps an integer's own type and gives Integer for characters and Booleans.
        return Bi1(id, at, a[0]->t->k == TK::Int ? a[0]->t : TInt(), a);
      }
      case bChr: {
        auto a = ParseBuiltinArgs(at, 1, 1);
        if (a[0]->t->k != TK::Int) Incompatible(at, a[0]->t, TInt());
        return Bi1(id, at, TChar(), a);
      }
      case bOdd: {
        auto a = ParseBuiltinArgs(at, 1, 1);
        if (a[0]->t->k != TK::Int) Incompatible(at, a[0]->t, TInt());
        return Bi1(id, at, TBool(), a);
      }
      case bSucc:
      case bPred: {
        auto a = ParseBuiltinArgs(at, 1, 1);
        if (!a[0]->t->Ordinal()) Incompatible(at, a[0]->t, TInt());
        // Succ and Pred keep the operand's type.
        return Bi1(id, at, a[0]->t, a);
      }
      default: break;
    }
    ErrAt(at, "Unknown identifier \"" + at.orig + "\"");
  }

  // ------------------------------------------------------------ statements

  Stmt* MakeAssign(Expr* target, Expr* value, const Token& at) { return MakeAssign(target, value, at, at); }

  // Builds an assignment after checking the target and converting the value to its type; at is the
  // target's position, vt the value's position for conversion errors.
  Stmt* MakeAssign(Expr* target, Expr* value, const Token& at, const Token& vt) {
    // s[i] := c becomes a character store into the string, so the string itself must be
    // assignable.
    if (auto* si = dynamic_cast<StrIndexExpr*>(target)) {
      if (!si->base->IsLValue()) ErrAt(at, "Variable identifier expected");
      auto* s = New<StrCharAssignStmt>(at);
      s->target = si->base;
      s->index = si->index;
      s->v = Coerce(value, TChar(), vt);
      return s;
    }
    if (!target->IsLValue()) ErrAt(at, "Variable identifier expected");
    // Const parameters and exception variables are refused here with their own message.
    if (readOnlyTargets(target)) ErrAt(at, "Can't assign values to const variable");
    value = Coerce(value, target->t, vt);
    const SType* t = target->t;
    // Scalars held in a plain local, global or outer variable get dedicated store statements.
    if (t->Scalar()) {
      if (auto* v = dynamic_cast<VarExpr<0>*>(target)) return FastAssign<0>(v->c, 0, t, value, at);
      if (auto* v = dynamic_cast<VarExpr<1>*>(target)) return FastAssign<1>(v->c, 0, t, value, at);
      if (auto* v = dynamic_cast<VarExpr<2>*>(target)) return FastAssign<2>(v->c, v->hops, t, value, at);
    }
    if (t->k == TK::Str) {
      // s := s + x + y becomes an append of x and y to s instead of building a new string.
      if (auto* c = dynamic_cast<ConcatExpr*>(value); c && SameVar(c->parts[0], target)) {
        auto* s = New<AppendStmt>(at);
        s->target = target;
        s->parts.assign(c->parts.begin() + 1, c->parts.end());
        return s;
      }
    }
    auto* s = New<AssignStmt>(at);
    s->target = target;
    s->v = value;
    return s;
  }

  // Const parameters and exception variables cannot be assigned, nor their
  // fields and elements.
  bool readOnlyTargets(Expr* target) {
    // The root is found through field and static-index selectors; constExprs holds the exact nodes
    // made for reads of read-only names.
    Expr* e = target;
    for (;;) {
      if (auto* f = dynamic_cast<FieldExpr*>(e)) e = f->base;
      else if (auto* i = dynamic_cast<IndexExpr*>(e)) e = i->base;
      else break;
    }
    return std::find(constExprs.begin(), constExprs.end(), e) != constExprs.end();
  }
  std::vector<Expr*> constExprs;

  // Two nodes name the same string variable when both are current-frame accesses, or both global
  // accesses, to the same string slot.
  static bool SameVar(Expr* a, Expr* b) {
    if (auto* x = dynamic_cast<VarExpr<0>*>(a))
      if (auto* y = dynamic_cast<VarExpr<0>*>(b)) return x->s == y->s && x->t->k == TK::Str;
    if (auto* x = dynamic_cast<VarExpr<1>*>(a))
      if (auto* y = dynamic_cast<VarExpr<1>*>(b)) return x->s == y->s && x->t->k == TK::Str;
    return false;
  }

  // W is the VarExpr access form: 0 current frame, 1 global, 2 outer frame through hops. Reals get
  // a real store that knows whether the target is Single; integers, characters and Booleans share
  // the integer store.
  template <int W>
  Stmt* FastAssign(int c, int hops, const SType* t, Expr* value, const Token& at) {
    if (t->k == TK::Real) {
      auto* s = New<AssignRealVarStmt<W>>(at);
      s->c = c;
      s->hops = hops;
      s->single = t->sub == RSingle;
      s->v = value;
      return s;
    }
    auto* s = New<AssignIntVarStmt<W>>(at);
    s->c = c;
    s->hops = hops;
    // sub gives the store the target's integer kind: an integer's own, U8 for a character and I64
    // for a Boolean.
    s->sub = t->k == TK::Int ? t->sub : static_cast<uint8_t>(t->k == TK::Char ? U8 : I64);
    if (t->k == TK::Bool) {
      auto* n = New<BoolNormExpr>(at, TBool());
      n->a = value;
      s->v = n;
    } else s->v = value;
    return s;
  }

  Stmt* ParseCompound() {
    Token at = T();
    ExpectKw("begin");
    auto* b = New<BlockStmt>(at);
    ParseStmtList(b->list, {"end"});
    ExpectKw("end");
    return b;
  }

  // Parses statements separated by semicolons until one of the enders; a semicolon just before the
  // ender is allowed, and empty statements come back as null and are not added. End of input
  // before an ender is an error.
  void ParseStmtList(std::vector<Stmt*>& list, std::initializer_list<const char*> enders) {
    for (;;) {
      for (const char* e : enders)
        if (IsKw(e)) return;
      if (T().kind == Tok::End) Err("Syntax error, \"end\" expected but end of file found");
      Stmt* s = ParseStatement();
      if (s) list.push_back(s);
      if (IsSym(";")) {
        ++p;
        continue;
      }
      bool atEnd = false;
      for (const char* e : enders)
        if (IsKw(e)) atEnd = true;
      if (!atEnd) Err("Syntax error, \";\" expected but " + Describe(T()) + " found");
    }
  }

  Stmt* ParseStatement() {
    NestGuard nest(*this, "Statement");
    Token at = T();
    // An empty statement leaves the semicolon for ParseStmtList to consume.
    if (IsSym(";")) return nullptr;
    if (at.kind == Tok::Keyword) {
      if (IsKw("begin")) return ParseCompound();
      if (IsKw("if")) return ParseIf();
      if (IsKw("while")) return ParseWhile();
      if (IsKw("repeat")) return ParseRepeat();
      if (IsKw("for")) return ParseFor();
      if (IsKw("case")) return ParseCase();
      if (IsKw("try")) return ParseTry();
      if (IsKw("raise")) return ParseRaise();
      // These keywords end a statement list; an empty statement stands in front of them.
      if (IsKw("end") || IsKw("until") || IsKw("except") || IsKw("finally") || IsKw("else")) return nullptr;
      if (IsKw("with") || IsKw("goto") || IsKw("asm") || IsKw("inherited")) Err("\"" + at.text + "\" is not supported");
      Err("Syntax error, statement expected but " + Describe(at) + " found");
    }
    if (at.kind != Tok::Ident) Err("Syntax error, statement expected but " + Describe(at) + " found");
    Sym* s = Lookup(at.text);
    if (!s) Err("Unknown identifier \"" + at.orig + "\"");
    // Library procedures such as Inc and Exit become statements here; a library function used as a
    // statement returns null here and then fails with ":=" expected.
    if (s->k == Sym::Builtin) {
      if (Stmt* st = ParseBuiltinStmt(s->id, at)) return st;
    }
    Expr* target;
    // Name := value inside a function assigns its result; elsewhere the name parses as a call.
    if (s->k == Sym::Fn && Peek().kind == Tok::Sym && Peek().text == ":=" && EnclosingFunc(at.text)) {
      ++p;
      target = ResultVar(EnclosingFunc(at.text), at);
    } else {
      target = ParseIdentExpr();
    }
    if (IsSym(":=")) {
      ++p;
      Token vt = T();
      Expr* v = ParseExpr();
      return MakeAssign(target, v, at, vt);
    }
    // Only calls of script or host routines may stand alone; their result is discarded.
    if (dynamic_cast<UserCallExpr*>(target) || dynamic_cast<HostCallExpr*>(target)) {
      auto* e = New<ExprStmt>(at);
      e->e = target;
      return e;
    }
    Err("Syntax error, \":=\" expected but " + Describe(T()) + " found");
  }

  Expr* ParseVarTarget() {
    Token at = T();
    Expr* e = ParseExpr();
    if (!e->IsLValue() || readOnlyTargets(e)) ErrAt(at, "Variable identifier expected");
    return e;
  }

  Stmt* ParseBuiltinStmt(int id, const Token& at) {
    switch (id) {
      case spInc:
      case spDec: {
        ++p;
        ExpectSym("(");
        Token vt = T();
        Expr* v = ParseVarTarget();
        // Booleans are ordinal but are excluded from Inc and Dec.
        if (!v->t->Ordinal() || v->t->k == TK::Bool) ErrAt(vt, "Ordinal variable expected");
        auto* s = New<IncStmt>(at);
        s->target = v;
        s->dec = id == spDec;
        if (IsSym(",")) {
          ++p;
          Token dt = T();
          // The optional step may be any integer expression.
          s->delta = ParseExpr();
          if (s->delta->t->k != TK::Int) Incompatible(dt, s->delta->t, TInt64());
        }
        ExpectSym(")");
        return s;
      }
      case spSetLength: {
        ++p;
        ExpectSym("(");
        Token vt = T();
        Expr* v = ParseVarTarget();
        // SetLength works on strings and on dynamic arrays with an element type, not on nil.
        if (v->t->k != TK::Str && !(v->t->k == TK::DynArray && v->t->elem)) ErrAt(vt, "Illegal parameter for \"SetLength\"");
        ExpectSym(",");
        Token nt = T();
        Expr* n = ParseExpr();
        if (n->t->k != TK::Int) Incompatible(nt, n->t, TInt64());
        ExpectSym(")");
        auto* s = New<SetLengthStmt>(at);
        s->target = v;
        s->len = n;
        return s;
      }
      case spDelete: {
        ++p;
        ExpectSym("(");
        Token vt = T();
        Expr* v = ParseVarTarget();
        if (v->t->k != TK::Str) Incompatible(vt, v->t, TStr());
        ExpectSym(",");
        Token it = T();
        Expr* i = ParseExpr();
        ExpectSym(",");
        Expr* n = ParseExpr();
        ExpectSym(")");
        // Index and count are checked together after the closing parenthesis, so the error points
        // at the index.
        if (i->t->k != TK::Int || n->t->k != TK::Int) ErrAt(it, "Integer expression expected");
        auto* s = New<DeleteStmt>(at);
        s->target = v;
        s->index = i;
        s->count = n;
        return s;
      }
      case spInsert: {
        ++p;
        ExpectSym("(");
        Token st = T();
        Expr* src = Coerce(ParseExpr(), TStr(), st);
        ExpectSym(",");
        Token vt = T();
        Expr* v = ParseVarTarget();
        if (v->t->k != TK::Str) Incompatible(vt, v->t, TStr());
        ExpectSym(",");
        Token it = T();
        Expr* i = ParseExpr();
        if (i->t->k != TK::Int) Incompatible(it, i->t, TInt64());
        ExpectSym(")");
        auto* s = New<InsertStmt>(at);
        s->source = src;
        s->target = v;
        s->index = i;
        return s;
      }
      case spExit: {
        ++p;
        auto* f = New<FlowStmt>(at);
        f->f = Flow::Exit;
        if (IsSym("(")) {
          ++p;
          if (!IsSym(")")) {
            // Exit(value) is allowed only in a function above level 0 and becomes an assignment to
            // the result followed by the exit.
            Func* fn = cur->level > 0 && cur->ret ? cur : nullptr;
            if (!fn) Err("Exit with a value outside a function");
            Token vt = T();
            Expr* v = ParseExpr();
            ExpectSym(")");
            auto* b = New<BlockStmt>(at);
            b->list.push_back(MakeAssign(ResultVar(fn, at), v, vt));
            b->list.push_back(f);
            return b;
          }
          ExpectSym(")");
        }
        return f;
      }
      case spBreak:
      case spContinue: {
        ++p;
        // loopDepth is reset for each routine body, so break inside a routine called from a loop
        // is still refused.
        if (loopDepth == 0) ErrAt(at, std::string(id == spBreak ? "Break" : "Continue") + " not allowed outside a loop");
        auto* f = New<FlowStmt>(at);
        f->f = id == spBreak ? Flow::Break : Flow::Continue;
        return f;
      }
      default: return nullptr;
    }
  }

  Expr* Condition() {
    Token at = T();
    Expr* c = ParseExpr();
    // Conditions must be Boolean; integers are not accepted.
    if (c->t->k != TK::Bool) Incompatible(at, c->t, TBool());
    return c;
  }

  // An empty statement after then, else or do becomes an EmptyStmt, so the node always has a body.
  Stmt* OrEmpty(Stmt* s, const Token& at) { return s ? s : New<EmptyStmt>(at); }

  Stmt* ParseIf() {
    Token at = T();
    ++p;
    auto* s = New<IfStmt>(at);
    s->cond = Condition();
    ExpectKw("then");
    s->then = OrEmpty(ParseStatement(), at);
    if (IsKw("else")) {
      ++p;
      s->els = OrEmpty(ParseStatement(), at);
    }
    return s;
  }

  Stmt* ParseWhile() {
    Token at = T();
    ++p;
    auto* s = New<WhileStmt>(at);
    s->cond = Condition();
    ExpectKw("do");
    ++loopDepth;
    s->body = OrEmpty(ParseStatement(), at);
    --loopDepth;
    return s;
  }

  Stmt* ParseRepeat() {
    Token at = T();
    ++p;
    auto* s = New<RepeatStmt>(at);
    auto* b = New<BlockStmt>(at);
    ++loopDepth;
    // The body of repeat is a statement list up to until and needs no begin and end.
    ParseStmtList(b->list, {"until"});
    --loopDepth;
    ExpectKw("until");
    s->body = b;
    s->cond = Condition();
    return s;
  }

  Stmt* ParseFor() {
    Token at = T();
    ++p;
    Token vt = T();
    std::string name = ExpectIdent();
    Sym* sym = Lookup(name);
    // The counter must be a plain variable name, not a reference parameter, const parameter or
    // exception variable.
    if (!sym || sym->k != Sym::Var || sym->byRef || sym->readOnly) ErrAt(vt, "Illegal counter variable");
    if (!sym->type->Ordinal()) ErrAt(vt, "Ordinal expression expected");
    auto* s = New<ForStmt>(at);
    s->var = VarNode(*sym, vt);
    ExpectSym(":=");
    Token ft = T();
    s->from = ParseExpr();
    if (IsKw("downto")) s->down = true;
    else if (!IsKw("to")) Err("Syntax error, \"to\" expected but " + Describe(T()) + " found");
    ++p;
    Token tt = T();
    s->to = ParseExpr();
    // Bounds must have the counter's kind, so an Integer counter accepts any integer width but not
    // a Char.
    if (!SameOrdinal(s->from->t, sym->type)) Incompatible(ft, s->from->t, sym->type);
    if (!SameOrdinal(s->to->t, sym->type)) Incompatible(tt, s->to->t, sym->type);
    ExpectKw("do");
    ++loopDepth;
    s->body = OrEmpty(ParseStatement(), at);
    --loopDepth;
    return s;
  }

  bool SameOrdinal(const SType* a, const SType* b) const { return a->Ordinal() && a->k == b->k; }

  Stmt* ParseCase() {
    Token at = T();
    ++p;
    auto* s = New<CaseStmt>(at);
    Token st = T();
    s->sel = ParseExpr();
    if (!s->sel->t->Ordinal()) ErrAt(st, "Ordinal expression expected");
    ExpectKw("of");
    while (!IsKw("else") && !IsKw("end")) {
      std::vector<std::pair<int64_t, int64_t>> labels;
      for (;;) {
        Token lt = T();
        Expr* lo = ParseExpr();
        // Labels must fold to constants of the selector's kind.
        if (!lo->IsConst() || lo->t->k != s->sel->t->k) ErrAt(lt, "Constant expression of the selector's type expected");
        int64_t l = static_cast<ConstExpr*>(lo)->i, h = l;
        if (IsSym("..")) {
          ++p;
          Expr* hi = ParseExpr();
          if (!hi->IsConst() || hi->t->k != s->sel->t->k) ErrAt(lt, "Constant expression of the selector's type expected");
          h = static_cast<ConstExpr*>(hi)->i;
        }
        for (const auto& a : s->arms)
          if (!(h < a.lo || l > a.hi)) ErrAt(lt, "Duplicate case label");
        labels.push_back({l, h});
        if (IsSym(",")) {
          ++p;
          continue;
        }
        break;
      }
      ExpectSym(":");
      Stmt* body = OrEmpty(ParseStatement(), at);
      // An arm with several labels shares one body node among its entries.
      for (auto& l : labels) s->arms.push_back(CaseStmt::Arm{l.first, l.second, body});
      if (IsSym(";")) ++p;
      else if (!IsKw("else") && !IsKw("end")) Err("Syntax error, \";\" expected but " + Describe(T()) + " found");
    }
    // else in a case takes a statement list up to end.
    if (IsKw("else")) {
      ++p;
      auto* b = New<BlockStmt>(at);
      ParseStmtList(b->list, {"end"});
      s->els = b;
    }
    ExpectKw("end");
    return s;
  }

  // Handles try ... finally ... end, and try ... except with on handlers, an optional else, or a
  // bare handler block; class -1 marks the catch-all handler.
  Stmt* ParseTry() {
    Token at = T();
    ++p;
    auto* body = New<BlockStmt>(at);
    ParseStmtList(body->list, {"except", "finally"});
    if (IsKw("finally")) {
      ++p;
      auto* f = New<BlockStmt>(at);
      ParseStmtList(f->list, {"end"});
      ExpectKw("end");
      auto* s = New<TryFinallyStmt>(at);
      s->body = body;
      s->fin = f;
      return s;
    }
    ExpectKw("except");
    auto* s = New<TryExceptStmt>(at);
    s->body = body;
    // on is not a keyword and is recognised as an identifier here.
    if (IsIdent("on")) {
      while (IsIdent("on")) {
        Token ot = T();
        ++p;
        Token nt = T();
        std::string first = ExpectIdent();
        std::string varName, clsName = first;
        Token clsTok = nt;
        if (IsSym(":")) {
          ++p;
          varName = first;
          clsTok = T();
          clsName = ExpectIdent();
        }
        Sym* cs = Lookup(clsName);
        if (!cs || cs->k != Sym::ExcCls) ErrAt(clsTok, "Exception class expected");
        ExpectKw("do");
        TryExceptStmt::Handler h{cs->id, nullptr, nullptr};
        if (!varName.empty()) {
          // on E: EClass do gives E its own scope and a read-only exception slot in the current
          // frame, visible only in the handler's statement.
          scopes.emplace_back();
          Slots sl = Alloc(TExc());
          Sym v;
          v.k = Sym::Var;
          v.type = TExc();
          v.level = Level();
          v.c = sl.c;
          v.s = sl.s;
          v.a = sl.a;
          v.readOnly = true;
          scopes.back()[varName] = v;
          h.var = VarNode(v, nt);
          h.body = OrEmpty(ParseStatement(), ot);
          scopes.pop_back();
        } else h.body = OrEmpty(ParseStatement(), ot);
        s->handlers.push_back(h);
        if (IsSym(";")) ++p;
        else if (!IsKw("else") && !IsKw("end")) Err("Syntax error, \";\" expected but " + Describe(T()) + " found");
      }
      if (IsKw("else")) {
        ++p;
        auto* b = New<BlockStmt>(at);
        ParseStmtList(b->list, {"end"});
        // The else of an on list becomes a last catch-all handler.
        s->handlers.push_back(TryExceptStmt::Handler{-1, nullptr, b});
      }
    } else {
      auto* b = New<BlockStmt>(at);
      ParseStmtList(b->list, {"end"});
      s->handlers.push_back(TryExceptStmt::Handler{-1, nullptr, b});
    }
    ExpectKw("end");
    return s;
  }

  Stmt* ParseRaise() {
    Token at = T();
    ++p;
    auto* s = New<RaiseStmt>(at);
    // A raise followed by nothing leaves cls, msg and excVar unset.
    if (IsSym(";") || IsKw("end") || IsKw("else") || IsKw("until") || IsKw("except") || IsKw("finally")) return s;
    Token ct = T();
    Sym* cs = T().kind == Tok::Ident ? Lookup(T().text) : nullptr;
    if (cs && cs->k == Sym::ExcCls) {
      ++p;
      ExpectSym(".");
      Token mt = T();
      std::string m = ExpectIdent();
      s->cls = cs->id;
      // Create takes a message converted to String; CreateFmt takes Format's arguments.
      if (m == "create") {
        ExpectSym("(");
        Token vt = T();
        s->msg = Coerce(ParseExpr(), TStr(), vt);
        ExpectSym(")");
      } else if (m == "createfmt") {
        ExpectSym("(");
        --p;  // reuse Format's argument parsing: Format(fmt, [args])
        s->msg = ParseBuiltin(spFormat, mt);
      } else ErrAt(mt, "Unknown constructor \"" + mt.orig + "\"");
      return s;
    }
    // Otherwise the operand must be an assignable exception value, such as the variable of an on
    // handler.
    Expr* e = ParseExpr();
    if (e->t->k != TK::Exc || !e->IsLValue()) ErrAt(ct, "Exception object expected");
    s->excVar = e;
    return s;
  }

  // ------------------------------------------------------------ declarations

  void ParseDecls(std::vector<Stmt*>& init) {
    // Reads declaration sections in any order and number until a token that starts none;
    // initialisers of typed constants and initialised variables are added to init in source order.
    for (;;) {
      if (IsKw("const")) {
        ++p;
        while (T().kind == Tok::Ident) ParseConstDecl(init);
      } else if (IsKw("type")) {
        ++p;
        while (T().kind == Tok::Ident) {
          Token nt = T();
          std::string name = ExpectIdent();
          ExpectSym("=");
          const SType* t = ParseType();
          // An unnamed type declared by name takes that name for messages; a built-in type already
          // has one, so TMyInt = Integer keeps the name Integer.
          if (t->name.empty()) const_cast<SType*>(t)->name = nt.orig;
          Sym s;
          s.k = Sym::Type;
          s.type = t;
          Declare(nt, name, s);
          ExpectSym(";");
        }
      } else if (IsKw("var")) {
        ++p;
        while (T().kind == Tok::Ident) ParseVarDecl(init);
      } else if (IsKw("procedure") || IsKw("function")) {
        ParseRoutine();
      } else if (IsKw("label") || IsKw("uses") || IsKw("unit")) {
        Err("\"" + T().text + "\" is not supported here");
      } else return;
    }
  }

  void ParseConstDecl(std::vector<Stmt*>& init) {
    Token nt = T();
    std::string name = ExpectIdent();
    if (IsSym(":")) {  // typed constant: an initialised variable
      ++p;
      const SType* t = ParseType();
      ExpectSym("=");
      Expr* v = DeclareVar(nt, name, t);
      ParseInitValue(v, t, init);
      ExpectSym(";");
      return;
    }
    ExpectSym("=");
    Token vt = T();
    Expr* e = ParseExpr();
    // An untyped constant must fold completely, so N = 2 * 5 stores the constant 10.
    if (!e->IsConst()) ErrAt(vt, "Constant expression expected");
    Sym s;
    s.k = Sym::Const;
    s.cval = static_cast<ConstExpr*>(e);
    s.type = e->t;
    Declare(nt, name, s);
    ExpectSym(";");
  }

  // Turns an initialiser into assignments to target: an array lists every element in parentheses,
  // such as (1, 2, 3) for array[1..3]; a record names fields, as in (x: 1; y: 2); anything else
  // must be a constant expression.
  void ParseInitValue(Expr* target, const SType* t, std::vector<Stmt*>& init) {
    Token at = T();
    if (t->k == TK::Array && IsSym("(")) {
      ++p;
      // Every element from lo to hi needs a value; fewer or more is a syntax error.
      for (int64_t k = t->lo; k <= t->hi; ++k) {
        auto* ie = New<IndexExpr>(at, t->elem);
        ie->base = target;
        ie->index = MakeConstTok(at, TInt64(), k);
        ie->lo = t->lo;
        ie->count = t->Count();
        ParseInitValue(ie, t->elem, init);
        if (k < t->hi) ExpectSym(",");
      }
      ExpectSym(")");
      return;
    }
    if (t->k == TK::Record && IsSym("(")) {
      ++p;
      while (!IsSym(")")) {
        Token ft = T();
        std::string f = ExpectIdent();
        ExpectSym(":");
        const SField* fld = nullptr;
        for (const SField& x : t->fields)
          if (x.name == f) fld = &x;
        if (!fld) ErrAt(ft, "Unknown record field identifier \"" + ft.orig + "\"");
        auto* fe = New<FieldExpr>(ft, fld->type);
        fe->base = target;
        fe->c = fld->c;
        fe->s = fld->s;
        fe->a = fld->a;
        ParseInitValue(fe, fld->type, init);
        if (IsSym(";")) ++p;
      }
      ExpectSym(")");
      return;
    }
    Expr* v = ParseExpr();
    // Each leaf value must be constant, so initialisers cannot call routines or read variables.
    if (!v->IsConst()) ErrAt(at, "Constant expression expected");
    init.push_back(MakeAssign(target, v, at));
  }

  Expr* DeclareVar(const Token& nt, const std::string& name, const SType* t) {
    Slots sl = Alloc(t);
    Sym s;
    s.k = Sym::Var;
    s.type = t;
    s.level = Level();
    s.c = sl.c;
    s.s = sl.s;
    s.a = sl.a;
    Declare(nt, name, s);
    // Global names are kept in declaration order for GetDebugOutput.
    if (Level() == 0) prog.globalNames.push_back(nt.orig);
    return VarNode(s, nt);
  }

  void ParseVarDecl(std::vector<Stmt*>& init) {
    std::vector<Token> names;
    for (;;) {
      names.push_back(T());
      ExpectIdent();
      if (IsSym(",")) {
        ++p;
        continue;
      }
      break;
    }
    ExpectSym(":");
    const SType* t = ParseType();
    std::vector<Expr*> vars;
    // Each name of the list gets its own slots of the shared type.
    for (const Token& n : names) vars.push_back(DeclareVar(n, n.text, t));
    if (IsSym("=")) {
      // An initialiser is allowed only for a single name, as in var a: Integer = 5;.
      if (names.size() != 1) Err("Only one variable can be initialized");
      ++p;
      ParseInitValue(vars[0], t, init);
    }
    ExpectSym(";");
  }

  // out is read as var; open arrays and var parameters are passed by reference, value and const
  // parameters by copy into the callee's frame.
  std::vector<Param> ParseParams() {
    std::vector<Param> ps;
    if (!IsSym("(")) return ps;
    ++p;
    if (IsSym(")")) {
      ++p;
      return ps;
    }
    for (;;) {
      Param::Mode mode = Param::Value;
      if (IsKw("var")) {
        mode = Param::Var;
        ++p;
      } else if (IsKw("const")) {
        mode = Param::Const;
        ++p;
      } else if (IsIdent("out")) {
        mode = Param::Var;
        ++p;
      }
      std::vector<Token> names;
      for (;;) {
        names.push_back(T());
        ExpectIdent();
        if (IsSym(",")) {
          ++p;
          continue;
        }
        break;
      }
      ExpectSym(":");
      bool open = false;
      const SType* t;
      // array of T right after the colon is an open array; every other array syntax goes to
      // ParseType.
      if (IsKw("array") && Peek().kind == Tok::Keyword && Peek().text == "of") {
        p += 2;
        const SType* elem = ParseType();
        SType* ot = NewType();
        ot->k = TK::OpenArray;
        ot->elem = elem;
        t = ot;
        open = true;
      } else t = ParseType();
      for (const Token& n : names) {
        Param pr;
        pr.name = n.text;
        pr.type = t;
        pr.mode = mode;
        pr.open = open;
        pr.byRef = open || mode == Param::Var;
        ps.push_back(pr);
      }
      if (IsSym(";")) {
        ++p;
        continue;
      }
      break;
    }
    ExpectSym(")");
    return ps;
  }

  // Declares a procedure or function in the current scope, or completes an earlier forward
  // declaration of it, then compiles its body in a new scope with cur pointing at its frame.
  // Parameters take the frame's first slots, then the result, then the locals.
  void ParseRoutine() {
    NestGuard nest(*this, "Routine");
    bool isFunc = IsKw("function");
    ++p;
    Token nt = T();
    std::string name = ExpectIdent();
    std::vector<Param> params = ParseParams();
    const SType* ret = nullptr;
    if (isFunc) {
      ExpectSym(":");
      ret = ParseType();
      // Functions may return scalars, strings and dynamic arrays only.
      if (!ret->Scalar() && ret->k != TK::Str && ret->k != TK::DynArray) ErrAt(nt, "Result type not supported");
    }
    ExpectSym(";");
    Func* fn = nullptr;
    auto it = scopes.back().find(name);
    if (it != scopes.back().end()) {
      // An existing name is accepted only as the body of a not yet defined forward declaration of
      // a script routine.
      if (it->second.k != Sym::Fn || it->second.fn->defined || it->second.fn->host)
        ErrAt(nt, "Duplicate identifier \"" + nt.orig + "\"");
      fn = it->second.fn;
      // Only the parameter count and the result type are compared; the forward declaration's
      // parameters, names included, are the ones kept.
      if (fn->params.size() != params.size() || fn->ret != ret) ErrAt(nt, "Declaration of \"" + nt.orig + "\" differs from its forward declaration");
    } else {
      auto f = std::make_unique<Func>();
      fn = f.get();
      fn->name = nt.orig;
      fn->index = static_cast<int>(prog.funcs.size());
      // A routine is one level deeper than the routine it is declared in; the main program is
      // level 0.
      fn->level = Level() + 1;
      fn->params = params;
      fn->ret = ret;
      fn->row = nt.row;
      fn->col = nt.col;
      prog.funcs.push_back(std::move(f));
      Sym s;
      s.k = Sym::Fn;
      s.fn = fn;
      Declare(nt, name, s);
    }
    if (IsKw("forward")) {
      ++p;
      ExpectSym(";");
      return;
    }
    fn->defined = true;
    Func* saved = cur;
    cur = fn;
    funcChain.push_back(fn);
    scopes.emplace_back();
    for (Param& pr : fn->params) {
      Sym s;
      s.k = Sym::Var;
      s.type = pr.type;
      s.level = fn->level;
      s.readOnly = pr.mode == Param::Const;
      if (pr.byRef) {
        // Reference parameters take reference slots 0, 1 and so on in declaration order; value
        // parameters take ordinary slots.
        pr.r = fn->nR++;
        s.byRef = true;
        s.open = pr.open;
        s.r = pr.r;
      } else {
        Slots sl = Alloc(pr.type);
        pr.c = sl.c;
        pr.s = sl.s;
        pr.a = sl.a;
        s.c = sl.c;
        s.s = sl.s;
        s.a = sl.a;
      }
      Token pt = nt;
      Declare(pt, pr.name, s);
    }
    if (ret) {
      Slots sl = Alloc(ret);
      fn->resC = sl.c;
      fn->resS = sl.s;
      fn->resA = sl.a;
      Sym s;
      s.k = Sym::Var;
      s.type = ret;
      s.level = fn->level;
      s.c = sl.c;
      s.s = sl.s;
      s.a = sl.a;
      scopes.back()["result"] = s;
    }
    std::vector<Stmt*> init;
    int savedLoop = loopDepth;
    // loopDepth is cleared for the body so break and continue cannot leave the routine.
    loopDepth = 0;
    ParseDecls(init);
    Stmt* body = ParseCompound();
    loopDepth = savedLoop;
    ExpectSym(";");
    // Initialisers of local typed constants and variables run before the body each time the body
    // runs.
    if (!init.empty()) {
      auto* b = New<BlockStmt>(nt);
      b->list = init;
      b->list.push_back(body);
      body = b;
    }
    fn->body = body;
    scopes.pop_back();
    funcChain.pop_back();
    cur = saved;
  }

  // Parses a whole program: an optional program header and uses clause, global declarations, the
  // main begin ... end with an optional final dot, and then end of input. Every forward
  // declaration must have been completed.
  void CompileAll() {
    if (IsKw("program")) {
      ++p;
      ExpectIdent();
      ExpectSym(";");
    }
    if (IsKw("uses")) {  // the run-time library is always there
      ++p;
      for (;;) {
        ExpectIdent();
        if (IsSym(",")) {
          ++p;
          continue;
        }
        break;
      }
      ExpectSym(";");
    }
    std::vector<Stmt*> init;
    ParseDecls(init);
    Token at = T();
    Stmt* body = ParseCompound();
    // The final dot may be left out.
    if (IsSym(".")) ++p;
    if (T().kind != Tok::End) Err("Syntax error, end of file expected but " + Describe(T()) + " found");
    // Index 0 is the main program, which has no forward declaration.
    for (auto& f : prog.funcs)
      if (f->index > 0 && !f->host && !f->defined)
        throw CompileError{"Forward declaration not solved \"" + f->name + "\"", f->row, f->col};
    // Global initialisers run before the main block.
    auto* b = New<BlockStmt>(at);
    b->list = init;
    b->list.push_back(body);
    prog.funcs[0]->body = b;
  }

  // ------------------------------------------------------------ host items

  bool AddHostFunc(const std::string& decl, TPSHostProc proc) {
    // Parses a host declaration with the same parser, such as function Twice(x: Integer):
    // Integer;, and adds it to scope 1 at level 1. Parameters must be scalars or strings, or open
    // arrays of real or integer elements, and a result a scalar or string. A parse error,
    // duplicate name or unsupported type gives false instead of a message.
    try {
      // toks and p are replaced, so this must not run while CompileText is parsing.
      toks = Tokenize(decl);
      p = 0;
      bool isFunc = IsKw("function");
      if (!isFunc && !IsKw("procedure")) return false;
      ++p;
      Token nt = T();
      std::string name = ExpectIdent();
      std::vector<Param> params = ParseParams();
      const SType* ret = nullptr;
      if (isFunc) {
        ExpectSym(":");
        ret = ParseType();
        if (!ret->Scalar() && ret->k != TK::Str) return false;
      }
      // The trailing semicolon is optional, but nothing may follow it.
      if (IsSym(";")) ++p;
      if (T().kind != Tok::End) return false;
      for (const Param& pr : params) {
        if (pr.open) {
          if (!pr.type->elem->Scalar() || pr.type->elem->k != TK::Real) {
            if (pr.type->elem->k != TK::Int) return false;
          }
        } else if (!pr.type->Scalar() && pr.type->k != TK::Str) return false;
      }
      // Only scope 1 is checked, so a host routine can hide a library routine of the same name.
      if (scopes[1].count(name)) return false;
      auto f = std::make_unique<Func>();
      Func* fn = f.get();
      fn->name = nt.orig;
      fn->index = static_cast<int>(prog.funcs.size());
      fn->level = 1;
      fn->params = params;
      fn->ret = ret;
      fn->host = true;
      fn->defined = true;
      fn->proc = std::move(proc);
      prog.funcs.push_back(std::move(f));
      Sym s;
      s.k = Sym::Fn;
      s.fn = fn;
      scopes[1][name] = s;
      return true;
    } catch (const CompileError&) {
      return false;
    } catch (const LexError&) {
      return false;
    }
  }

  // Registers a host variable as a global and returns its index in prog.ext. The name must be a
  // non-empty identifier not yet in scope 1, and the type a built-in scalar or string, or one of
  // the names in unbindable, which map to a related built-in type and cannot be bound.
  int AddExtVar(const std::string& name, const std::string& typeName) {
    // Lookup uses the lowered name; the host's own spelling is kept for ext and globalNames.
    std::string n = Lower(name), tn = Lower(typeName);
    if (n.empty() || scopes[1].count(n)) return -1;
    for (char c : n)
      if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_')) return -1;
    if (std::isdigit(static_cast<unsigned char>(n[0]))) return -1;
    const SType* t = BuiltinType(tn);
    int code = 0;
    bool bindable = true;
    // Type names the language knows but whose values a host slot cannot
    // hold here: the variable exists for the program, binding is refused.
    static const std::unordered_map<std::string, std::pair<const char*, int>> unbindable = {
        {"widestring", {"string", 19}}, {"widechar", {"char", 20}}, {"pchar", {"string", 21}},
        {"pointer", {"void", 22}},      {"variant", {"void", 23}}};
    // An unbindable name is used only when BuiltinType does not know it.
    if (auto u = unbindable.find(tn); !t && u != unbindable.end()) {
      t = BuiltinType(u->second.first);
      code = u->second.second;
      bindable = false;
    } else {
      if (!t || !(t->Scalar() || t->k == TK::Str)) return -1;
      static const std::unordered_map<std::string, int> codes = {
          {"byte", 1}, {"shortint", 2}, {"word", 3}, {"smallint", 4}, {"cardinal", 5}, {"integer", 6},
          {"int64", 17}, {"single", 7}, {"double", 8}, {"extended", 9}, {"string", 10}, {"char", 18},
          {"boolean", 129}, {"longbool", 129}};
      auto it = codes.find(Lower(t->name));
      // The code follows the resolved type's own name, so an alias shares the code of its type; a
      // known type without an entry gets 0.
      code = it == codes.end() ? 0 : it->second;
    }
    ExtVar e;
    e.name = name;
    e.type = t;
    e.code = code;
    e.bindable = bindable;
    // Slots come from the main frame, because cur is the main routine while host items are added.
    Slots sl = Alloc(t);
    // A string variable is reached through its string slot, any other through its cell.
    if (t->k == TK::Str) e.str = sl.s;
    else e.cell = sl.c;
    Sym s;
    s.k = Sym::Var;
    s.type = t;
    s.level = 0;
    s.c = sl.c;
    s.s = sl.s;
    s.a = sl.a;
    scopes[1][n] = s;
    prog.ext.push_back(e);
    prog.globalNames.push_back(name);
    return static_cast<int>(prog.ext.size()) - 1;
  }
};

Compiler::Compiler(Program& program) : impl(std::make_unique<CompilerImpl>(program)) {}
Compiler::~Compiler() = default;

bool Compiler::AddHostFunc(const std::string& declaration, TPSHostProc proc) {
  return impl->AddHostFunc(declaration, std::move(proc));
}

int Compiler::AddExtVar(const std::string& name, const std::string& typeName) {
  return impl->AddExtVar(name, typeName);
}

// Tokenises and compiles text into the program after host registration. Only the first lexical or
// syntax error, or an allocation failure, is reported as a message; on success prog.compiled is
// set.
bool Compiler::CompileText(const std::string& text, std::vector<TPSCompilerMessage>& messages) {
  try {
    impl->toks = Tokenize(text);
    impl->p = 0;
    impl->CompileAll();
    impl->prog.compiled = true;
    return true;
  } catch (const LexError& e) {
    messages.push_back(TPSCompilerMessage{true, e.row, e.col, e.msg});
  } catch (const CompileError& e) {
    messages.push_back(TPSCompilerMessage{true, e.row, e.col, e.msg});
  } catch (const std::bad_alloc&) {
    messages.push_back(TPSCompilerMessage{true, 0, 0, "Out of memory"});
  }
  return false;
}

}  // namespace script
