/*
 * Exercises the script engine end to end through its public API: each test compiles Pascal source,
 * runs it, and checks the printed output, host-bound variables, or the reported compile or
 * run-time error with its row and column. The Engine helper registers a Print host routine in
 * OnCompile, so every test can observe results as text. Tests that need more registrations add
 * them through its extra hook, because the engine accepts registration only during a compilation.
 * Later tests cover host routines and methods, nesting and recursion limits, directives, array
 * size bounds and engines used from several threads.
 */
#include "platform/script/PSScriptDebugger.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace {

// An engine with a Print routine; Run compiles and executes.
struct Engine {
  TPSScriptDebugger e;
  // Text collected from Print calls, one line per call with a trailing newline, so expected
  // outputs end in "\n".
  std::string out;
  // Optional extra registrations, run inside OnCompile after Print; set it before Compile so the
  // hook sees it.
  std::function<void(TPSScriptDebugger&)> extra;
  Engine() {
    // Registrations go in OnCompile because the engine refuses them at other times and starts them
    // over with each compilation (see RegistrationOnlyDuringCompileAndReset).
    e.OnCompile = [this](TPSScriptDebugger& s) {
      s.AddFunction("procedure Print(const s: string);", [this](TPSCall& c) { out += c.GetString(0) + "\n"; });
      if (extra) extra(s);
    };
  }
  bool Compile(const std::string& text) {
    e.Script = text;
    return e.Compile();
  }
  // Joins every compiler message in its formatted "[Error] (row:col): " form, one per line, for
  // assertion output.
  std::string Errors() const {
    std::string m;
    for (int i = 0; i < e.CompilerMessageCount(); ++i) m += e.CompilerErrorToStr(i) + "\n";
    return m;
  }
  // Execute is attempted only when compilation succeeded, so false may come from either stage;
  // callers read Errors and ExecErrorToString to tell them apart.
  bool Run(const std::string& text) {
    if (!Compile(text)) return false;
    return e.Execute();
  }
};

// A missing expression after := is reported at the token found instead: in "  x := ;" the
// semicolon is column 8 of row 3.
TEST(PSScriptDebuggerTest, SyntaxErrorHasRowAndColumn) {
  Engine s;
  EXPECT_FALSE(s.Compile("var x: Integer;\nbegin\n  x := ;\nend."));
  ASSERT_EQ(s.e.CompilerMessageCount(), 1);
  EXPECT_EQ(s.e.CompilerMessage(0).Row, 3);
  EXPECT_EQ(s.e.CompilerMessage(0).Col, 8);
  EXPECT_EQ(s.e.CompilerErrorToStr(0).rfind("[Error] (3:8): ", 0), 0u) << s.Errors();
  // A failed compile leaves nothing runnable, so Execute returns false.
  EXPECT_FALSE(s.e.Execute());

  // Each case must yield exactly one message with matching position and text fragment. Columns are
  // 1-based and point at the token the error concerns: "const K = 1 div 0;" reports column 13, the
  // div operator, and "begin a[4]" reports column 9, the constant index.
  struct Case {
    const char* text;
    int row, col;
    const char* fragment;
  } cases[] = {
      {"begin\n  y := 1;\nend.", 2, 3, "Unknown identifier \"y\""},
      {"var s: string;\nbegin s := 1 + 'a'; end.", 2, 14, "Incompatible types"},
      {"var i: Integer;\nbegin\n  i := 1.5;\nend.", 3, 8, "Incompatible types: got \"Double\" expected \"Integer\""},
      {"begin\n  Break;\nend.", 2, 3, "Break not allowed outside a loop"},
      {"{$I secrets.inc}\nbegin end.", 1, 1, "Include directives are not supported"},
      {"begin\n  Print('x')\n  Print('y');\nend.", 3, 3, "\";\" expected"},
      {"procedure P; forward;\nbegin end.", 1, 11, "Forward declaration not solved"},
      {"var a: array[1..3] of Integer;\nbegin a[4] := 1; end.", 2, 9, "Range check error"},
      {"begin\n  Print('open\nend.", 2, 9, "Unterminated string"},
      {"const K = 1 div 0;\nbegin end.", 1, 13, "Division by zero"},
      {"type R = record X: Integer; end;\nprocedure P(const r: R);\nbegin\n  r.X := 1;\nend;\nbegin end.", 4, 3,
       "Can't assign values to const variable"},
      {"procedure P(const s: string);\nbegin\n  Delete(s, 1, 1);\nend;\nbegin end.", 3, 10, "Variable identifier expected"},
      {"var i: Integer;\nbegin\n  i := 'a' < 1;\nend.", 3, 12, "Incompatible types"},
      // Bounds whose span overflows 64 bits.
      {"var a: array[0..High(Int64)] of Integer;\nbegin end.", 1, 8, "Array too large"},
      {"var a: array[Low(Int64)..High(Int64)] of Byte;\nbegin end.", 1, 8, "Array too large"},
      {"var a: array[1..2] of Integer;\nbegin\n  a := 5;\nend.", 3, 8, "Incompatible types"},
  };
  // A fresh engine per case keeps one case's messages out of the next.
  for (const Case& c : cases) {
    Engine e;
    EXPECT_FALSE(e.Compile(c.text)) << c.text;
    ASSERT_EQ(e.e.CompilerMessageCount(), 1) << c.text;
    const TPSCompilerMessage& m = e.e.CompilerMessage(0);
    EXPECT_EQ(m.Row, c.row) << c.text << "\n" << e.Errors();
    EXPECT_EQ(m.Col, c.col) << c.text << "\n" << e.Errors();
    EXPECT_NE(m.Text.find(c.fragment), std::string::npos) << c.text << "\n" << e.Errors();
  }
}

TEST(PSScriptDebuggerTest, RuntimeErrorsReportTextAndPosition) {
  // Run-time errors carry the position of the failing operation: in "  a := 10 div b;" column 11
  // is div, in "  d := 1 / d;" column 10 is the slash. Array index errors point at the bracket
  // (column 4), the string index error at the variable (column 3); 40 doublings of a string fail
  // at the assignment, column 23.
  struct Case {
    const char* text;
    const char* error;
    int row, col;
  } cases[] = {
      {"var a, b: Integer;\nbegin\n  b := 0;\n  a := 10 div b;\nend.", "Division by zero", 4, 11},
      {"var d: Double;\nbegin\n  d := 0;\n  d := 1 / d;\nend.", "Floating point division by zero", 4, 10},
      {"var a: array[1..3] of Integer; i: Integer;\nbegin\n  i := 4;\n  a[i] := 1;\nend.", "Range check error", 4, 4},
      {"var d: array of Integer;\nbegin\n  d[0] := 1;\nend.", "Range check error", 3, 4},
      {"var s: string;\nbegin\n  s := 'ab';\n  s[3] := 'c';\nend.", "Range check error", 4, 3},
      {"var i: Integer;\nbegin\n  i := StrToInt('x1');\nend.", "\"x1\" is an invalid integer", 3, 8},
      {"begin\n  raise Exception.Create('stop here');\nend.", "stop here", 2, 3},
      {"var i: Int64;\nbegin\n  i := Round(1e30);\nend.", "Invalid floating point operation", 3, 8},
      {"var d: array of Integer;\nbegin\n  SetLength(d, 2000000000);\nend.", "Out of memory", 3, 3},
      {"var s: string; i: Integer;\nbegin\n  s := 'x';\n  for i := 1 to 40 do s := s + s;\nend.", "Out of memory", 4, 23},
  };
  // Each program must compile cleanly, so the failure is known to come from execution.
  for (const Case& c : cases) {
    Engine s;
    ASSERT_TRUE(s.Compile(c.text)) << c.text << s.Errors();
    EXPECT_FALSE(s.e.Execute()) << c.text;
    EXPECT_EQ(s.e.ExecErrorToString(), c.error) << c.text;
    EXPECT_EQ(s.e.ExecErrorRow(), c.row) << c.text;
    EXPECT_EQ(s.e.ExecErrorCol(), c.col) << c.text;
    // After an error the engine is no longer marked as running.
    EXPECT_FALSE(s.e.Running());
  }
}

// The failing division is inside Inv, so row and column (4:15, the slash) and the procedure number
// identify Inv, not the call site in the main block.
TEST(PSScriptDebuggerTest, ErrorInsideRoutineNamesItsProcedure) {
  Engine s;
  ASSERT_TRUE(s.Compile("procedure A; begin end;\n"
                        "function Inv(x: Double): Double;\nbegin\n  Result := 1 / x;\nend;\n"
                        "begin\n  A;\n  Inv(0);\nend."))
      << s.Errors();
  EXPECT_FALSE(s.e.Execute());
  EXPECT_EQ(s.e.ExecErrorRow(), 4);
  EXPECT_EQ(s.e.ExecErrorCol(), 15);
  EXPECT_EQ(s.e.ExecErrorProcNo(), 3);  // main, Print, A, Inv
  EXPECT_GT(s.e.ExecErrorByteCodePosition(), 0);
  std::string compiled, debug;
  ASSERT_TRUE(s.e.GetCompiled(compiled));
  // The debug listing names each routine with its number and the position of its name; Inv's name
  // starts at row 2, column 10.
  ASSERT_TRUE(s.e.GetDebugOutput(debug));
  EXPECT_NE(debug.find("proc 3 Inv (2:10)"), std::string::npos) << debug;
  EXPECT_FALSE(compiled.empty());
}

TEST(PSScriptDebuggerTest, StepBudgetAndRecursionLimitStopTheRun) {
  // All four cases end with an uncatchable stop: the three loops use up MaxSteps, the last
  // recurses past MaxRecursion.
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {"begin\n  while True do ;\nend.", "Step budget exhausted"},
      {"var i: Integer;\nbegin\n  repeat i := i + 1; until False;\nend.", "Step budget exhausted"},
      // A handler in the program cannot swallow the stop.
      {"begin\n  try\n    while True do ;\n  except\n    Print('caught');\n  end;\n  while True do ;\nend.",
       "Step budget exhausted"},
      {"procedure R(n: Integer); begin R(n + 1); end;\nbegin\n  try R(0); except Print('caught'); end;\nend.",
       "Recursion limit exceeded"},
  };
  for (const Case& c : cases) {
    Engine s;
    s.e.MaxSteps = 100000;
    s.e.MaxRecursion = 200;
    ASSERT_TRUE(s.Compile(c.text)) << s.Errors();
    EXPECT_FALSE(s.e.Execute()) << c.text;
    EXPECT_EQ(s.e.ExecErrorToString(), c.error) << c.text;
    EXPECT_GT(s.e.ExecErrorRow(), 0);
    // Empty output proves no except handler ran, since each would print 'caught'.
    EXPECT_EQ(s.out, "") << c.text;
  }
  // Within the limits the same engine runs normally.
  Engine s;
  s.e.MaxSteps = 100000;
  // The 1000 iterations fit within the 100000-step budget: 1 + 2 + ... + 1000 = 500500.
  EXPECT_TRUE(s.Run("var i, n: Integer; begin for i := 1 to 1000 do n := n + i; Print(IntToStr(n)); end."));
  EXPECT_EQ(s.out, "500500\n");
}

// Each host slot is a native variable of the matching width; the program reads them, changes them,
// and the test checks the slots afterwards.
TEST(PSScriptDebuggerTest, RegisteredVariablesAreBoundToHostSlots) {
  uint8_t b = 200;
  int8_t si = -5;
  uint16_t w = 65535;
  int16_t sm = -300;
  uint32_t card = 4000000000u;
  int32_t i = 7;
  float f = 0.5f;
  double d = 1.5;
  long double ext = 2.25L;
  std::string str = "abc";
  char ch = 'x';
  bool flag = false;
  int32_t lflag = 0;
  // slots, types and codes are parallel arrays: variable Vk has types[k], is bound to slots[k] and
  // must report codes[k] as its base type.
  void* slots[] = {&b, &si, &w, &sm, &card, &i, &f, &d, &ext, &str, &ch, &flag, &lflag};
  const char* types[] = {"Byte", "ShortInt", "Word", "Smallint", "Longword", "Longint", "Single",
                         "Double", "Extended", "String", "Char", "Boolean", "LongBool"};
  const int codes[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 18, 129, 129};
  std::vector<int> numbers;
  Engine s;
  s.extra = [&](TPSScriptDebugger& e) {
    numbers.clear();
    // Variables are numbered in registration order, so V0..V12 get 0..12, as checked after
    // Compile.
    for (int k = 0; k < 13; ++k) numbers.push_back(e.AddRegisteredVariable("V" + std::to_string(k), types[k]));
    // Record and array types and a name already taken (compared case-insensitively) are rejected
    // with -1 and use no number; Variant is accepted and gets the next number, 13.
    EXPECT_EQ(e.AddRegisteredVariable("Rec", "TDummyRecord"), -1);
    EXPECT_EQ(e.AddRegisteredVariable("Arr", "Array of Double"), -1);
    EXPECT_EQ(e.AddRegisteredVariable("v0", "Integer"), -1);  // names are case-insensitive
    EXPECT_EQ(e.AddRegisteredVariable("Anything", "Variant"), 13);
  };
  s.e.OnExecute = [&](TPSScriptDebugger& e) {
    // Pointers are set in OnExecute, once per run, after the compile that assigned these numbers.
    for (int k = 0; k < 13; ++k) e.SetPointerToData(numbers[k], slots[k]);
  };
  const char* text =
      "begin\n"
      "  Print(IntToStr(V0) + ' ' + IntToStr(V1) + ' ' + IntToStr(V2) + ' ' + IntToStr(V3) + ' ' + IntToStr(V4));\n"
      "  Print(IntToStr(V5) + ' ' + FloatToStr(V6) + ' ' + FloatToStr(V7) + ' ' + FloatToStr(V8) + ' ' + V9 + V10);\n"
      "  if V11 or V12 then Print('set') else Print('clear');\n"
      "  V0 := V0 + 100; V1 := V1 - 1; V2 := V2 + 1; V3 := V3 * 2; V4 := V4 + 1;\n"
      "  V5 := V5 * 6; V6 := V6 / 4; V7 := V7 + 1; V8 := V8 * 2; V9 := V9 + '!'; V10 := 'y';\n"
      "  V11 := not V11; V12 := True;\n"
      "end.";
  ASSERT_TRUE(s.Compile(text)) << s.Errors();
  for (int k = 0; k < 13; ++k) {
    EXPECT_EQ(numbers[k], k);
    EXPECT_EQ(s.e.GetVarBaseType(numbers[k]), codes[k]) << types[k];
  }
  // The Variant variable has its own code and cannot be bound to any host storage; clearing its
  // pointer with nullptr is still accepted.
  EXPECT_EQ(s.e.GetVarBaseType(13), 23);
  int64_t dummy = 0;
  EXPECT_FALSE(s.e.SetPointerToData(13, &dummy));  // nothing a host slot can hold
  EXPECT_TRUE(s.e.SetPointerToData(13, nullptr));
  ASSERT_TRUE(s.e.Execute()) << s.e.ExecErrorToString();
  // The first line shows every integer width read correctly, including the unsigned 4000000000; V9
  // + V10 joins the String and Char slots into "abcx".
  EXPECT_EQ(s.out, "200 -5 65535 -300 4000000000\n7 0.5 1.5 2.25 abcx\nclear\n");
  // Writes wrap to the slot's width: Byte 200 + 100 = 300 becomes 44 and Word 65535 + 1 becomes 0;
  // the others stay in range (-5 - 1 = -6, -300 * 2 = -600, 7 * 6 = 42, 0.5 / 4 = 0.125).
  EXPECT_EQ(b, 44);
  EXPECT_EQ(si, -6);
  EXPECT_EQ(w, 0);
  EXPECT_EQ(sm, -600);
  EXPECT_EQ(card, 4000000001u);
  EXPECT_EQ(i, 42);
  EXPECT_EQ(f, 0.125f);
  EXPECT_EQ(d, 2.5);
  EXPECT_EQ(ext, 4.5L);
  EXPECT_EQ(str, "abc!");
  EXPECT_EQ(ch, 'y');
  EXPECT_TRUE(flag);
  // LongBool True need only be non-zero in the host's int32.
  EXPECT_NE(lflag, 0);
  // Values persist in the host's slots between runs; each run compiles afresh.
  s.out.clear();
  // The second run starts from the values the first left in the host slots, so Longint goes 42 * 6
  // = 252 and the flags now print 'set'.
  ASSERT_TRUE(s.Compile(text)) << s.Errors();
  ASSERT_TRUE(s.e.Execute()) << s.e.ExecErrorToString();
  EXPECT_EQ(s.out, "44 -6 0 -600 4000000001\n42 0.125 2.5 4.5 abc!y\nset\n");
  EXPECT_EQ(i, 252);
}

// Checks both directions of the binding around a host call, and that a write made before a
// run-time error reaches the host slot.
TEST(PSScriptDebuggerTest, HostSeesVariablesDuringCallsAndAfterAnError) {
  int32_t pos = 0, seen = -1;
  Engine s;
  int no = -1;
  s.extra = [&](TPSScriptDebugger& e) {
    no = e.AddRegisteredVariable("Pos", "Integer");
    e.AddFunction("procedure Look;", [&](TPSCall&) {
      seen = pos;
      pos = 99;  // the host changes the slot; the program sees it after the call
    });
  };
  s.e.OnExecute = [&](TPSScriptDebugger& e) { e.SetPointerToData(no, &pos); };
  // z is never assigned and reads as zero, so the final div fails after Pos := 7; Look sees 5 and
  // the program then prints the 99 Look wrote.
  ASSERT_TRUE(s.Compile("var z: Integer; begin Pos := 5; Look; Print(IntToStr(Pos)); Pos := 7; Pos := Pos div z; end.")) << s.Errors();
  EXPECT_FALSE(s.e.Execute());
  EXPECT_EQ(seen, 5);
  EXPECT_EQ(s.out, "99\n");
  // The value written just before the failure is in the host slot although the run ended with an
  // error.
  EXPECT_EQ(pos, 7);
}

// Host routines take open arrays and var parameters and return typed results; a C++ exception
// thrown in one becomes a run-time error at the call.
TEST(PSScriptDebuggerTest, HostRoutinesFunctionsAndMethods) {
  struct Channel {
    int calls = 0;
  } channel;
  Engine s;
  s.extra = [&](TPSScriptDebugger& e) {
    // An empty array yields 0 instead of dividing by zero; [1.0, 2.5] gives 3.5 / 2 = 1.75 and d =
    // 1, 2, 6 gives 9 / 3 = 3.
    EXPECT_TRUE(e.AddFunction("function Mean(const Data: array of Double): Extended;", [](TPSCall& c) {
      const auto& a = c.GetRealArray(0);
      double sum = 0;
      for (double v : a) sum += v;
      c.SetResultReal(a.empty() ? 0 : sum / static_cast<double>(a.size()));
    }));
    // The registered object comes back as self on each call; the var parameter is written through
    // SetInt only for the matching mark name, so 'nomark' leaves v at -1.
    EXPECT_TRUE(e.AddMethod(&channel, "function GetDiaAtMark(vMarkName:String;Var vResult:integer):Boolean",
                            [](void* self, TPSCall& c) {
                              static_cast<Channel*>(self)->calls++;
                              if (c.GetString(0) != "S1_CS") {
                                c.SetResultBool(false);
                                return;
                              }
                              c.SetInt(1, 1234);
                              c.SetResultBool(true);
                            }));
    // The thrown std::runtime_error ends the run; its what() text becomes the error message,
    // reported at row 9, the Fail call.
    EXPECT_TRUE(e.AddFunction("procedure Fail(n: Integer);", [](TPSCall&) { throw std::runtime_error("host says no"); }));
    // Rejected registrations: a malformed header, an unknown parameter type, and a name already
    // used by Print.
    EXPECT_FALSE(e.AddFunction("procedure Bad(", [](TPSCall&) {}));
    EXPECT_FALSE(e.AddFunction("function X(a: TDummyRecord): Integer;", [](TPSCall&) {}));
    EXPECT_FALSE(e.AddFunction("procedure Print(n: Integer);", [](TPSCall&) {}));
  };
  ASSERT_TRUE(s.Compile("var d: array of Double; v: Integer; ok: Boolean;\n"
                        "begin\n"
                        "  SetLength(d, 3); d[0] := 1; d[1] := 2; d[2] := 6;\n"
                        "  Print(FloatToStr(Mean([1.0, 2.5])) + ' ' + FloatToStr(Mean(d)));\n"
                        "  v := -1;\n"
                        "  ok := GetDiaAtMark('nomark', v);\n"
                        "  Print(IntToStr(v) + ' ' + IntToStr(Ord(ok)));\n"
                        "  if GetDiaAtMark('S1_CS', v) then Print(IntToStr(v));\n"
                        "  Fail(1);\n"
                        "end."))
      << s.Errors();
  EXPECT_FALSE(s.e.Execute());
  EXPECT_EQ(s.out, "1.75 3\n-1 0\n1234\n");
  // Both GetDiaAtMark calls reached the method before Fail stopped the run.
  EXPECT_EQ(channel.calls, 2);
  EXPECT_EQ(s.e.ExecErrorToString(), "host says no");
  EXPECT_EQ(s.e.ExecErrorRow(), 9);
}

// A host routine called during Execute sees Running true, and a nested Execute from it is refused
// with false while the outer run still succeeds.
TEST(PSScriptDebuggerTest, RunningFlagAndNoReentry) {
  Engine s;
  bool runningInside = false, reentered = true;
  s.extra = [&](TPSScriptDebugger& e) {
    e.AddFunction("procedure Probe;", [&](TPSCall&) {
      runningInside = s.e.Running();
      reentered = s.e.Execute();
    });
  };
  ASSERT_TRUE(s.Compile("begin Probe; end."));
  EXPECT_FALSE(s.e.Running());
  EXPECT_TRUE(s.e.Execute()) << s.e.ExecErrorToString();
  EXPECT_TRUE(runningInside);
  EXPECT_FALSE(reentered);
  EXPECT_FALSE(s.e.Running());
}

TEST(PSScriptDebuggerTest, RegistrationOnlyDuringCompileAndReset) {
  TPSScriptDebugger e;
  // Outside OnCompile registration is refused: AddFunction returns false and AddRegisteredVariable
  // -1.
  EXPECT_FALSE(e.AddFunction("procedure P;", [](TPSCall&) {}));
  EXPECT_EQ(e.AddRegisteredVariable("X", "Integer"), -1);
  int calls = 0;
  e.OnCompile = [&](TPSScriptDebugger& s) {
    ++calls;
    EXPECT_EQ(s.AddRegisteredVariable("X", "Integer"), 0);
  };
  e.Script = "begin X := 1; end.";
  ASSERT_TRUE(e.Compile());
  // The second compile gives X number 0 again, so the first compile's registration was dropped
  // rather than kept alongside.
  ASSERT_TRUE(e.Compile());  // registrations start over with each compilation
  EXPECT_EQ(calls, 2);
  // GetVarNo finds the name written in lower case.
  EXPECT_EQ(e.GetVarNo("x"), 0);
  // No SetPointerToData call is made, yet the program can still assign X.
  EXPECT_TRUE(e.Execute());  // an unbound variable lives inside the engine
}

}  // namespace

namespace {

// SetLength replaces an array while a var or const parameter still refers to one of its elements
// or to the whole array.
TEST(PSScriptDebuggerTest, ResizingAnArrayWhileAnElementIsAParameterIsSafe) {
  Engine s;
  ASSERT_TRUE(s.Compile("var a: array of Integer;\n"
                        "procedure Grow(var v: Integer);\nbegin\n  SetLength(a, 1000); v := 5; a[0] := 7;\nend;\n"
                        "function Total(const d: array of Integer): Integer;\nvar k: Integer;\nbegin\n"
                        "  SetLength(a, 0); Result := 0;\n  for k := 0 to High(d) do Result := Result + d[k];\nend;\n"
                        "begin\n  SetLength(a, 2); a[1] := 3;\n  Grow(a[1]);\n"
                        "  Print(IntToStr(a[0]) + ' ' + IntToStr(a[1]) + ' ' + IntToStr(Length(a)));\n"
                        "  a[1] := 4;\n  Print(IntToStr(Total(a)) + ' ' + IntToStr(Length(a)));\nend."))
      << s.Errors();
  // Grow: a[1] = 3 is carried into the new 1000-element array, v := 5 lands in the old one and
  // a[0] := 7 in the new, giving "7 3 1000". Total: d still sees 7, 4 and zeros, sum 11, while
  // SetLength(a, 0) leaves Length(a) = 0.
  ASSERT_TRUE(s.e.Execute()) << s.e.ExecErrorToString();
  // The parameter refers to the array as it was at the call.
  EXPECT_EQ(s.out, "7 3 1000\n11 0\n");
}

// Note reads k from Walk's frame and acc and depth from Outer's, through each frame's link to the
// frame of its enclosing routine.
TEST(PSScriptDebuggerTest, NestedRoutinesReachEnclosingVariables) {
  Engine s;
  ASSERT_TRUE(s.Run("function Outer(n: Integer): string;\n"
                    "var acc: string; depth: Integer;\n"
                    "  procedure Walk(k: Integer);\n"
                    "    procedure Note;\n    begin\n      acc := acc + IntToStr(k) + ':' + IntToStr(depth) + ' ';\n    end;\n"
                    "  begin\n    Inc(depth);\n    Note;\n    if k > 1 then Walk(k - 1);\n  end;\n"
                    "begin\n  acc := '';\n  depth := 0;\n  Walk(n);\n  Outer := acc;\nend;\n"
                    "begin\n  Print(Outer(3));\n  Print(Outer(2));\nend."))
      << s.Errors() << s.e.ExecErrorToString();
  // Outer(3) walks 3, 2, 1 at depths 1, 2, 3; each Outer call has its own acc and depth, so
  // Outer(2) restarts at depth 1.
  EXPECT_EQ(s.out, "3:1 2:2 1:3 \n2:1 1:2 \n");
}

}  // namespace

namespace {

// Deeply nested expressions around a recursive call use much native stack per
// level: the run stops before the thread's stack is exhausted.
TEST(PSScriptDebuggerTest, DeepRecursionWithNestedExpressionsStopsCleanly) {
  // Sixty parentheses around each recursive call make every level deep in native calls; with
  // MaxRecursion at 1000000 the recursion limit cannot trigger first, so the stack check must.
  std::string expr = "F(n - 1)";
  for (int i = 0; i < 60; ++i) expr = "(1 + " + expr + ")";
  std::string text = "function F(n: Integer): Integer;\nbegin\n  if n = 0 then Result := 0 else Result := " + expr +
                     ";\nend;\nbegin\n  Print(IntToStr(F(100000)));\nend.";
  std::string result;
  std::thread t([&] {  // on a worker thread, as the channel runs programs
    Engine s;
    s.e.MaxRecursion = 1000000;
    if (!s.Compile(text)) result = "compile: " + s.Errors();
    else if (s.e.Execute()) result = "ran: " + s.out;
    else result = s.e.ExecErrorToString();
  });
  t.join();
  // The run ends with this message instead of exhausting the thread's stack.
  EXPECT_EQ(result, "Stack overflow");
}

}  // namespace

namespace {

// Two channels run their programs on their own threads at the same time.
TEST(PSScriptDebuggerTest, EnginesOnSeveralThreadsAreIndependent) {
  // Each thread owns an engine and its own host variables; the 200 compile-and-run rounds stop at
  // the first failure.
  auto work = [](int seed, int32_t& counter, std::string& text, bool& ok) {
    TPSScriptDebugger e;
    int nc = -1, nt = -1;
    e.OnCompile = [&](TPSScriptDebugger& s) {
      nc = s.AddRegisteredVariable("Counter", "Integer");
      nt = s.AddRegisteredVariable("Text", "String");
    };
    e.OnExecute = [&](TPSScriptDebugger& s) {
      s.SetPointerToData(nc, &counter);
      s.SetPointerToData(nt, &text);
    };
    // Each run adds seed to Counter and sets Text to the new count, a dash and the first three
    // characters of the old Text; after 200 runs with seed 3 the count is 600 and the old Text
    // began with "597", hence "600-597".
    e.Script = "var k: Integer; begin for k := 1 to " + std::to_string(seed) +
               " do Counter := Counter + 1; Text := Format('%d-%s', [Counter, Copy(Text, 1, 3)]); end.";
    ok = true;
    for (int run = 0; run < 200 && ok; ++run) ok = e.Compile() && e.Execute();
  };
  int32_t c1 = 0, c2 = 0;
  std::string t1 = "one", t2 = "two";
  bool ok1 = false, ok2 = false;
  std::thread a([&] { work(3, c1, t1, ok1); });
  std::thread b([&] { work(5, c2, t2, ok2); });
  a.join();
  b.join();
  EXPECT_TRUE(ok1);
  EXPECT_TRUE(ok2);
  EXPECT_EQ(c1, 600);
  EXPECT_EQ(c2, 1000);
  EXPECT_EQ(t1, "600-597");
  EXPECT_EQ(t2, "1000-995");
}

}  // namespace

namespace {

// Directives inside braces or (* *) comments define, undefine and test symbols, and IFDEF blocks
// nest; {$R+} and {$I+} are skipped, unlike the include forms of $I.
TEST(PSScriptDebuggerTest, ConditionalDirectivesSelectCode) {
  Engine s;
  ASSERT_TRUE(s.Run("{$DEFINE TRACE}\n"
                    "begin\n"
                    "  {$IFDEF TRACE} Print('trace on'); {$ELSE} Print('trace off'); {$ENDIF}\n"
                    "  {$IFNDEF TRACE} Print('never'); {$ENDIF}\n"
                    "  {$IFDEF DEBUG} Print('debug'); {$IFDEF TRACE} Print('nested'); {$ENDIF} {$ENDIF}\n"
                    "  {$UNDEF TRACE}\n"
                    "  (*$IFDEF TRACE*) Print('gone'); (*$ELSE*) Print('undefined'); (*$ENDIF*)\n"
                    "  {$R+} {$I+} Print('other directives are ignored');\n"
                    "end."))
      << s.Errors() << s.e.ExecErrorToString();
  // DEBUG is never defined, so its block and the TRACE block nested in it drop out; after UNDEF
  // the (*$ELSE*) branch prints 'undefined'.
  EXPECT_EQ(s.out, "trace on\nundefined\nother directives are ignored\n");

  // Unbalanced directives and include forms are compile errors at the directive; the second $ELSE
  // starts at column 22, after "  {$IFDEF X} {$ELSE} ".
  struct Case {
    const char* text;
    int row, col;
    const char* fragment;
  } cases[] = {
      {"begin\n  {$IFDEF X}\nend.", 2, 3, "Missing $ENDIF"},
      {"begin\n  {$ENDIF}\nend.", 2, 3, "$ENDIF without $IFDEF"},
      {"begin\n  {$IFDEF X} {$ELSE} {$ELSE} {$ENDIF}\nend.", 2, 22, "$ELSE without $IFDEF"},
      {"begin\n  {$INCLUDE other.pas}\nend.", 2, 3, "Include directives are not supported"},
      {"begin\n  (*$I other.pas*)\nend.", 2, 3, "Include directives are not supported"},
  };
  for (const Case& c : cases) {
    Engine e;
    EXPECT_FALSE(e.Compile(c.text)) << c.text;
    ASSERT_EQ(e.e.CompilerMessageCount(), 1) << c.text;
    EXPECT_EQ(e.e.CompilerMessage(0).Row, c.row) << c.text << e.Errors();
    EXPECT_EQ(e.e.CompilerMessage(0).Col, c.col) << c.text << e.Errors();
    EXPECT_NE(e.e.CompilerMessage(0).Text.find(c.fragment), std::string::npos) << e.Errors();
  }
}

}  // namespace

namespace {

// Concatenates n copies of s, used to build deeply nested source.
std::string Repeat(const std::string& s, int n) {
  std::string r;
  for (int i = 0; i < n; ++i) r += s;
  return r;
}

// The compiler recurses with the nesting of the text and a run walks the
// tree it builds: text nested without bound (or a long operator chain, which
// builds a deep tree) is a compile error at its place, never a stack
// overflow of the host.
TEST(PSScriptDebuggerTest, DeeplyNestedTextIsACompileError) {
  // 20000 levels of each construct must be refused with a "too deeply nested" message at a
  // positive row.
  const int n = 20000;
  struct Case {
    const char* name;
    std::string text;
  } cases[] = {
      {"begin", "begin\n" + Repeat("begin ", n) + Repeat("end ", n) + "end."},
      {"if", "var a: Integer;\nbegin\n" + Repeat("if a = 0 then ", n) + "a := 1;\nend."},
      {"while", "var a: Integer;\nbegin\n" + Repeat("while a < 0 do ", n) + "a := 1;\nend."},
      {"try", "var a: Integer;\nbegin\n" + Repeat("try ", n) + "a := 1;" + Repeat(" finally end;", n) + "\nend."},
      {"case", "var a: Integer;\nbegin\n" + Repeat("case a of 0: ", n) + "a := 1" + Repeat(" end", n) + ";\nend."},
      {"routines", Repeat("procedure P;\n", n) + Repeat("begin end;\n", n) + "begin end."},
      {"array type", "type T = " + Repeat("array of ", n) + "Integer;\nvar a: T;\nbegin end."},
      {"record type", "type T = " + Repeat("record a: ", n) + "Integer;" + Repeat(" end;", n) + "\nbegin end."},
      {"integer chain", "var a, b: Integer;\nbegin b := 1;\n  a := " + Repeat("b + ", n) + "1;\nend."},
      {"real chain", "var a, b: Double;\nbegin b := 1;\n  a := " + Repeat("b * ", n) + "1;\nend."},
      {"boolean chain", "var a, b: Boolean;\nbegin b := True;\n  a := " + Repeat("b and ", n) + "b;\nend."},
      {"string chain", "var a, b: string;\nbegin b := 'x';\n  a := " + Repeat("b + ", n) + "'y';\nend."},
  };
  for (const Case& c : cases) {
    bool compiled = true;
    std::string errors;
    int row = 0;
    std::thread t([&] {  // on a worker thread, as the channel compiles
      Engine s;
      compiled = s.Compile(c.text);
      errors = s.Errors();
      if (s.e.CompilerMessageCount() > 0) row = s.e.CompilerMessage(0).Row;
    });
    t.join();
    EXPECT_FALSE(compiled) << c.name;
    EXPECT_NE(errors.find("too deeply nested"), std::string::npos) << c.name << ": " << errors;
    EXPECT_GT(row, 0) << c.name;
  }

  // Nesting and chains of a size that programs use compile and run.
  Engine s;
  // 150 terms of k with k = 2 sum to 300, inside 80 nested begin/if blocks and a three-level array
  // type, all sizes under the nesting bound.
  std::string sum = "Print(IntToStr(" + Repeat("k + ", 149) + "k));";
  ASSERT_TRUE(s.Run("type T = array of array of array of Integer;\nvar k: Integer; a: T;\nbegin\n  k := 2;\n" +
                    Repeat("begin if k > 0 then ", 80) + sum + Repeat(" end;", 80) + "\nend."))
      << s.Errors() << s.e.ExecErrorToString();
  EXPECT_EQ(s.out, "300\n");

  // A long else-if ladder nests one statement per branch.
  Engine ladder;
  std::string text = "var k: Integer;\nbegin\n  k := 299;\n";
  // 300 if-else branches nest each next statement inside the previous else; k = 299 matches only
  // the last test.
  for (int i = 0; i < 300; ++i) text += "  if k = " + std::to_string(i) + " then Print('" + std::to_string(i) + "') else\n";
  ASSERT_TRUE(ladder.Run(text + "  Print('none');\nend.")) << ladder.Errors() << ladder.e.ExecErrorToString();
  EXPECT_EQ(ladder.out, "299\n");
}

}  // namespace

namespace {

// Global variables may hold static arrays up to the compiler's bound; a
// dynamic array is bounded by the storage of all its elements, as a static
// one is, not by its element count alone.
TEST(PSScriptDebuggerTest, LargeArraysWithinTheBoundsRunAndBeyondThemFail) {
  Engine s;
  // Large globals: 200000 integer cells, 20000 strings and 10000 dynamic arrays; a[1] is still
  // zero, so the sum prints 7.
  ASSERT_TRUE(s.Run("var a: array[1..200000] of Integer; t: array[1..20000] of string;\n"
                    "  d: array[0..9999] of array of Double;\n"
                    "begin\n  a[200000] := 7; t[20000] := 'x'; SetLength(d[9999], 3); d[9999][2] := 1.5;\n"
                    "  Print(IntToStr(a[200000] + a[1]) + t[20000] + FloatToStr(d[9999][2]));\nend."))
      << s.Errors() << s.e.ExecErrorToString();
  EXPECT_EQ(s.out, "7x1.5\n");
  // Running again reuses the same engine with the same large frame.
  EXPECT_TRUE(s.e.Execute()) << s.e.ExecErrorToString();  // a second run of the same engine

  Engine big;
  // 20000 records of 1000 Doubles each need 20,000,000 cells, so SetLength fails with Out of
  // memory at row 4 although the count 20000 alone is small.
  ASSERT_TRUE(big.Compile("type R = record v: array[1..1000] of Double; end;\nvar a: array of R;\n"
                          "begin\n  SetLength(a, 20000);\nend."))
      << big.Errors();
  EXPECT_FALSE(big.e.Execute());
  EXPECT_EQ(big.e.ExecErrorToString(), "Out of memory");
  EXPECT_EQ(big.e.ExecErrorRow(), 4);
}

}  // namespace

namespace {

// One engine serves the channel's worker thread and the GUI thread: while
// one thread compiles, the engine is busy, and a Compile or Execute from the
// other is refused without disturbing it.
TEST(PSScriptDebuggerTest, CompilingClaimsTheEngineAgainstOtherThreads) {
  // One engine shared by the test thread and a worker; when block is set, OnCompile holds the
  // worker inside Compile until release.
  TPSScriptDebugger e;
  std::mutex lock;
  std::condition_variable changed;
  bool block = false, inside = false, release = false;
  std::string out;
  e.OnCompile = [&](TPSScriptDebugger& s) {
    s.AddFunction("procedure Print(const s: string);", [&](TPSCall& c) { out += c.GetString(0); });
    std::unique_lock l(lock);
    // The first compile passes through without waiting.
    if (!block) return;
    inside = true;
    changed.notify_all();
    // Waits with the lock released until the main thread sets release.
    changed.wait(l, [&] { return release; });
  };
  e.Script = "begin Print('first'); end.";
  ASSERT_TRUE(e.Compile());
  ASSERT_TRUE(e.Execute());
  e.Script = "begin Print('second'); end.";
  block = true;
  bool compiled = false;
  std::thread worker([&] { compiled = e.Compile(); });
  {
    std::unique_lock l(lock);
    // Waits until the worker is inside OnCompile, bounded so a hang fails the test instead of
    // stalling it.
    EXPECT_TRUE(changed.wait_for(l, std::chrono::seconds(20), [&] { return inside; }));
  }
  // During another thread's compile the engine reports Running and refuses both Compile and
  // Execute.
  EXPECT_TRUE(e.Running());
  EXPECT_FALSE(e.Compile());
  EXPECT_FALSE(e.Execute());
  {
    std::lock_guard l(lock);
    release = true;
    changed.notify_all();
  }
  worker.join();
  EXPECT_TRUE(compiled);
  EXPECT_FALSE(e.Running());
  // After the worker finishes, the program it compiled runs; an error-free run leaves an empty
  // error string.
  ASSERT_TRUE(e.Execute()) << e.ExecErrorToString();
  EXPECT_EQ(out, "firstsecond");
  EXPECT_EQ(e.ExecErrorToString(), "");
}

}  // namespace
