/*
 * Tests the global factory tables that turn an expression's text into a calculation or condition
 * object, either for the engine's own language or for SQL. Fake calculations and conditions record
 * which registered factory built them through the Sql flag of its data. The fixture registers both
 * tables before each test and clears them afterwards. The tests check how a leading at-sign and
 * the format level choose the factory, what an empty table entry returns, that the two tables are
 * separate, and that copies carry over text and services but not compiled state.
 */
#include <gtest/gtest.h>

#include "engine/storage/VnlCalculation.h"
#include "platform/base/Exception.h"

namespace {

// Stand-ins for the language side: they remember which factory made them.
class FakeCalculation : public TVnlCalculation {
public:
  FakeCalculation(TVnlServices* Services, const std::u16string& Text, bool Sql)
      : TVnlCalculation(Services, Text), Sql(Sql) {}
  bool IsSql() const override { return Sql; }
  void Compile(int16_t R) override { Relation = R; }
  void ClearCompiled() override { Relation = 0; }
  void EvaluateOnRecord(int16_t, const void*, TVnlVariant&) override {}
  // Copied from the factory data, so a test can tell which table entry created the object.
  bool Sql;
};

class FakeCondition : public TVnlCondition {
public:
  FakeCondition(TVnlServices* Services, const std::u16string& Text, bool Sql) : TVnlCondition(Services, Text), Sql(Sql) {}
  // Copies through the base's copy-tag constructor, which, as the clone test shows, does not carry
  // over the compiled relation.
  FakeCondition(const FakeCondition& Source) : TVnlCondition(CopyTag{}, Source), Sql(Source.Sql) {}
  bool IsSql() const override { return Sql; }
  std::unique_ptr<TVnlCondition> Clone() const override { return std::make_unique<FakeCondition>(*this); }
  void Compile(int16_t R) override { Relation = R; }
  void ClearCompiled() override { Relation = 0; }
  bool Evaluate() override { return true; }
  bool EvaluateOnRecord(int16_t, const void*) override { return true; }
  bool Sql;
};

struct FactoryData {
  bool Sql;
  // Counts factory invocations, so a test can check the total number of creations.
  int Calls = 0;
};

std::unique_ptr<TVnlCalculation> MakeCalculation(void* Data, TVnlServices* Services, const std::u16string& Text) {
  auto* d = static_cast<FactoryData*>(Data);
  ++d->Calls;
  return std::make_unique<FakeCalculation>(Services, Text, d->Sql);
}

std::unique_ptr<TVnlCondition> MakeCondition(void* Data, TVnlServices* Services, const std::u16string& Text) {
  auto* d = static_cast<FactoryData*>(Data);
  ++d->Calls;
  return std::make_unique<FakeCondition>(Services, Text, d->Sql);
}

class CalculationFactories : public ::testing::Test {
protected:
  void SetUp() override {
    VnlRegisterCalculationFactory(VnlLanguageFactory, MakeCalculation, &Language);
    VnlRegisterCalculationFactory(VnlSqlFactory, MakeCalculation, &Sql);
    VnlRegisterConditionFactory(VnlLanguageFactory, MakeCondition, &Language);
    VnlRegisterConditionFactory(VnlSqlFactory, MakeCondition, &Sql);
  }
  // The factories were registered with pointers to this fixture's members, so both entries are
  // cleared before those members are destroyed and cannot leak into the next test.
  void TearDown() override {
    for (int i : {0, 1}) {
      VnlRegisterCalculationFactory(i, nullptr, nullptr);
      VnlRegisterConditionFactory(i, nullptr, nullptr);
    }
  }
  FactoryData Language{false};
  FactoryData Sql{true};
  // The tests only compare this pointer and never need a real services object.
  TVnlServices* Services = reinterpret_cast<TVnlServices*>(0x1000);
};

TEST_F(CalculationFactories, AtSignSelectsTheEngineLanguage) {
  struct Case {
    const char16_t* Text;
    int16_t Level;
    bool Sql;
    const char16_t* Source;
  };
  for (const Case& c : {Case{u"@a > 1", 5, false, u"a > 1"}, Case{u"a > 1", 5, true, u"a > 1"},
                        Case{u"a > 1", 4, false, u"a > 1"}, Case{u"@a > 1", 4, false, u"a > 1"},
                        Case{u"", 5, true, u""}, Case{u"@", 5, false, u""}, Case{u" @x", 5, true, u" @x"}}) {
    auto cond = VnlCreateCondition(Services, c.Text, c.Level);
    ASSERT_NE(cond, nullptr);
    EXPECT_EQ(cond->IsSql(), c.Sql) << std::string(c.Text, c.Text + std::char_traits<char16_t>::length(c.Text));
    EXPECT_EQ(cond->Text, c.Source);
    EXPECT_EQ(cond->Services, Services);
    EXPECT_EQ(cond->Relation, 0);

    auto calc = VnlCreateCalculation(Services, c.Text, c.Level);
    ASSERT_NE(calc, nullptr);
    EXPECT_EQ(calc->IsSql(), c.Sql);
    EXPECT_EQ(calc->Text, c.Source);
  }
  // Seven cases, each creating one condition and one calculation, give 14 calls.
  EXPECT_EQ(Language.Calls + Sql.Calls, 14);
}

TEST_F(CalculationFactories, UnregisteredEntriesCreateNothing) {
  VnlRegisterCalculationFactory(VnlSqlFactory, nullptr, nullptr);
  EXPECT_EQ(VnlCreateCalculationBy(VnlSqlFactory, Services, u"x"), nullptr);
  // Plain text at level 5 routes to the cleared SQL entry and yields nothing, while an at-sign
  // still reaches the language entry.
  EXPECT_EQ(VnlCreateCalculation(Services, u"x", 5), nullptr);
  EXPECT_NE(VnlCreateCalculation(Services, u"@x", 5), nullptr);
  // Calculation and condition entries are separate.
  EXPECT_NE(VnlCreateConditionBy(VnlSqlFactory, Services, u"x"), nullptr);
  // Only indices 0 and 1 are accepted; 2 and -1 throw.
  EXPECT_THROW(VnlRegisterConditionFactory(2, MakeCondition, nullptr), ERangeError);
  EXPECT_THROW(VnlCreateCalculationBy(-1, Services, u"x"), ERangeError);
}

TEST_F(CalculationFactories, ConditionCopyTakesServicesAndTextOnly) {
  auto cond = VnlCreateCondition(Services, u"@a = 1", 5);
  cond->Compile(3);
  auto clone = cond->Clone();
  EXPECT_EQ(clone->Text, u"a = 1");
  EXPECT_EQ(clone->Services, Services);
  // The clone starts uncompiled even though the original was compiled against relation 3.
  EXPECT_EQ(clone->Relation, 0);
  EXPECT_EQ(cond->Relation, 3);
}

}  // namespace

#include "engine/storage/VnlCheckDef.h"

namespace {

TEST_F(CalculationFactories, CheckDefCloneOwnsAnIndependentCondition) {
  auto check = std::make_unique<TVnlCheckDef>("Positive", VnlCreateCondition(Services, u"@Qty > 0", 5));
  check->Condition()->Compile(2);
  auto clone = check->Clone();
  auto* c = dynamic_cast<TVnlCheckDef*>(clone.get());
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->Name(), "Positive");
  ASSERT_NE(c->Condition(), nullptr);
  EXPECT_NE(c->Condition(), check->Condition());
  EXPECT_EQ(c->Condition()->Text, u"Qty > 0");
  // Because the clone holds its own condition object, destroying it leaves the original's
  // condition usable.
  clone.reset();  // frees the clone's condition only
  EXPECT_EQ(check->Condition()->Text, u"Qty > 0");
  EXPECT_TRUE(check->Condition()->Evaluate());

  TVnlNamedDefs checks;
  checks.Add(check.release());
  // The lookup by name ignores letter case.
  EXPECT_EQ(checks.IndexOf(std::string("POSITIVE")), 0);
}

}  // namespace
