// The evaluator interface of the engine language, with the parts every
// evaluator shares: the list of language objects, strict typing, and the
// value arithmetic and conversion on TVnlVariant.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/language/EasyObjectClasses.h"
#include "engine/storage/VnlRelationSet.h"

class TVnlVariant;
class TUserStackBuilder;
class TVnlDbContext;

// Value types of the language (kind codes of TVnlVariant).
enum : int {
  etNone = 0, etInteger = 1, etReal = 2, etString = 3, etTime = 4, etDate = 5, etDateTime = 6,
  etObject = 7, etOleObject = 8, etIntList = 9, etBits = 10, etBytes = 11, etUntyped = 254, etNull = 255,
  etFirstClass = 1000,
};
constexpr int kAnyObjectClass = 32;

std::u16string EasyTypeName(int type);
int ColumnTypeToEasyType(int columnType);
int EasyTypeToColumnType(int type);
int ClassIdToEasyType(int classId);  // raises the precondition failure for unknown ids
int EasyTypeToClassId(int type);

class TVnlSolver {
public:
  struct TCallback {
    void* Proc = nullptr;
    void* Data = nullptr;
  };

  std::u16string ErrorText;
  std::vector<std::unique_ptr<TEasyObject>> Objects;  // handle = 1-based position
  uint16_t SessionNo;
  uint8_t StrictTypes = 0;
  uint8_t RangeOptimization = 0;
  uint8_t ErrorPending = 0;
  uint8_t ConditionOnly = 0;
  uint8_t Flag4 = 0;
  uint8_t Flag5 = 0;
  uint8_t Abort = 0;
  TCallback Callback1;
  TCallback Callback2;

  explicit TVnlSolver(uint16_t sessionNo);
  TVnlSolver(const TVnlSolver&) = delete;
  TVnlSolver& operator=(const TVnlSolver&) = delete;
  // Inline, so that the layers below the language (which own a session's
  // solver through this interface) need nothing of the language library.
  virtual ~TVnlSolver() {
    while (!Objects.empty()) Objects.pop_back();  // from the last handle down
  }

  // Evaluator operations, in slot order.
  virtual int GetRangeMatchLevel() = 0;
  virtual int RelationLevel(int relationNo) = 0;
  virtual void SetError(int code, int position) = 0;
  virtual void SetErrorText(int code, const std::string& text) = 0;
  // 0 a NULL took part, 1 A < B, 2 equal, 3 A > B.
  virtual int16_t CompareVariants(const TVnlVariant& a, const TVnlVariant& b, int mode) = 0;
  virtual bool CanAssign(int targetType, int sourceType, bool strict) = 0;
  virtual bool AreComparable(int typeA, int typeB) = 0;
  virtual int AccumulateAggregates(const TVnlRelationSet& relations) = 0;
  virtual void ResetAggregates(int scope, const TVnlRelationSet& relations, bool all) = 0;
  virtual int Evaluate(int classId, std::string& code, TVnlVariant& value) = 0;
  virtual int EvaluateOnRecord(int relationNo, const uint8_t* record, TVnlVariant& value, std::string& code,
                               int classId) = 0;
  virtual int Solve(int classId, std::string& code, int& flags, TVnlVariant& value, int mode, int& pos) = 0;
  virtual int Execute(int classId, std::string& code) = 0;
  virtual int SolveFromStart(std::string& code, int mode, int& flags, TVnlVariant& value) = 0;
  virtual void AssignVariable(int variableNo, const TVnlVariant& value, int& error) = 0;
  virtual int AssignVariableFromVariable(int destNo, int sourceNo) = 0;
  virtual int64_t ReadIntegerOperand(const std::string& code, int& pos, int& error) = 0;
  virtual void ResetRangeMatchLevel() = 0;
  virtual int EvaluateCondition(int classId, std::string& code, int& matchInfo, int& error, int flag) = 0;
  virtual int TestCondition(int classId, std::string& code, int flag) = 0;
  virtual int TestConditionOnRecord(int relationNo, const uint8_t* record, int classId, std::string& code,
                                    int flag) = 0;
  virtual int ReadLengthSuffix(int& pos, const std::string& code) = 0;
  virtual int FollowLinkPath(TVnlDbContext* context, int relationNo, const uint8_t* path, int& error,
                             int& result) = 0;
  virtual int AssignColumns(std::string& code, int mode, int& error, int flag) = 0;

  // Language objects.
  int CreateObject(int classId);  // 0 when the list is full
  void FreeObject(int handle);
  TEasyObject* GetObject(int handle) const;
  bool IsValidObject(int handle) const;
  int ObjectClassId(int handle) const;
  TEasyObject* FindBuiltinObject(int classId) const;
  int BuiltinObjectHandle(int memberCode) const;
  int CallBuiltinMember(int memberCode, TUserStackBuilder& stack, int flag);
  int CallObjectMember(int handle, int memberNo, int flag, TUserStackBuilder& stack);
  int CallObjectMemberStatic(int handle, int memberNo, int flag, TUserStackBuilder& stack);
  bool GetMemberAttributes(int memberCode, TMemberAttributes& attributes) const;
  bool GetClassMemberAttributes(int classId, int memberNo, TMemberAttributes& attributes) const;
  int FindClass(const std::string& name) const;
  std::string ObjectToText(int handle);

  bool SetStrictTypes(bool flag);  // answers the previous flag
  void SetRangeOptimization(bool flag);

  // Value arithmetic: 0 or a negated engine error. NULL operands give NULL.
  static int AddValues(TVnlSolver* solver, TVnlVariant& a, const TVnlVariant& b);
  static int SubtractValues(TVnlSolver* solver, TVnlVariant& a, const TVnlVariant& b);
  static int MultiplyValues(TVnlSolver* solver, const TVnlVariant& a, const TVnlVariant& b, TVnlVariant& result);
  static int DivideValues(TVnlSolver* solver, const TVnlVariant& a, const TVnlVariant& b, TVnlVariant& result);
  static int IntDivideValues(TVnlSolver* solver, const TVnlVariant& a, const TVnlVariant& b, TVnlVariant& result);
  static int ModValues(TVnlSolver* solver, const TVnlVariant& a, const TVnlVariant& b, TVnlVariant& result);
  static int ConvertValue(TVnlSolver* solver, TVnlVariant& dest, const TVnlVariant& source, bool keepNull,
                          int targetType);
};
