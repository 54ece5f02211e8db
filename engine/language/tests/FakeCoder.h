// A coder that only scans: every compiler operation answers "nothing done".
#pragma once

#include "engine/language/VnlCoder.h"

// Overrides the compile-side hooks shown here with fixed answers, so the scanner inherited from
// TVnlCoder (StartScan, NextToken, SkipBrackets) can be driven with no compiler behind it.
class TFakeCoder : public TVnlCoder {
public:
  // Errors are dropped here, but the scanner still leaves the offending text in its own ErrorText,
  // which ScannerTest reads.
  void ReportError(int, const std::string&, int, const std::u16string&) override {}
  // -1 means no external procedure matches, whatever the name; LanguageServicesTest expects this
  // for "AnyProc".
  int32_t FindExternalCall(const std::string&) override { return -1; }
  int CompileCondition() override { return 0; }
  int CompileSimpleExpression() override { return 0; }
  int CompileVariableReference() override { return 0; }
  // Two expressions count as the same only when their texts match character for character, case
  // included.
  bool IsSameExpression(int, const std::u16string& a, const std::u16string& b) override { return a == b; }
  int Compile(int, int, int&, const std::u16string&, TVnlRelationSet&, std::string&,
              const TVnlRelationSet&) override {
    return 0;
  }
  int DefineVariable(int, const std::string&, int& error, TVnlRelationSet&) override {
    // Cleared so a caller reading error after the call sees no failure.
    error = 0;
    return 0;
  }
  void ParseVariableDefinition(int, const std::u16string&, TSourceVarRec&) override {}
  int CompileText(int, int, const std::u16string&, TVnlRelationSet&, std::string&) override { return 0; }
  int ParseKeyDefinition(const std::string&, int, uint8_t*, TVnlRelationSet&) override { return 0; }
  int CompileKeyDesc(const std::string&, int, TVnlKeyField*) override { return 0; }
  int CompileShortKeyDesc(const std::string&, int, TVnlKeyField*) override { return 0; }
  void CodeToText(int, const std::string&, std::u16string&, int&, int, int) override {}
  void ReportCodeError(int, const std::string&, int, int, int, const std::string&, int) override {}
  int ResultClassId() override { return 0; }
};
