/*
 * Tokenizes and parses declaration texts of the engine language, such as parameter lists like "VAR
 * a, b: Integer; c: String[3]". ReadChar keeps Current one character ahead and builds Column and
 * LineText for error reports. NextToken turns those characters into Token, TokenText, TokenLiteral
 * and Number. SetInput must come first and StartParse second, because StartParse resets the
 * counters and loads the first token. Every error throws EParser with the current Line, Column and
 * LineText, and TEasyContext maps type names to type codes.
 */
#include "engine/language/EasyParser.h"

#include <cmath>

#include "engine/storage/VnlCollation.h"

namespace {

char UpAnsi(int c) { return static_cast<char>(VnlUpCaseLatin1(static_cast<char>(c))); }

// Unlike declaration names, a name may also start with '$'; characters are upper-cased before the
// letter test, so lower case passes.
bool IsNameStart(int c) {
  if (c < 0) return false;
  const unsigned char u = static_cast<unsigned char>(UpAnsi(c));
  return (u >= 'A' && u <= 'Z') || u == 0xC4 || u == 0xD6 || u == 0xDC || u == 0xDF || u == '$';
}

bool IsNameChar(int c) {
  return IsNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

bool SameText(const std::string& a, const std::string& b) {
  return VnlCollate(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()), 0) == 0;
}

struct TKeyword {
  const char* Text;
  uint8_t Token;
};

// Keywords are matched against whole names, so "Var" becomes etkVar while "Variable" stays a name;
// some tokens have two spellings.
const TKeyword kKeywords[] = {
    {"PROCEDURE", etkProcedure}, {"PROZEDUR", etkProcedure}, {"VARDEF", etkVarDef}, {"USES", etkUses},
    {"VAR", etkVar},             {"ENDPROC", etkEndProc},    {"ENDPROZ", etkEndProc}, {"DLLPROC", etkDllProc},
    {"LIBRARY", etkLibrary},     {"CONST", etkConst},        {"INCLUDE", etkInclude},
};

// Only the text is upper-cased, so entries of the keyword table must be written in upper case to
// match.
bool EqualsUpper(const std::string& text, const char* keyword) {
  const std::string k(keyword);
  if (text.size() != k.size()) return false;
  for (size_t i = 0; i < k.size(); ++i)
    if (UpAnsi(static_cast<unsigned char>(text[i])) != k[i]) return false;
  return true;
}

}  // namespace

// These names use the same codes as TypeNameToEasyType, but OleObject and Bit are absent, so a
// parameter list can use them only if they are found in DeclaredClasses.
TEasyContext::TEasyContext()
    : Types{{"Real", 0, 2}, {"Number", 0, 2}, {"Integer", 0, 1}, {"Time", 0, 4},
            {"Date", 0, 5}, {"DateTime", 0, 6}, {"String", 0, 3}, {"Object", 0, 7}} {}

// Built-in types are searched before DeclaredClasses; 0 means unknown, which ParseParameterList
// reports as error 50.
int16_t TEasyContext::FindType(const std::string& name) const {
  for (const TEasyClass& t : Types)
    if (SameText(t.Name, name)) return t.Code;
  for (const TEasyClass& t : DeclaredClasses)
    if (SameText(t.Name, name)) return t.Code;
  return 0;
}

TEasyParser::TEasyParser() = default;

void TEasyParser::SetInput(const std::string& input) {
  // Only the address is kept, so the string must outlive the parse; Line and Column are reset by
  // StartParse, not here.
  Input = &input;
  InputPos = 0;
}

int TEasyParser::ReadChar() {
  if (!Input || InputPos >= Input->size()) {
    Current = -1;
    return Current;
  }
  Current = static_cast<unsigned char>((*Input)[InputPos++]);
  ++Column;
  // A tab adds two spaces to LineText while Column advances by one; CR and LF never enter
  // LineText.
  if (Current == '\t')
    LineText += "  ";
  else if (Current != '\r' && Current != '\n')
    LineText.push_back(static_cast<char>(Current));
  return Current;
}

void TEasyParser::StartParse() {
  Line = 1;
  Column = 0;
  LineText.clear();
  ReadChar();
  NextToken();
}

void TEasyParser::Fail(int code, const std::string& text) { throw EParser(code, text, Line, Column, LineText); }

bool TEasyParser::NextToken() {
  while (Current == ' ' || Current == '\t') ReadChar();
  TokenLiteral.clear();
  TokenText.clear();
  if (Current < 0) {
    Token = etkEnd;
    return false;
  }
  const int c = Current;
  auto one = [&](uint8_t token) {
    Token = token;
    TokenLiteral = TokenText = std::string(1, static_cast<char>(c));
    ReadChar();
    return true;
  };
  auto withNext = [&](char second, uint8_t both, uint8_t alone) {
    ReadChar();
    if (Current == second) {
      ReadChar();
      Token = both;
      TokenLiteral = TokenText = std::string{static_cast<char>(c), second};
    } else {
      Token = alone;
      TokenLiteral = TokenText = std::string(1, static_cast<char>(c));
    }
    return true;
  };
  if (c == '\r' || c == '\n') {
    // A CR directly followed by LF counts as one line end, because the LF is skipped in Input
    // without ReadChar seeing it.
    if (c == '\r' && Input && InputPos < Input->size() && (*Input)[InputPos] == '\n') ++InputPos;
    ++Line;
    Column = 0;
    LineText.clear();
    ReadChar();
    Token = etkLineEnd;
    return true;
  }
  if (IsNameStart(c)) {
    std::string name;
    while (IsNameChar(Current)) {
      name.push_back(static_cast<char>(Current));
      ReadChar();
    }
    TokenLiteral = TokenText = name;
    Token = etkName;
    for (const TKeyword& k : kKeywords)
      if (EqualsUpper(name, k.Text)) {
        Token = k.Token;
        break;
      }
    return true;
  }
  if (c >= '0' && c <= '9') {
    std::string digits;
    // All digits and dots are taken, and each digit after the first dot is scaled one place
    // further. E.g. "1.2.3" gives 1 + 0.2 + 0.03 = 1.23, because later dots are ignored.
    while ((Current >= '0' && Current <= '9') || Current == '.') {
      digits.push_back(static_cast<char>(Current));
      ReadChar();
    }
    TokenLiteral = TokenText = digits;
    long double value = 0, scale = 0;
    for (char d : digits) {
      if (d == '.') {
        if (scale == 0) scale = 1;
        continue;
      }
      if (scale == 0)
        value = value * 10 + (d - '0');
      else
        value += (d - '0') * (scale /= 10);
    }
    Number = value;
    Token = etkNumber;
    return true;
  }
  switch (c) {
    // No escapes: the string runs to the next identical quote, across line ends, and hitting the
    // end of input raises 102. TokenText holds the text without quotes, TokenLiteral with them.
    case '\'': case '"': {
      std::string s;
      ReadChar();
      while (Current != c) {
        if (Current < 0) Fail(102, "");
        s.push_back(static_cast<char>(Current));
        ReadChar();
      }
      ReadChar();
      TokenText = s;
      TokenLiteral = std::string(1, static_cast<char>(c)) + s + static_cast<char>(c);
      Token = etkString;
      return true;
    }
    case '.':
      ReadChar();
      // The comment stops before the line end, so the next call still yields etkLineEnd.
      if (Current == '.') {  // comment to the end of the line
        while (Current >= 0 && Current != '\r' && Current != '\n') ReadChar();
        Token = etkComment;
        return true;
      }
      Token = etkDot;
      TokenLiteral = TokenText = ".";
      return true;
    case '<':
      ReadChar();
      if (Current == '=' || Current == '>') {
        Token = Current == '=' ? etkLessEqual : etkNotEqual;
        TokenLiteral = TokenText = std::string{'<', static_cast<char>(Current)};
        ReadChar();
      } else {
        Token = etkLess;
        TokenLiteral = TokenText = "<";
      }
      return true;
    case '>': return withNext('=', etkGreaterEqual, etkGreater);
    case ':': return withNext('=', etkAssign, etkColon);
    case ';': return one(etkSemicolon);
    case ',': return one(etkComma);
    case '(': return one(etkOpen);
    case ')': return one(etkClose);
    case '=': return one(etkEqual);
    case '#': return one(etkHash);
    case '-': return one(etkMinus);
    case '+': return one(etkPlus);
    case '*': return one(etkStar);
    case '/': return one(etkSlash);
    case '\\': return one(etkBackslash);
    case '[': return one(etkBracketOpen);
    case ']': return one(etkBracketClose);
    // '_' and '-' can continue a name but not start one, so either character at the start is a
    // token of its own.
    case '_': return one(etkUnderscore);
    case '!': return one(etkExclamation);
    case '?': return one(etkQuestion);
    default:
      // Any other character raises error 45 with that character as text; Fail throws, so nothing
      // falls through.
      Fail(45, std::string(1, static_cast<char>(c)));
  }
}

void TEasyParser::Expect(uint8_t token) {
  if (Token != token) Fail(102, "");
}

// Reads groups of the form [VAR] name {, name} : type, optionally followed by "[]" or "[n, ...]",
// separated by ';'. It returns at the first token after a group that is not ';' and leaves that
// token for the caller to check.
void TEasyParser::ParseParameterList(std::vector<TEasyParameter>& list) {
  for (;;) {
    bool isVar = false;
    if (Token == etkVar) {
      isVar = true;
      NextToken();
    }
    std::vector<std::string> names;
    Expect(etkName);
    // Names are cut to 40 characters.
    names.push_back(TokenText.substr(0, 40));
    NextToken();
    while (Token == etkComma) {
      NextToken();
      Expect(etkName);
      names.push_back(TokenText.substr(0, 40));
      NextToken();
    }
    Expect(etkColon);
    NextToken();
    Expect(etkName);
    const int16_t type = Context.FindType(TokenText);
    if (type == 0) Fail(50, TokenText);
    NextToken();
    TEasyParameter p;
    p.IsVar = isVar;
    p.Type = type;
    if (Token == etkBracketOpen) {
      NextToken();
      if (Token == etkBracketClose) {
        p.DimensionCount = 1;
        // "[]" marks an open array: one dimension of size -1.
        p.Dimensions[0] = -1;
      } else {
        for (;;) {
          Expect(etkNumber);
          // At most 10 sizes are kept and further numbers are read but dropped. Sizes are rounded,
          // e.g. 2.6 gives 3, and the comma between them is optional.
          if (p.DimensionCount < 10)
            p.Dimensions[p.DimensionCount++] = static_cast<int32_t>(std::llround(static_cast<double>(Number)));
          NextToken();
          if (Token == etkComma) NextToken();
          if (Token == etkBracketClose) break;
        }
      }
      NextToken();
    }
    // Each name in the group gets its own copy with the same VAR flag, type and dimensions.
    for (const std::string& n : names) {
      p.Name = n;
      list.push_back(p);
    }
    if (Token != etkSemicolon) return;
    NextToken();
  }
}
