// Runs the corpus programs with the script engine and compares their output
// with the same programs compiled natively by Free Pascal, where installed.
#include "platform/script/PSScriptDebugger.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Binary mode returns the bytes unchanged, with no newline translation.
std::string ReadFile(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// The names are sorted because directory_iterator order is unspecified. This keeps the test order
// and the generated native program, and therefore its cache key, the same from run to run.
std::vector<std::string> CorpusNames() {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(LUMENO_SCRIPT_CORPUS))
    if (e.path().extension() == ".pas") names.push_back(e.path().stem().string());
  std::sort(names.begin(), names.end());
  return names;
}

std::string CorpusText(const std::string& name) { return ReadFile(fs::path(LUMENO_SCRIPT_CORPUS) / (name + ".pas")); }

// Output of every corpus program under Free Pascal, by name; compiled as one
// program (each corpus program becomes a procedure) so fpc runs only once.
class NativeOutput {
public:
  // The function-local static builds the native output at most once per process, and only when a
  // test first needs it.
  static NativeOutput& Get() {
    static NativeOutput n;
    return n;
  }
  // available becomes true only after the native output has been read. Otherwise problem holds the
  // reason.
  bool available = false;
  std::string problem;
  // Maps each corpus name to its printed lines, each of which ends in a newline.
  std::map<std::string, std::string> output;

private:
  NativeOutput() {
    std::string fpc = LUMENO_FPC;
    if (fpc.empty() || access(fpc.c_str(), X_OK) != 0) {
      problem = "fpc is not installed";
      return;
    }
    // The prelude defines Print with WriteLn, so corpus programs call the same Print that
    // RunScript registers as a host function.
    std::string src = "program corpus;\n{$mode delphi}{$H+}\nuses SysUtils, Math;\n"
                      "procedure Print(const s: string); begin WriteLn(s); end;\n";
    std::string mainBody;
    for (const std::string& name : CorpusNames()) {
      std::string text = CorpusText(name);
      // The last "end." becomes "end;", so the main block of each program turns into the body of
      // procedure Case_name. Texts with no "end." are left out and get no entry in output.
      size_t end = text.rfind("end.");
      if (end == std::string::npos) continue;
      text.replace(end, 4, "end;");
      src += "procedure Case_" + name + ";\n" + text + "\n";
      // A caught floating-point fault can leave the FPU flags set: clear them
      // so that they do not surface in the next program.
      mainBody += "  WriteLn('#case " + name + "');\n  try Case_" + name +
                  "; except on E: Exception do WriteLn('uncaught ', E.Message); end;\n  ClearExceptions(False);\n";
    }
    src += "begin\n" + mainBody + "end.\n";

    // Every test runs in a process of its own: the native output is kept in
    // the build tree, keyed by the program text, so fpc runs once per corpus.
    uint64_t key = 1469598103934665603ULL;
    // The hash covers both the source and the compiler path, so a changed corpus or a different
    // fpc leads to a new cache file.
    for (char c : src + fpc) key = (key ^ static_cast<unsigned char>(c)) * 1099511628211ULL;
    fs::path cache = LUMENO_SCRIPT_ORACLE_CACHE;
    std::error_code ec;
    fs::create_directories(cache, ec);
    fs::path result = cache / (std::to_string(key) + ".out");
    // An exclusive flock serialises parallel test processes: one builds a missing result while the
    // others wait and then find it. If the lock file cannot be opened, the code carries on without
    // the lock.
    int lock = open((cache / "lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (lock >= 0) flock(lock, LOCK_EX);
    // Build sets problem on failure and leaves no result file, so a later process tries again.
    if (!fs::exists(result)) Build(fpc, src, result);
    if (lock >= 0) close(lock);
    if (!problem.empty()) return;
    std::istringstream in(ReadFile(result));
    std::string line, current;
    while (std::getline(in, line)) {
      // rfind with position 0 is a prefix test. Lines before any marker are filed under the empty
      // name.
      if (line.rfind("#case ", 0) == 0) current = line.substr(6);
      else output[current] += line + "\n";
    }
    available = true;
  }

  // Compiles and runs in a fresh temporary directory. The output is copied to a .tmp file in the
  // cache and then renamed, so a reader never sees a partly written result.
  void Build(const std::string& fpc, const std::string& src, const fs::path& result) {
    char tmpl[] = "/tmp/lumeno-script-oracle-XXXXXX";
    if (!mkdtemp(tmpl)) {
      problem = "no temporary directory";
      return;
    }
    fs::path dir = tmpl;
    std::ofstream(dir / "corpus.pas") << src;
    // -FE puts the executable into the temporary directory. The compiler's messages go to fpc.log
    // so they can be shown on failure.
    std::string cmd = fpc + " -O1 -FE" + dir.string() + " " + (dir / "corpus.pas").string() + " > " +
                      (dir / "fpc.log").string() + " 2>&1";
    if (std::system(cmd.c_str()) != 0) {
      problem = "fpc failed:\n" + ReadFile(dir / "fpc.log");
    } else if (std::system(((dir / "corpus").string() + " > " + (dir / "out.txt").string()).c_str()) != 0) {
      problem = "native corpus program failed";
    } else {
      fs::path tmp = result;
      tmp += ".tmp";
      std::error_code ec;
      fs::copy_file(dir / "out.txt", tmp, fs::copy_options::overwrite_existing, ec);
      if (!ec) fs::rename(tmp, result, ec);
      if (ec) problem = "cannot store the native output: " + ec.message();
    }
    // The temporary directory is removed on every outcome.
    fs::remove_all(dir);
  }
};

// Collects Print output through a host function registered in OnCompile. A compile failure returns
// "compile failed:" with every message; a run failure returns the output so far plus the error and
// its row:col. The tests look for these markers.
std::string RunScript(const std::string& text) {
  TPSScriptDebugger engine;
  std::string out;
  engine.OnCompile = [&](TPSScriptDebugger& e) {
    e.AddFunction("procedure Print(const s: string);", [&](TPSCall& c) { out += c.GetString(0) + "\n"; });
  };
  engine.Script = text;
  if (!engine.Compile()) {
    std::string m = "compile failed:";
    for (int i = 0; i < engine.CompilerMessageCount(); ++i) m += " " + engine.CompilerErrorToStr(i);
    return m;
  }
  if (!engine.Execute())
    return out + "run failed: " + engine.ExecErrorToString() + " at " + std::to_string(engine.ExecErrorRow()) + ":" +
           std::to_string(engine.ExecErrorCol());
  return out;
}

class ScriptCorpusTest : public ::testing::TestWithParam<std::string> {};

TEST_P(ScriptCorpusTest, OutputMatchesFreePascal) {
  std::string ours = RunScript(CorpusText(GetParam()));
  // The engine must compile and run cleanly before any comparison. Only a missing fpc skips the
  // test; any other native problem fails it.
  ASSERT_EQ(ours.find("compile failed"), std::string::npos) << ours;
  ASSERT_EQ(ours.find("run failed"), std::string::npos) << ours;
  NativeOutput& native = NativeOutput::Get();
  if (!native.available) {
    if (native.problem == "fpc is not installed") GTEST_SKIP() << native.problem;
    FAIL() << native.problem;
  }
  EXPECT_EQ(ours, native.output[GetParam()]);
}

// Damaged program texts (characters dropped, duplicated or replaced) must
// end in a compiler message or a run result, never in a crash or a hang.
TEST_P(ScriptCorpusTest, DamagedTextNeverCrashes) {
  const std::string text = CorpusText(GetParam());
  // A fixed seed in a linear congruential step makes every run damage the texts in the same way.
  // Each call returns the state shifted right by 8 bits.
  uint32_t seed = 12345;
  auto next = [&seed] {
    seed = seed * 1664525u + 1013904223u;
    return seed >> 8;
  };
  // sizeof junk - 1 leaves out the terminating NUL, so only the listed characters get picked.
  const char junk[] = "()[];:=.,'+-*/<>^@$#{}0123456789 abcEeND";
  int compiled = 0;
  for (int round = 0; round < 150; ++round) {
    std::string t = text;
    int edits = 1 + static_cast<int>(next() % 4);
    // Each round makes 1 to 4 edits. The empty check avoids a modulo by zero once the whole text
    // has been erased.
    for (int k = 0; k < edits && !t.empty(); ++k) {
      size_t at = next() % t.size();
      switch (next() % 3) {
        // Erases 1 to 12 characters, inserts a copy of up to 12 characters taken from elsewhere in
        // the text, or replaces one character with a junk character. erase and substr clamp at the
        // end of the string.
        case 0: t.erase(at, 1 + next() % 12); break;
        case 1: t.insert(at, t.substr(next() % t.size(), 1 + next() % 12)); break;
        default: t[at] = junk[next() % (sizeof junk - 1)]; break;
      }
    }
    TPSScriptDebugger engine;
    // The step and recursion limits bound damaged programs that loop or recurse forever. Print
    // discards its text.
    engine.MaxSteps = 20000;
    engine.MaxRecursion = 50;
    engine.OnCompile = [](TPSScriptDebugger& e) { e.AddFunction("procedure Print(const s: string);", [](TPSCall&) {}); };
    engine.Script = t;
    if (engine.Compile()) {
      ++compiled;
      engine.Execute();
    } else {
      // A failed compile must leave at least one message.
      ASSERT_GT(engine.CompilerMessageCount(), 0);
    }
  }
  SUCCEED() << compiled << " damaged texts still compiled";
}

// The corpus file names become the test names, so they must be valid test names.
INSTANTIATE_TEST_SUITE_P(Corpus, ScriptCorpusTest, ::testing::ValuesIn(CorpusNames()),
                         [](const ::testing::TestParamInfo<std::string>& i) { return i.param; });

}  // namespace
