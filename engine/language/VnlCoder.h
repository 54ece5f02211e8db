// The compiler interface of the engine language. Every session holds one
// coder; the rest of the engine reaches the compiler only through it. The
// base class holds the scanner that cuts a source text into tokens.
#pragma once

#include <cstdint>
#include <string>

#include "engine/storage/VnlRelationSet.h"

struct TVnlKeyField;
struct TSourceVarRec;

// Token kinds of the scanner besides the single characters themselves.
enum : uint8_t {
  vtkEnd = 0,
  vtkIdentifier = 2,
  vtkName = 3,        // "$name" or "{any text}"
  vtkNumber = 4,
  vtkAnd = 44,
  vtkString = 65,
  vtkAt = 72,
  vtkOr = 92,
  vtkNot = 126,
  vtkFrom = 127,
  vtkLess = 128,
  vtkUpto = 129,
  vtkEqual = 130,
  vtkNotEqual = 131,
  vtkGreaterEqual = 132,
  vtkGreater = 133,
  vtkHas = 134,
  vtkLike = 135,
  vtkSimilar = 136,
  vtkIn = 138,
  vtkMod = 153,
  vtkDiv = 154,
  vtkAssign = 253,
};

class TVnlCoder {
public:
  // Host callback asked whether a name is known to the host (non-zero: known).
  struct THostNameCallback {
    int16_t (*Proc)(void* data, const std::u16string& name) = nullptr;
    void* Data = nullptr;
  };

  THostNameCallback OnIsHostName;
  std::u16string Text;
  int32_t Pos = 1;
  uint8_t Token = 0;
  std::u16string TokenText;
  int32_t TokenStart = 1;
  std::u16string ErrorText;
  std::string Code;  // byte code produced so far
  TVnlRelationSet UsedTables;
  int16_t DefaultRelation = 0;
  TVnlRelationSet LinkedTables;
  int16_t ModuleScope = 0;
  uint8_t NoCompileTimeRun = 1;

  TVnlCoder() = default;
  TVnlCoder(const TVnlCoder&) = delete;
  TVnlCoder& operator=(const TVnlCoder&) = delete;
  virtual ~TVnlCoder() = default;

  // Compiler operations, in slot order.
  virtual void ReportError(int code, const std::string& name, int position, const std::u16string& text) = 0;
  virtual int32_t FindExternalCall(const std::string& name) = 0;
  virtual int CompileCondition() = 0;
  virtual int CompileSimpleExpression() = 0;
  virtual int CompileVariableReference() = 0;
  virtual bool IsSameExpression(int classId, const std::u16string& textA, const std::u16string& textB) = 0;
  virtual int Compile(int classId, int relationNo, int& pos, const std::u16string& text, TVnlRelationSet& usedTables,
                      std::string& code, const TVnlRelationSet& allowedTables) = 0;
  virtual int DefineVariable(int relationNo, const std::string& definition, int& error,
                             TVnlRelationSet& usedTables) = 0;
  virtual void ParseVariableDefinition(int relationNo, const std::u16string& text, TSourceVarRec& definition) = 0;
  virtual int CompileText(int classId, int relationNo, const std::u16string& text, TVnlRelationSet& usedTables,
                          std::string& code) = 0;
  // keyDescription: the 2048-byte key parse record.
  virtual int ParseKeyDefinition(const std::string& text, int relationNo, uint8_t* keyDescription,
                                 TVnlRelationSet& usedTables) = 0;
  virtual int CompileKeyDesc(const std::string& text, int relationNo, TVnlKeyField* keyFields256) = 0;
  virtual int CompileShortKeyDesc(const std::string& text, int relationNo, TVnlKeyField* keyFields10) = 0;
  virtual void CodeToText(int classId, const std::string& code, std::u16string& text, int& typeAtLimit, int limit,
                          int startPos) = 0;
  virtual void ReportCodeError(int code, const std::string& name, int mode, int position, int limit,
                               const std::string& codeText, int classId) = 0;
  virtual int ResultClassId() = 0;

  // Scanner.
  int StartScan(int16_t defaultRelation, int32_t pos, const std::u16string& text);
  int NextToken();
  int ScanString(const std::u16string& text, int32_t& pos, std::u16string& value);
  // Advance behind the bracket that matches the one at pos: 0, or 41 with
  // ErrorText the closing character that was expected.
  int SkipBrackets(const std::string& text, int32_t& pos);
  int SkipBracketsW(const std::u16string& text, int32_t& pos);
};
