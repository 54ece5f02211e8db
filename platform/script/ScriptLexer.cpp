/*
 * Splits script source into tokens in one pass, keeping the row and 1-based column of each token's
 * first character. Whitespace and three comment forms are skipped. Brace or parenthesis-star
 * comments that start with '$' are directives: they keep a set of defined symbols and a stack of
 * conditional sections, and tokens are emitted only while the current section is on. Identifiers
 * are folded to lower case and checked against the keyword set, while numbers, string literals and
 * symbols carry their values. Errors throw LexError with a position, and a successful result ends
 * with an End token.
 */
#include "platform/script/ScriptLexer.h"

#include <cctype>
#include <charconv>
#include <set>

namespace script {

namespace {
const std::set<std::string>& Keywords() {
  // Built once on first use; lookups use lower-cased text, so keywords are case-insensitive.
  static const std::set<std::string> k = {
      "and", "array", "asm", "begin", "case", "class", "const", "div", "do", "downto", "else", "end",
      "except", "file", "finally", "for", "forward", "function", "goto", "if", "in", "inherited", "label",
      "mod", "nil", "not", "object", "of", "or", "packed", "procedure", "program", "raise", "record",
      "repeat", "set", "shl", "shr", "then", "to", "try", "type", "unit", "until", "uses", "var", "while",
      "with", "xor"};
  return k;
}

std::string Lower(std::string s) {
  // Converts through unsigned char, because tolower is undefined for negative char values.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}
}  // namespace

std::vector<Token> Tokenize(const std::string& src) {
  std::vector<Token> out;
  size_t i = 0, n = src.size();
  int row = 1;
  size_t lineStart = 0;
  // lineStart is the offset just after the last newline, so the first character of a line is
  // column 1.
  auto col = [&](size_t p) { return static_cast<int>(p - lineStart) + 1; };
  auto newline = [&](size_t p) {
    ++row;
    lineStart = p + 1;
  };
  auto fail = [&](const std::string& m, size_t p) -> LexError { return LexError{m, row, col(p)}; };
  // Conditional compilation: {$DEFINE}, {$UNDEF}, {$IFDEF}, {$IFNDEF},
  // {$ELSE}, {$ENDIF}; tokens in a branch that is off are dropped.
  struct Cond {
    // outer records whether tokens were on when the section opened, value whether its condition
    // held, and inElse whether $ELSE was seen; row and col locate the opening directive for the
    // "Missing $ENDIF" error.
    bool outer, value, inElse;
    int row, col;
  };
  std::vector<Cond> conds;
  std::set<std::string> defines;
  bool active = true;
  auto directive = [&](size_t p, size_t bodyStart, size_t bodyEnd) {
    std::string body = src.substr(bodyStart, bodyEnd - bodyStart);
    size_t k = 0;
    while (k < body.size() && std::isalpha(static_cast<unsigned char>(body[k]))) ++k;
    // The directive name is its leading letters and the argument is the identifier after blanks,
    // both lower-cased, so symbols are case-insensitive; unknown directives fall through and are
    // ignored.
    std::string name = Lower(body.substr(0, k));
    while (k < body.size() && (body[k] == ' ' || body[k] == '\t')) ++k;
    size_t e = k;
    while (e < body.size() && (std::isalnum(static_cast<unsigned char>(body[e])) || body[e] == '_')) ++e;
    std::string arg = Lower(body.substr(k, e - k));
    // {$I file} and {$INCLUDE file} would read files: not part of the language.
    if ((name == "i" && !arg.empty()) || name == "include") throw fail("Include directives are not supported", p);
    if (name == "define" || name == "undef") {
      if (arg.empty()) throw fail("Symbol expected in directive", p);
      // DEFINE and UNDEF inside a section that is off have no effect.
      if (active) {
        if (name == "define") defines.insert(arg);
        else defines.erase(arg);
      }
    } else if (name == "ifdef" || name == "ifndef") {
      if (arg.empty()) throw fail("Symbol expected in directive", p);
      bool v = defines.count(arg) > 0;
      if (name == "ifndef") v = !v;
      // Sections are pushed even when tokens are already off, so each $ENDIF pops its own $IFDEF;
      // tokens stay off unless both the outer state and this condition allow them.
      conds.push_back(Cond{active, v, false, row, col(p)});
      active = active && v;
    } else if (name == "else") {
      if (conds.empty() || conds.back().inElse) throw fail("$ELSE without $IFDEF", p);
      conds.back().inElse = true;
      // The else branch is on only if the outer state was on and the condition failed: after
      // {$IFDEF A} with A undefined, $ELSE turns tokens on.
      active = conds.back().outer && !conds.back().value;
    } else if (name == "endif") {
      if (conds.empty()) throw fail("$ENDIF without $IFDEF", p);
      active = conds.back().outer;
      conds.pop_back();
    }
  };
  auto emit = [&](Token&& t) {
    // Tokens in a section that is off are built and dropped; directives still run, because they
    // arrive through comments, not tokens.
    if (active) out.push_back(std::move(t));
  };
  while (i < n) {
    char c = src[i];
    if (c == '\n') {
      newline(i);
      ++i;
      continue;
    }
    if (c == ' ' || c == '\t' || c == '\r' || c == '\f') {
      ++i;
      continue;
    }
    if (c == '{') {
      size_t start = i;
      int startRow = row, startCol = col(i);
      // Brace comments do not nest, so the first '}' ends them; newlines inside still advance the
      // row.
      while (i < n && src[i] != '}') {
        if (src[i] == '\n') newline(i);
        ++i;
      }
      if (i >= n) throw LexError{"Unterminated comment", startRow, startCol};
      if (start + 1 < n && src[start + 1] == '$') {
        int r = row;
        size_t ls = lineStart;
        // Scanning the comment moved row past its newlines, so row and lineStart are set back to
        // the comment's start, making col(start) equal startCol, so that directive errors point at
        // the comment; both are then restored.
        row = startRow;
        lineStart = start + 1 - startCol;
        directive(start, start + 2, i);
        row = r;
        lineStart = ls;
      }
      ++i;
      continue;
    }
    if (c == '(' && i + 1 < n && src[i + 1] == '*') {
      size_t start = i;
      int startRow = row, startCol = col(i);
      i += 2;
      // Stops at "*)"; the loop needs a following character, so an unclosed comment is detected at
      // the last character.
      while (i + 1 < n && !(src[i] == '*' && src[i + 1] == ')')) {
        if (src[i] == '\n') newline(i);
        ++i;
      }
      if (i + 1 >= n) throw LexError{"Unterminated comment", startRow, startCol};
      if (start + 2 < n && src[start + 2] == '$') {
        int r = row;
        size_t ls = lineStart;
        row = startRow;
        lineStart = start + 1 - startCol;
        directive(start, start + 3, i);
        row = r;
        lineStart = ls;
      }
      i += 2;
      continue;
    }
    // The newline itself is left to the main loop so that the row count stays right.
    if (c == '/' && i + 1 < n && src[i + 1] == '/') {
      while (i < n && src[i] != '\n') ++i;
      continue;
    }
    Token t;
    t.row = row;
    t.col = col(i);
    if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
      size_t s = i;
      while (i < n && (std::isalnum(static_cast<unsigned char>(src[i])) || src[i] == '_')) ++i;
      t.orig = src.substr(s, i - s);
      // text is the lower-cased form used for keyword and name lookup; orig is the spelling as
      // written.
      t.text = Lower(t.orig);
      t.kind = Keywords().count(t.text) ? Tok::Keyword : Tok::Ident;
      emit(std::move(t));
      continue;
    }
    if (std::isdigit(static_cast<unsigned char>(c)) || c == '$') {
      size_t s = i;
      // '$' starts a hex literal. A bare '$' or digits that do not fit 64 bits are an error, and
      // values above the int64 maximum turn negative through the cast.
      if (c == '$') {
        ++i;
        size_t ds = i;
        while (i < n && std::isxdigit(static_cast<unsigned char>(src[i]))) ++i;
        uint64_t v = 0;
        auto r = std::from_chars(src.data() + ds, src.data() + i, v, 16);
        if (ds == i || r.ec != std::errc()) throw fail("Invalid number", s);
        t.kind = Tok::Int;
        t.ival = static_cast<int64_t>(v);
        emit(std::move(t));
        continue;
      }
      while (i < n && std::isdigit(static_cast<unsigned char>(src[i]))) ++i;
      bool real = false;
      // A '.' counts as a decimal point only when a digit follows it, so "1..5" lexes as 1, "..",
      // 5.
      if (i + 1 < n && src[i] == '.' && std::isdigit(static_cast<unsigned char>(src[i + 1]))) {
        real = true;
        ++i;
        while (i < n && std::isdigit(static_cast<unsigned char>(src[i]))) ++i;
      }
      // An 'e' becomes an exponent only with digits after its optional sign; otherwise "1e" lexes
      // as the integer 1 followed by the identifier e.
      if (i < n && (src[i] == 'e' || src[i] == 'E')) {
        size_t e = i + 1;
        if (e < n && (src[e] == '+' || src[e] == '-')) ++e;
        if (e < n && std::isdigit(static_cast<unsigned char>(src[e]))) {
          real = true;
          i = e;
          while (i < n && std::isdigit(static_cast<unsigned char>(src[i]))) ++i;
        }
      }
      if (real) {
        double v = 0;
        // from_chars reports an error for values beyond the range of double, so such literals
        // fail.
        auto r = std::from_chars(src.data() + s, src.data() + i, v);
        if (r.ec != std::errc()) throw fail("Invalid number", s);
        t.kind = Tok::Real;
        t.rval = v;
      } else {
        uint64_t v = 0;
        auto r = std::from_chars(src.data() + s, src.data() + i, v);
        // Decimal integer literals must fit int64.
        if (r.ec != std::errc() || v > 9223372036854775807ULL) throw fail("Invalid number", s);
        t.kind = Tok::Int;
        t.ival = static_cast<int64_t>(v);
      }
      emit(std::move(t));
      continue;
    }
    if (c == '\'' || c == '#') {
      // 'text', 'it''s', #13#10 and mixes of them form one literal.
      t.kind = Tok::Str;
      while (i < n && (src[i] == '\'' || src[i] == '#')) {
        if (src[i] == '\'') {
          size_t s = i++;
          for (;;) {
            // A quoted part must close on its own line.
            if (i >= n || src[i] == '\n') throw fail("Unterminated string", s);
            if (src[i] == '\'') {
              // A doubled quote inside a string stands for one quote character.
              if (i + 1 < n && src[i + 1] == '\'') {
                t.sval += '\'';
                i += 2;
                continue;
              }
              ++i;
              break;
            }
            t.sval += src[i++];
          }
        } else {
          size_t s = i++;
          int base = 10;
          if (i < n && src[i] == '$') {
            base = 16;
            ++i;
          }
          size_t ds = i;
          // Decimal codes read only decimal digits, and codes after '$' read hex digits; the value
          // must be 0-255, so #65 and #$41 both give 'A'.
          while (i < n && std::isxdigit(static_cast<unsigned char>(src[i])) &&
                 (base == 16 || std::isdigit(static_cast<unsigned char>(src[i]))))
            ++i;
          unsigned v = 0;
          auto r = std::from_chars(src.data() + ds, src.data() + i, v, base);
          if (ds == i || r.ec != std::errc() || v > 255) throw fail("Invalid character code", s);
          t.sval += static_cast<char>(v);
        }
      }
      emit(std::move(t));
      continue;
    }
    static const char* two[] = {":=", "<=", ">=", "<>", ".."};
    t.kind = Tok::Sym;
    // Two-character symbols are matched first, so ":=" becomes one token rather than ':' and '='.
    for (const char* s : two)
      if (src.compare(i, 2, s) == 0) t.text = s;
    if (!t.text.empty()) {
      i += 2;
      emit(std::move(t));
      continue;
    }
    // Any character outside this set is an error.
    if (std::string("+-*/=<>()[].,;:^@").find(c) == std::string::npos)
      throw fail(std::string("Unexpected character '") + c + "'", i);
    t.text = std::string(1, c);
    ++i;
    emit(std::move(t));
  }
  // Sections still open at the end are reported at their opening directive.
  if (!conds.empty()) throw LexError{"Missing $ENDIF", conds.back().row, conds.back().col};
  Token e;
  e.kind = Tok::End;
  e.row = row;
  e.col = col(i);
  // The End token is appended even when tokens are off, at the position just past the text.
  out.push_back(e);
  return out;
}

}  // namespace script
