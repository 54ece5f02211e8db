/*
 * Tests the session table, the engine start-up sequence, the per-connection TVnlServices object
 * and the relation-set helpers. TTestSession records connect and close calls, appending its tag to
 * an optional vector on Close, so tests can see which sessions were closed and in what order.
 * ServicesTest loads the message table and gives a TVnlServices for session 1 with connection id
 * 4711. Its private folder lies in a fresh temporary directory, where log files named after the
 * connection id are written.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include "engine/language/ExternalCalls.h"
#include "engine/storage/SessionList.h"
#include "engine/storage/VnlEngineStartup.h"
#include "engine/storage/VnlError.h"
#include "engine/storage/VnlRelationSet.h"
#include "engine/storage/VnlServices.h"

namespace fs = std::filesystem;

namespace {

class TTestSession : public TVnlSession {
public:
  // Closed may be null, and then Close only clears the flag.
  explicit TTestSession(std::vector<int>* closed = nullptr, int tag = 0) : Closed(closed), Tag(tag) {}
  bool IsConnected() override { return Connected; }
  int16_t Connect(int) override {
    Connected = true;
    return 1;
  }
  void Close() override {
    Connected = false;
    if (Closed) Closed->push_back(Tag);
  }
  bool Connected = false;
  std::vector<int>* Closed;
  int Tag;
};

class TempDir {
public:
  TempDir() {
    std::random_device rd;
    // Two random numbers make collisions between runs unlikely.
    Path = fs::temp_directory_path() / ("lumeno-services-" + std::to_string(rd()) + std::to_string(rd()));
    fs::create_directories(Path);
  }
  ~TempDir() {
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing inside the destructor.
    fs::remove_all(Path, ec);
  }
  fs::path Path;
};

std::string ReadFile(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class ServicesTest : public ::testing::Test {
protected:
  void SetUp() override {
    // The message table is needed so that error codes below can be turned into text.
    VnlLoadMessages();
    services.ConnectionId = 4711;
    services.SetPrivateDirectory(dir.Path.string());
  }
  TempDir dir;
  TVnlServices services{1};
};

}  // namespace

TEST(SessionList, HundredSessionsAndNumberReuse) {
  TSessionList list;
  // Session numbers run from 1 to 100, and Add returns -1 once all are taken.
  for (int i = 1; i <= 100; ++i) ASSERT_EQ(list.Add(std::make_unique<TTestSession>()), i);
  EXPECT_EQ(list.Add(std::make_unique<TTestSession>()), -1);  // the 101st is refused
  list.GetSession(3)->Connect(3);
  EXPECT_TRUE(list.IsConnected(3));
  // Remove frees the number, so the slot reports neither existence nor connection and yields null.
  list.Remove(3);
  EXPECT_FALSE(list.Exists(3));
  EXPECT_FALSE(list.IsConnected(3));
  EXPECT_EQ(list.GetSession(3), nullptr);
  list.Remove(7);
  // Freed numbers come back lowest first.
  EXPECT_EQ(list.Add(std::make_unique<TTestSession>()), 3);  // lowest free number first
  EXPECT_EQ(list.Add(std::make_unique<TTestSession>()), 7);
  EXPECT_EQ(list.Add(std::make_unique<TTestSession>()), -1);
  EXPECT_FALSE(list.Exists(0));
  EXPECT_FALSE(list.Exists(101));
  // Removing an unused or out-of-range number does nothing.
  list.Remove(500);  // nothing to remove
}

TEST(SessionList, ThreadsGetDistinctNumbers) {
  TSessionList list;
  std::vector<std::vector<int>> numbers(4);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&list, &numbers, t] {
      for (int i = 0; i < 30; ++i) {
        const int n = list.Add(std::make_unique<TTestSession>());
        numbers[static_cast<size_t>(t)].push_back(n);
        if (n > 0 && i % 3 == 0) {
          list.Remove(n);
          numbers[static_cast<size_t>(t)].back() = 0;
        }
      }
    });
  for (std::thread& th : threads) th.join();
  std::set<int> held;
  int refused = 0;
  for (const auto& v : numbers)
    for (int n : v) {
      if (n < 0) ++refused;
      if (n > 0) {
        EXPECT_TRUE(held.insert(n).second) << n;  // no number handed out twice
      }
    }
  // Across four threads, held numbers and refusals together make 80, and every held number still
  // exists.
  EXPECT_EQ(held.size() + static_cast<size_t>(refused), 80u);
  for (int n : held) EXPECT_TRUE(list.Exists(n));
}

TEST(SessionList, DestroyClosesEverySession) {
  std::vector<int> closed;
  {
    TSessionList list;
    list.Add(std::make_unique<TTestSession>(&closed, 1));
    list.Add(std::make_unique<TTestSession>(&closed, 2));
    // Remove closes its session at once, and the list's destructor closes the rest.
    list.Remove(1);
    EXPECT_EQ(closed, std::vector<int>{1});
  }
  EXPECT_EQ(closed, (std::vector<int>{1, 2}));
}

TEST(EngineStartup, StepsRunInOrderAndStopInReverse) {
  // Static, so the capture-less lambdas can reach it.
  static std::vector<int> order;
  order.clear();
  // Record the steps that the libraries above this one fill in.
  VnlSetStartupStep(vssLanguageClasses, [] { order.push_back(8); }, [] { order.push_back(-8); });
  VnlSetStartupStep(vssInterpreterClasses, [] { order.push_back(17); }, [] { order.push_back(-17); });
  VnlSetStartupStep(vssClientInterface, [] { order.push_back(18); }, [] { order.push_back(-18); });
  VnlSetStartupStep(vssCgiHooks, [] { order.push_back(12); }, [] { order.push_back(-12); });

  // Steps run in the engine's own order, not in the order they were registered: the CGI hooks were
  // set last yet ran second. A second call does nothing.
  VnlEngineStartup();
  VnlEngineStartup();  // once per process
  EXPECT_TRUE(VnlEngineStarted());
  EXPECT_EQ(order, (std::vector<int>{8, 12, 17, 18}));
  ASSERT_NE(VnlSessionList(), nullptr);
  // Start-up also creates the session list and loads the messages, so code 178 formats.
  EXPECT_EQ(VnlFormatErrorMessage(178, ""), "Division by zero");  // message table loaded

  std::vector<int> closed;
  const int n = VnlSessionList()->Add(std::make_unique<TTestSession>(&closed, 9));
  EXPECT_TRUE(VnlSessionExists(n));
  EXPECT_EQ(VnlGetSession(n), VnlSessionList()->GetSession(n));
  VnlGetSession(n)->Connect(n);
  EXPECT_TRUE(VnlSessionIsConnected(n));

  // Shutdown runs the stop functions in reverse order and closes sessions still listed. It then
  // drops the list, so later session queries find nothing.
  VnlEngineShutdown();
  EXPECT_FALSE(VnlEngineStarted());
  EXPECT_EQ(order, (std::vector<int>{8, 12, 17, 18, -18, -17, -12, -8}));
  EXPECT_EQ(closed, std::vector<int>{9});  // the session list closed the remaining session
  EXPECT_EQ(VnlSessionList(), nullptr);
  EXPECT_FALSE(VnlSessionExists(n));
  // Clears the steps, so later tests start without them.
  for (int step : {vssLanguageClasses, vssInterpreterClasses, vssClientInterface, vssCgiHooks})
    VnlSetStartupStep(step, nullptr, nullptr);
}

TEST_F(ServicesTest, CreationDefaults) {
  EXPECT_EQ(services.SessionNumber, 1);
  EXPECT_EQ(services.SeparatorChar, ',');
  EXPECT_EQ(services.BlobBlockSize, 512);
  EXPECT_EQ(services.LanguageDriverName, "*");
  EXPECT_EQ(services.ReadsEnabled, 1);
  EXPECT_EQ(services.CollationFlags, 1);
  ASSERT_NE(services.ExternalCalls, nullptr);
  // No coder or solver is attached yet, and the external-call table starts empty, so no name is
  // found.
  EXPECT_EQ(services.Coder, nullptr);
  EXPECT_EQ(services.Solver, nullptr);
  uint16_t number;
  TMemberAttributes a;
  EXPECT_FALSE(services.ExternalCalls->FindExternalByName("AnyProc", number, a));
  // SetPrivateDirectory ends the folder with '/'.
  EXPECT_EQ(services.PrivateDirectory.back(), '/');
}

TEST_F(ServicesTest, ErrorState) {
  std::string message;
  services.GetErrorMessage(message);
  EXPECT_EQ(message, "");
  services.SetError(88, "Kunde");
  // SetError stores the code negated together with the name used in the message. State 1 means
  // recorded without a place.
  EXPECT_EQ(services.ErrorCode, -88);
  EXPECT_EQ(services.ErrorState, 1);
  services.GetErrorMessage(message);
  EXPECT_EQ(message, "Table \"Kunde\" not found");
  // While an error is recorded, another SetError leaves code and name unchanged.
  services.SetError(9999, "other");  // marks an error already recorded
  EXPECT_EQ(services.ErrorCode, -88);
  EXPECT_EQ(services.ErrorName, "Kunde");

  // Tabs in the context become blanks, and state 2 marks an error that has a place.
  services.SetErrorAt(45, "%", false, "a\t%\tb", 3);  // an error is recorded: only its place is added
  EXPECT_EQ(services.ErrorCode, -88);
  EXPECT_EQ(services.ErrorState, 2);
  EXPECT_EQ(services.ErrorContext, "a % b");
  EXPECT_EQ(services.ErrorPosition, 3);
  services.SetErrorAt(41, "", false, "x", 9);  // a placed error stays
  EXPECT_EQ(services.ErrorCode, -88);
  EXPECT_EQ(services.ErrorPosition, 3);
  // With true, the new code, context and place replace the placed error.
  services.SetErrorAt(41, "", true, "y", 1);
  EXPECT_EQ(services.ErrorCode, -41);
  EXPECT_EQ(services.ErrorContext, "y");
  services.ClearError();
  EXPECT_EQ(services.ErrorState, 0);
  EXPECT_EQ(services.ErrorCode, 0);
  EXPECT_EQ(services.ErrorName, "");
}

TEST_F(ServicesTest, LogLevelsAndErrorLines) {
  // Levels above 4 are clamped to 4, and opening the log returns 0.
  EXPECT_EQ(services.SetLogLevel(7), 0);
  EXPECT_EQ(services.LogLevel, 4);
  const fs::path log = dir.Path / "VnlLog4711_01.txt";
  ASSERT_TRUE(fs::exists(log));
  services.SetError(88, "Kunde");
  services.SetError(19, "");  // recorded, not logged
  EXPECT_EQ(services.ErrorCode, -19);
  services.SetLogLevel(1);
  EXPECT_EQ(services.LogLevel, 1);
  // A level 2 message is dropped while the log level is 1.
  services.WriteLog(2, "Test", "not written at level 1");
  // Level 0 closes the log, which writes the closing line.
  services.SetLogLevel(0);
  EXPECT_EQ(services.LogLevel, 0);
  const std::string text = ReadFile(log);
  std::vector<std::string> lines;
  std::stringstream s(text);
  for (std::string line; std::getline(s, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 3u);
  // date and time, level padded to 2, source padded to 20, then the text
  EXPECT_EQ(lines[0].substr(19), " 1            ServicesVarnelDB log file opened");
  EXPECT_EQ(lines[1].substr(19), " 2            Error 88Table \"Kunde\" not found");
  EXPECT_EQ(lines[2].substr(19), " 1            ServicesVarnelDB log file closed");
  // The '-' at index 4 follows a four-digit year in the timestamp.
  EXPECT_EQ(lines[0][4], '-');
  EXPECT_EQ(services.SetLogLevel(3), 0);  // a closed log opens again
  EXPECT_EQ(services.LogLevel, 3);
}

TEST_F(ServicesTest, LogRotationKeepsFiveGenerations) {
  for (int n = 1; n <= 5; ++n) std::ofstream(dir.Path / ("VnlLog4711_0" + std::to_string(n) + ".txt")) << "gen" << n;
  // Opening shifts _01 to _04 up one number each, drops the old _05 and starts a new _01.
  ASSERT_EQ(services.SetLogLevel(2), 0);
  EXPECT_NE(ReadFile(dir.Path / "VnlLog4711_01.txt").find("log file opened"), std::string::npos);
  for (int n = 2; n <= 5; ++n)
    EXPECT_EQ(ReadFile(dir.Path / ("VnlLog4711_0" + std::to_string(n) + ".txt")), "gen" + std::to_string(n - 1));
  EXPECT_FALSE(fs::exists(dir.Path / "VnlLog4711_06.txt"));  // the oldest is gone
  services.SetLogLevel(0);
}

TEST(Services, LogWithoutPrivateDirectoryGoesToTheTemporaryDirectory) {
  TVnlServices services(5);
  services.ConnectionId = 815;
  ASSERT_TRUE(services.PrivateDirectory.empty());
  // With no private folder, the log goes to the temporary directory and its name carries the
  // connection id and a two-digit generation.
  const fs::path name(services.LogFileName(2));
  EXPECT_EQ(name.filename(), "VnlLog815_02.txt");
  EXPECT_TRUE(fs::equivalent(name.parent_path(), fs::temp_directory_path()));
}

TEST_F(ServicesTest, LogThatCannotBeCreated) {
  services.SetPrivateDirectory((dir.Path / "missing").string());
  // A folder that does not exist makes opening fail with -3. That is recorded as the error code,
  // and the level stays 0.
  EXPECT_EQ(services.SetLogLevel(1), -3);
  EXPECT_EQ(services.ErrorCode, -3);
  EXPECT_EQ(services.LogLevel, 0);
}

TEST_F(ServicesTest, OnlyBuiltinLanguageDrivers) {
  EXPECT_EQ(services.SetLanguageDriver("*"), 0);
  // Only "*" and "" are accepted. Any other name, paths included, fails with -138 and keeps the
  // current name. UnloadLanguageDriver resets it to "*".
  EXPECT_EQ(services.SetLanguageDriver("GERMAN"), -138);  // no library is ever loaded
  EXPECT_EQ(services.LanguageDriverName, "*");
  EXPECT_EQ(services.TestLanguageDriver("../../evil"), -138);
  EXPECT_EQ(services.SetLanguageDriver(""), 0);
  EXPECT_EQ(services.LanguageDriverName, "");
  services.UnloadLanguageDriver();
  EXPECT_EQ(services.LanguageDriverName, "*");
}

TEST_F(ServicesTest, ComparisonsAndKeys) {
  // With 0, comparison ignores case and matches ß with SS, while with 1 case matters.
  EXPECT_EQ(services.CompareW(u"Stra\u00DFe", u"STRASSE", 0), 0);
  EXPECT_NE(services.CompareW(u"abc", u"ABC", 1), 0);
  EXPECT_LT(services.CompareShort("Muller", "M\xFCller", 0), 0);
  // Only the first 2 chars of each buffer are compared, so "ab" equals "AB".
  EXPECT_EQ(services.CompareBuffers("abX", "ABy", 2, 2, 0), 0);
  // The key is filled to the given length with 0x7F.
  EXPECT_EQ(TVnlServices::MaxKeyString(3), "\x7F\x7F\x7F");
  EXPECT_EQ(TVnlServices::MaxKeyWideString(2), u"\x7F\x7F");
  EXPECT_EQ(services.GetFileSystemFor("/"), services.DatabaseFileSystem);
}

TEST(RelationSet, Operations) {
  TVnlRelationSet s;
  EXPECT_TRUE(VnlSetIsEmpty(s));
  // Relations are 1 to 254, so 300 is ignored, 0 and 255 never appear, and the complement of the
  // empty set equals the full set.
  VnlSetInclude(s, 300);  // ignored
  EXPECT_TRUE(VnlSetIsEmpty(s));
  EXPECT_FALSE(VnlSetContains(s, 300));
  TVnlRelationSet all, complement;
  VnlSetComplement(complement, s);
  VnlSetAllRelations(all);
  EXPECT_EQ(complement, all);
  EXPECT_FALSE(VnlSetContains(all, 0));
  EXPECT_TRUE(VnlSetContains(all, 254));
  EXPECT_FALSE(VnlSetContains(all, 255));
  TVnlRelationSet a = VnlSetOf(3), b;
  // b becomes a plus relation 200.
  VnlSetWith(b, a, 200);
  EXPECT_TRUE(VnlSetIsSubset(a, b));
  EXPECT_FALSE(VnlSetIsSubset(b, a));
  VnlSetExclude(b, 3);
  TVnlRelationSet u;
  VnlSetUnionOf(u, a, b);
  EXPECT_TRUE(VnlSetContains(u, 3) && VnlSetContains(u, 200));
  const int16_t list[] = {5, 9, 2, -1, 7};
  // The scan stops at -1, so 2 is found at index 2 and the 7 after the -1 is not found.
  EXPECT_EQ(VnlIndexOfInt16(list, 2), 2);
  EXPECT_EQ(VnlIndexOfInt16(list, 7), -1);
}
