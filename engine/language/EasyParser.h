// Declaration tokenizer and parameter-list parser of the engine language.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/base/Exception.h"

struct TEasyClass {
  std::string Name;
  int16_t Kind = 0;
  int16_t Code = 0;  // value type code
};

// Type names known to the declaration parser.
class TEasyContext {
public:
  TEasyContext();
  std::vector<TEasyClass> Types;
  std::vector<TEasyClass> DeclaredClasses;
  // Value type code of a type name (case-insensitive); 0 when unknown.
  int16_t FindType(const std::string& name) const;
};

class EParser : public Exception {
public:
  EParser(int code, const std::string& text, int line, int column, const std::string& lineText)
      : Exception(text), Code(code), Line(line), Column(column), LineText(lineText) {}
  int Code;
  int Line;
  int Column;
  std::string LineText;
};

struct TEasyParameter {
  std::string Name;  // at most 40 characters
  bool IsVar = false;
  int16_t Type = 0;
  int DimensionCount = 0;
  int32_t Dimensions[10] = {};  // -1: open dimension
};

// Declaration tokens.
enum : uint8_t {
  etkUses = 1, etkProcedure = 2, etkEndProc = 3, etkOpen = 4, etkColon = 5, etkSemicolon = 6,
  etkComment = 7, etkName = 8, etkVarDef = 9, etkComma = 10, etkClose = 11, etkLineEnd = 12,
  etkEnd = 13, etkEqual = 14, etkLessEqual = 15, etkLess = 16, etkGreater = 17, etkGreaterEqual = 18,
  etkMinus = 19, etkPlus = 20, etkNumber = 21, etkAssign = 24, etkHash = 25, etkNotEqual = 26,
  etkVar = 27, etkDot = 28, etkString = 29, etkStar = 30, etkSlash = 31, etkDllProc = 32,
  etkBracketOpen = 33, etkBracketClose = 34, etkLibrary = 35, etkConst = 37, etkUnderscore = 38,
  etkExclamation = 39, etkQuestion = 40, etkInclude = 41, etkBackslash = 42,
};

class TEasyParser {
public:
  TEasyParser();

  // The text to parse (ANSI); the caller keeps it alive while parsing.
  void SetInput(const std::string& input);
  void StartParse();
  bool NextToken();
  void ParseParameterList(std::vector<TEasyParameter>& list);

  uint8_t Token = etkComment;
  std::string TokenLiteral;
  std::string TokenText;
  long double Number = 0;
  int Line = 0;
  int Column = 0;
  std::string LineText;
  TEasyContext Context;

private:
  int ReadChar();
  [[noreturn]] void Fail(int code, const std::string& text);
  void Expect(uint8_t token);

  const std::string* Input = nullptr;
  size_t InputPos = 0;
  int Current = -1;  // current character, -1 at the end
};
