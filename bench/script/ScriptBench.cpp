// Script engine benchmark.
//
// 1. Compile plus run of a typical post program (about 50 lines) that reads
//    a few bound variables, computes and writes results; target under 1 ms.
// 2. A 10-million-iteration arithmetic loop, run by the script engine and by
//    Lua 5.4 doing the same loop; prints the ratio (target below 2).
#include "platform/script/PSScriptDebugger.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#ifdef LUMENO_HAVE_LUA
#include <lua.hpp>
#endif

namespace {

using Clock = std::chrono::steady_clock;

// Has two script-engine benchmarks. BenchPostProgram compiles and runs a post program whose global
// variables are bound to the fields of a Slots instance, once to check it and then 5,000 timed
// times, summing compile and run time separately. BenchLoopScript and BenchLoopLua each run the
// same 10-million-iteration arithmetic loop three times and keep the best time. main prints the
// script/Lua ratio only when both loops produced a time.
double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

// The program reads the S1 inputs and writes S1_Cone, S1_DiaDelta, S1_Para, S1_Result and
// S1_Class. PartCount is bound to a field that keeps its value between runs, so it grows by one on
// every run.
const char* kPostProgram = R"(program SectionPost;
const
  Tol = 0.0150;
  Steps = 8;
var
  k, bad: Integer;
  sum, avg, dev, lo, hi, v: Double;
  values: array[0..Steps - 1] of Double;
  verdict: string;

function Clamp(x, a, b: Double): Double;
begin
  if x < a then Result := a
  else if x > b then Result := b
  else Result := x;
end;

begin
  // Spread the measured diameter over the section and check its cone.
  for k := 0 to Steps - 1 do
    values[k] := S1_DMin + (S1_DMax - S1_DMin) * k / (Steps - 1);
  sum := 0;
  lo := values[0];
  hi := values[0];
  for k := 0 to Steps - 1 do
  begin
    v := values[k];
    sum := sum + v;
    if v < lo then lo := v;
    if v > hi then hi := v;
  end;
  avg := sum / Steps;
  dev := 0;
  for k := 0 to Steps - 1 do dev := dev + Sqr(values[k] - avg);
  dev := Sqrt(dev / (Steps - 1));
  bad := 0;
  if Abs(S1_Cone) > Tol then Inc(bad);
  if Abs(S1_Cyl) > Tol then Inc(bad);
  if S1_Straight > 2 * Tol then Inc(bad);
  S1_Cone := Clamp(S1_Cone * 1000, -99.9, 99.9) / 1000;
  S1_DiaDelta := hi - lo;
  S1_Para := Round(dev * 1E6);
  if bad = 0 then verdict := 'OK' else verdict := 'NOK ' + IntToStr(bad);
  S1_Result := verdict + ' ' + FormatFloat('0.0000', avg);
  PartCount := PartCount + 1;
  if PartCount mod 100 = 0 then
    S1_Result := S1_Result + ' #' + IntToStr(PartCount);
  case bad of
    0: S1_Class := 1;
    1: S1_Class := 2;
  else
    S1_Class := 3;
  end;
end.
)";

struct Slots {
  double dmin = 24.990, dmax = 25.004, cone = 0.004, cyl = 0.002, straight = 0.001, diaDelta = 0;
  int32_t para = 0, partCount = 0, cls = 0;
  std::string result;
};

void BenchPostProgram() {
  Slots s;
  TPSScriptDebugger engine;
  // The order of this table matters: numbers[i], returned during compile, is bound to vars[i].addr
  // during execute.
  struct Var {
    const char* name;
    const char* type;
    void* addr;
  } vars[] = {{"S1_DMin", "Double", &s.dmin},         {"S1_DMax", "Double", &s.dmax},
              {"S1_Cone", "Double", &s.cone},         {"S1_Cyl", "Double", &s.cyl},
              {"S1_Straight", "Double", &s.straight}, {"S1_DiaDelta", "Double", &s.diaDelta},
              {"S1_Para", "Integer", &s.para},        {"PartCount", "Integer", &s.partCount},
              {"S1_Class", "Integer", &s.cls},        {"S1_Result", "String", &s.result}};
  std::vector<int> numbers;
  engine.OnCompile = [&](TPSScriptDebugger& e) {
    // Compile calls this again on every compile, so numbers is cleared to keep one entry per
    // variable.
    numbers.clear();
    // These host functions are declared so scripts that call them compile. ShowMessage does
    // nothing, and Mean always returns 0.
    e.AddFunction("procedure ShowMessage(const s: string);", [](TPSCall&) {});
    e.AddFunction("function Mean(const Data: array of Double): Extended;", [](TPSCall& c) { c.SetResultReal(0); });
    for (const Var& v : vars) numbers.push_back(e.AddRegisteredVariable(v.name, v.type));
  };
  engine.OnExecute = [&](TPSScriptDebugger& e) {
    // Each run rebinds the registered variables to the Slots fields, which live until the function
    // returns.
    for (size_t i = 0; i < numbers.size(); ++i) e.SetPointerToData(numbers[i], vars[i].addr);
  };
  engine.Script = kPostProgram;
  // A first compile and run outside the timing proves the program works before anything is
  // measured.
  if (!engine.Compile()) {
    std::printf("compile failed: %s\n", engine.CompilerErrorToStr(0).c_str());
    return;
  }
  if (!engine.Execute()) {
    std::printf("run failed: %s\n", engine.ExecErrorToString().c_str());
    return;
  }
  // The check run plus 5,000 timed runs leave PartCount at 5,001, which is the part count printed
  // at the end.
  const int runs = 5000;
  double compileTime = 0, runTime = 0;
  for (int i = 0; i < runs; ++i) {
    auto t0 = Clock::now();
    engine.Compile();
    auto t1 = Clock::now();
    engine.Execute();
    auto t2 = Clock::now();
    compileTime += Seconds(t0, t1);
    runTime += Seconds(t1, t2);
  }
  std::printf("post program (%d runs): compile %.1f us + run %.1f us = %.1f us per run (target < 1000 us)\n", runs,
              compileTime / runs * 1e6, runTime / runs * 1e6, (compileTime + runTime) / runs * 1e6);
  std::printf("  last result: %s, part count %d\n", s.result.c_str(), s.partCount);
}

// The loop ends by calling the host's Report, which copies s and x out so the printed values show
// what the script computed.
const char* kLoopScript = R"(var
  i, s: Int64;
  x: Double;
begin
  s := 0;
  x := 0;
  for i := 1 to 10000000 do
  begin
    s := s + (i mod 7) * 3 - i div 5;
    x := x + i * 0.5;
  end;
  Report(s, x);
end.
)";

// For positive i, Lua's % and // give the same results as mod and div, so both loops compute the
// same s and x.
const char* kLoopLua = R"(local s = 0
local x = 0.0
for i = 1, 10000000 do
  s = s + (i % 7) * 3 - i // 5
  x = x + i * 0.5
end
return s, x
)";

double BenchLoopScript() {
  TPSScriptDebugger engine;
  // MaxSteps is set to 100,000,000, ten times the loop's iteration count.
  engine.MaxSteps = 100'000'000;
  int64_t s = 0;
  double x = 0;
  engine.OnCompile = [&](TPSScriptDebugger& e) {
    e.AddFunction("procedure Report(s: Int64; x: Double);", [&](TPSCall& c) {
      s = c.GetInt(0);
      x = c.GetReal(1);
    });
  };
  engine.Script = kLoopScript;
  if (!engine.Compile()) {
    std::printf("compile failed: %s\n", engine.CompilerErrorToStr(0).c_str());
    return 0;
  }
  // The best of three runs is kept, which damps scheduler noise.
  double best = 1e9;
  for (int rep = 0; rep < 3; ++rep) {
    auto t0 = Clock::now();
    if (!engine.Execute()) std::printf("run failed: %s\n", engine.ExecErrorToString().c_str());
    best = std::min(best, Seconds(t0, Clock::now()));
  }
  std::printf("loop, script engine: %.1f ms (s=%lld x=%.1f)\n", best * 1e3, static_cast<long long>(s), x);
  return best;
}

double BenchLoopLua() {
#ifdef LUMENO_HAVE_LUA
  lua_State* L = luaL_newstate();
  luaL_openlibs(L);
  double best = 1e9;
  long long s = 0;
  double x = 0;
  for (int rep = 0; rep < 3; ++rep) {
    auto t0 = Clock::now();
    if (luaL_dostring(L, kLoopLua) != LUA_OK) {
      std::printf("lua failed: %s\n", lua_tostring(L, -1));
      break;
    }
    best = std::min(best, Seconds(t0, Clock::now()));
    // The chunk returns two values, s at index −2 and x at index −1. lua_settop then empties the
    // stack before the next run.
    s = lua_tointeger(L, -2);
    x = lua_tonumber(L, -1);
    lua_settop(L, 0);
  }
  lua_close(L);
  std::printf("loop, Lua 5.4:       %.1f ms (s=%lld x=%.1f)\n", best * 1e3, s, x);
  return best;
#else
  // Without Lua this returns 0, and main then skips the ratio.
  std::printf("loop, Lua 5.4: not built (liblua5.4-dev missing)\n");
  return 0;
#endif
}

}  // namespace

int main() {
  BenchPostProgram();
  double ours = BenchLoopScript();
  double lua = BenchLoopLua();
  if (ours > 0 && lua > 0) std::printf("loop ratio script/Lua: %.2f (target < 2)\n", ours / lua);
  return 0;
}
