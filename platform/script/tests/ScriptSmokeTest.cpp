/*
 * Compiles and runs one short script that builds "123" in a loop and prints 1/3, checking that the
 * engine and its Print host function work end to end.
 */
#include "platform/script/PSScriptDebugger.h"
#include <gtest/gtest.h>
TEST(Smoke, Runs) {
  TPSScriptDebugger e;
  std::string out;
  e.OnCompile = [&](TPSScriptDebugger& s) { s.AddFunction("procedure Print(const s: string);", [&](TPSCall& c) { out += c.GetString(0) + "\n"; }); };
  e.Script = "var i: Integer; s: string; begin s := ''; for i := 1 to 3 do s := s + IntToStr(i); Print(s); Print(FloatToStr(1/3)); end.";
  ASSERT_TRUE(e.Compile()) << (e.CompilerMessageCount() ? e.CompilerErrorToStr(0) : "");
  ASSERT_TRUE(e.Execute()) << e.ExecErrorToString();
  EXPECT_EQ(out, "123\n0.333333333333333\n");
}
