// An evaluator that runs nothing: enough to exercise the shared parts of the
// solver (objects, arithmetic, conversions) and to stand in for the
// interpreter where a session needs one.
#pragma once

#include "engine/language/VnlSolver.h"
#include "engine/storage/VnlVariant.h"

// Inherits the object list, arithmetic and conversions of TVnlSolver and answers each interpreter
// hook with a fixed result. The two Last* fields record what the base class reports, so a caller
// can inspect it afterwards.
class TFakeSolver : public TVnlSolver {
public:
  using TVnlSolver::TVnlSolver;
  // Written by both SetError and SetErrorText; SetErrorAt(45, ...) on the services leaves 45 here.
  int LastErrorCode = 0;
  std::string LastErrorText;

  int GetRangeMatchLevel() override { return 0; }
  int RelationLevel(int) override { return 1; }
  // Only the code is kept: the second argument is dropped and LastErrorText keeps its earlier
  // value.
  void SetError(int code, int) override { LastErrorCode = code; }
  void SetErrorText(int code, const std::string& text) override {
    LastErrorCode = code;
    LastErrorText = text;
  }
  // A NULL on either side gives 0 before any conversion. Otherwise both sides are compared as
  // floats: 1 when a < b, 2 when equal (2 against 2.0 gives 2), and 3 in every other case, a NaN
  // operand included.
  int16_t CompareVariants(const TVnlVariant& a, const TVnlVariant& b, int) override {
    if (a.IsNull() || b.IsNull()) return 0;
    const double x = a.AsFloat(), y = b.AsFloat();
    return x < y ? 1 : x == y ? 2 : 3;
  }
  bool CanAssign(int target, int source, bool) override { return target == source; }
  bool AreComparable(int a, int b) override { return a == b; }
  int AccumulateAggregates(const TVnlRelationSet&) override { return 0; }
  void ResetAggregates(int, const TVnlRelationSet&, bool) override {}
  int Evaluate(int, std::string&, TVnlVariant& value) override {
    value.SetNull();
    return 0;
  }
  int EvaluateOnRecord(int, const uint8_t*, TVnlVariant& value, std::string&, int) override {
    value.SetNull();
    return 0;
  }
  // Reports the whole code as consumed. Positions are 1-based, as SolveFromStart shows, so pos
  // ends one past the last character: code "abc" leaves pos at 4. flags are cleared and the value
  // is NULL.
  int Solve(int, std::string& code, int& flags, TVnlVariant& value, int, int& pos) override {
    flags = 0;
    value.SetNull();
    pos = static_cast<int>(code.size()) + 1;
    return 0;
  }
  int Execute(int, std::string&) override { return 0; }
  // Starts at position 1 with relation 0 and passes the mode through.
  int SolveFromStart(std::string& code, int mode, int& flags, TVnlVariant& value) override {
    int pos = 1;
    return Solve(0, code, flags, value, mode, pos);
  }
  void AssignVariable(int, const TVnlVariant&, int& error) override { error = 0; }
  int AssignVariableFromVariable(int, int) override { return 0; }
  int64_t ReadIntegerOperand(const std::string&, int&, int& error) override {
    error = 0;
    return 0;
  }
  void ResetRangeMatchLevel() override {}
  // Every condition is reported true (1), with match info 1 and no error.
  int EvaluateCondition(int, std::string&, int& matchInfo, int& error, int) override {
    matchInfo = 1;
    error = 0;
    return 1;
  }
  int TestCondition(int, std::string&, int) override { return 0; }
  int TestConditionOnRecord(int, const uint8_t*, int, std::string&, int) override { return 0; }
  int ReadLengthSuffix(int&, const std::string&) override { return 0; }
  int FollowLinkPath(TVnlDbContext*, int, const uint8_t*, int& error, int& result) override {
    error = 0;
    result = 0;
    return 0;
  }
  int AssignColumns(std::string&, int, int& error, int) override {
    error = 0;
    return 0;
  }
};
