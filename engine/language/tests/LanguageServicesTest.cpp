// The session services together with the language objects they own.
#include <gtest/gtest.h>

#include "engine/language/EasyObjectClasses.h"
#include "engine/language/VnlLanguageStartup.h"
#include "engine/language/tests/FakeCoder.h"
#include "engine/language/tests/FakeSolver.h"
#include "engine/storage/SessionList.h"
#include "engine/storage/VnlEngineStartup.h"
#include "engine/storage/VnlError.h"
#include "engine/storage/VnlServices.h"
#include "engine/storage/VnlStack.h"

// SetErrorAt keeps the negated code on the services and passes the positive code and the offending
// text on to the solver. The fake records them in LastErrorCode and LastErrorText.
TEST(LanguageServices, ErrorsReachTheInterpreter) {
  VnlLoadMessages();
  TVnlServices services(2);
  services.Coder = std::make_unique<TFakeCoder>();
  services.Solver = std::make_unique<TFakeSolver>(2);
  auto* solver = static_cast<TFakeSolver*>(services.Solver.get());

  services.SetErrorAt(45, "%", false, "a % b", 3);
  EXPECT_EQ(services.ErrorCode, -45);
  EXPECT_EQ(solver->LastErrorCode, 45);
  EXPECT_EQ(solver->LastErrorText, "%");

  // The name "SWEDISH" is refused with -138.
  EXPECT_EQ(services.SetLanguageDriver("SWEDISH"), -138);
  EXPECT_EQ(solver->ErrorText, u"SWEDISH");  // the driver name goes to the interpreter

  // The scratch stack and the external procedure table come with the services.
  ASSERT_NE(services.Stack, nullptr);
  ASSERT_NE(services.Sorter, nullptr);
  const int32_t v = 7;
  // A push followed by a pop of the same size gives back the stored bytes.
  services.Stack->Push(&v, sizeof v);
  int32_t back = 0;
  services.Stack->Pop(&back, sizeof back);
  EXPECT_EQ(back, 7);
  EXPECT_EQ(services.Coder->FindExternalCall("AnyProc"), -1);
}

// The startup steps are installed first and then run. After shutdown the class and routine lookups
// come back empty again. The last two calls reset both startup steps to null callbacks.
TEST(LanguageServices, StartupRegistersTheLanguageUnits) {
  VnlInstallLanguageStartup();
  VnlEngineStartup();
  EXPECT_NE(FindClass("Exception"), 0);
  EXPECT_EQ(GetRoutineAttributes(207, 30).Name, "Str");
  {
    TFakeSolver solver(1);
    // Class lookup ignores case: "exception" finds the class that was checked above as
    // "Exception".
    const int id = FindClass("exception");
    EXPECT_EQ(solver.CreateObject(id), 1);
  }
  ASSERT_NE(VnlSessionList(), nullptr);
  VnlEngineShutdown();
  EXPECT_EQ(FindClass("Exception"), 0);
  EXPECT_TRUE(GetRoutineAttributes(207, 30).Name.empty());
  VnlSetStartupStep(vssLanguageClasses, nullptr, nullptr);
  VnlSetStartupStep(vssInterpreterClasses, nullptr, nullptr);
}
