/*
 * Tests the language parser (parameter lists, tokens, errors), the process-wide class registry
 * (ids and slot reuse, member lookup along the parent chain, built-in members, aggregate classes),
 * routine signatures built from the reserved words, the error object, and the user stack builder.
 * Tests that touch the registry use the EasyClasses fixture, which loads messages and initialises
 * the registry before each test and finalises it afterwards, so class ids start again at 1000.
 */
#include <gtest/gtest.h>

#include "engine/language/EasyObjectClasses.h"
#include "engine/language/EasyParser.h"
#include "engine/language/ErrorEasyObject.h"
#include "engine/language/UserStackBuilder.h"
#include "engine/language/VnlReservedWords.h"
#include "engine/storage/VnlError.h"

namespace {

// A minimal class whose factory returns a plain TEasyObject carrying the given ids.
class TPlainClass : public TEasyObjectClass {
public:
  using TEasyObjectClass::TEasyObjectClass;
  std::unique_ptr<TEasyObject> CreateObject(int16_t sessionNo, int16_t classId) override {
    return std::make_unique<TEasyObject>(classId, sessionNo);
  }
};

// Builds a member list from pairs of a name and its alternative name.
std::vector<TMemberAttributes> Members(std::initializer_list<std::pair<const char*, const char*>> names) {
  std::vector<TMemberAttributes> list;
  for (const auto& [name, alt] : names) {
    TMemberAttributes m;
    m.Name = name;
    m.AltName = alt;
    list.push_back(m);
  }
  return list;
}

// Parse errors surface as EParser exceptions.
std::vector<TEasyParameter> Parse(const std::string& text) {
  TEasyParser parser;
  parser.SetInput(text);
  parser.StartParse();
  std::vector<TEasyParameter> list;
  parser.ParseParameterList(list);
  return list;
}

// The registry is process-wide: each test starts from a fresh one.
class EasyClasses : public ::testing::Test {
protected:
  void SetUp() override {
    VnlLoadMessages();
    EasyParsInitialize();
  }
  void TearDown() override { EasyParsFinalize(); }
};

}  // namespace

TEST(EasyParser, ParameterLists) {
  // Comma-separated names share the type that follows them; Integer is 1 and String is 3.
  const auto list = Parse("Table, FieldNo: Integer; Value: String");
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].Name, "Table");
  EXPECT_EQ(list[0].Type, 1);
  EXPECT_EQ(list[1].Name, "FieldNo");
  EXPECT_EQ(list[1].Type, 1);
  EXPECT_EQ(list[2].Name, "Value");
  EXPECT_EQ(list[2].Type, 3);

  // "[]" gives one dimension of −1, "number" maps to Real (2), and dimensions may be separated by
  // a comma or a space.
  const auto arrays = Parse("var Values: Real[]; Grid: number[3, 4]; M: DateTime [2 5]");
  ASSERT_EQ(arrays.size(), 3u);
  EXPECT_TRUE(arrays[0].IsVar);
  EXPECT_EQ(arrays[0].DimensionCount, 1);
  EXPECT_EQ(arrays[0].Dimensions[0], -1);
  EXPECT_EQ(arrays[1].Type, 2);
  EXPECT_EQ(arrays[1].DimensionCount, 2);
  EXPECT_EQ(arrays[1].Dimensions[1], 4);
  EXPECT_EQ(arrays[2].Type, 6);
  EXPECT_EQ(arrays[2].Dimensions[1], 5);
}

TEST(EasyParser, Errors) {
  struct Case {
    const char* Text;
    int Code;
    std::string Message;
  } cases[] = {
      {"var Marks", 102, ""},        // no ':' before the end
      {"a: Variant", 50, "Variant"},  // unknown type
      {"a, : Integer", 102, ""},
      {"Select: Integer; ...", 102, ""},
      {"a: Integer; %", 45, "%"},
  };
  for (const Case& c : cases) {
    // Every case must throw; ADD_FAILURE is reached only if parsing succeeded.
    try {
      Parse(c.Text);
      ADD_FAILURE() << c.Text;
    } catch (const EParser& e) {
      EXPECT_EQ(e.Code, c.Code) << c.Text;
      EXPECT_EQ(e.Message(), c.Message) << c.Text;
      EXPECT_EQ(e.Line, 1);
    }
  }
}

TEST(EasyParser, TokensAndLines) {
  TEasyParser p;
  // Covers a keyword alias in upper case, ".." starting a comment up to the line end, and a CRLF
  // line break; the tab at the start of the second line is expected to appear as two spaces in
  // LineText.
  const std::string text = "PROZEDUR x <= 1.5 .. note\r\n\t'str' endproc";
  p.SetInput(text);
  p.StartParse();
  std::vector<int> tokens;
  while (p.Token != etkEnd && tokens.size() < 20) {
    tokens.push_back(p.Token);
    if (p.Token == etkNumber) {
      EXPECT_DOUBLE_EQ(static_cast<double>(p.Number), 1.5);
    }
    p.NextToken();
  }
  EXPECT_EQ(tokens, (std::vector<int>{etkProcedure, etkName, etkLessEqual, etkNumber, etkComment, etkLineEnd,
                                      etkString, etkEndProc}));
  EXPECT_EQ(p.Line, 2);
  EXPECT_EQ(p.LineText, "  'str' endproc");
}

// Ids are handed out from 1000 in order. Names compare without case, so "ALPHA" is refused with 0.
// The unregistered position still counts in ClassCount and is taken by the next registration. A
// member name starting with a digit makes the class constructor throw.
TEST_F(EasyClasses, RegistryIdsAndReuse) {
  const int a = RegisterClass(std::make_unique<TPlainClass>("Alpha", Members({{"Run", "Lauf"}})));
  const int b = RegisterClass(std::make_unique<TPlainClass>("Beta", Members({})));
  EXPECT_EQ(a, 1000);
  EXPECT_EQ(b, 1001);
  EXPECT_EQ(RegisterClass(std::make_unique<TPlainClass>("ALPHA", Members({}))), 0);  // already registered
  EXPECT_EQ(FindClass("alpha"), 1000);
  EXPECT_EQ(GetClass(999), nullptr);
  EXPECT_EQ(GetClass(1002), nullptr);
  UnregisterClass("Alpha");
  EXPECT_EQ(FindClass("Alpha"), 0);
  EXPECT_EQ(ClassCount(), 2);
  EXPECT_EQ(RegisterClass(std::make_unique<TPlainClass>("Gamma", Members({}))), 1000);  // empty position reused
  EXPECT_THROW(TPlainClass("Bad", Members({{"1x", "y"}})), EVnlEngine);
}

TEST_F(EasyClasses, MembersAlongTheParentChain) {
  const int base = RegisterClass(std::make_unique<TPlainClass>("Base", Members({{"Open", "Oeffnen"}, {"Close", "Schliessen"}})));
  const int derived = RegisterClass(std::make_unique<TPlainClass>("Derived", Members({{"Close", "Zu"}, {"Draw", "Zeichnen"}}), "Base"));
  EXPECT_EQ(GetParentClassId(derived), base);
  // Own members are numbered 1..n and the parent's follow from n + 1, so the own "Close" hides the
  // parent's. Alternative names are searched too: "Oeffnen" is the parent's first member, index 3.
  EXPECT_EQ(FindMemberIndex(derived, "close"), 1);  // own member wins over the parent's
  EXPECT_EQ(FindMemberIndex(derived, "Oeffnen"), 3);
  EXPECT_EQ(FindMemberIndex(derived, "Nothing"), 0);
  TMemberAttributes a;
  ASSERT_TRUE(GetMemberAttributes(derived, 3, a));  // own count + 1: the parent's first member
  EXPECT_EQ(a.Name, "Open");
  EXPECT_FALSE(GetMemberAttributes(derived, 5, a));
  EXPECT_TRUE(HasMember(derived, 4));
  EXPECT_FALSE(HasMember(derived, 5));
  EXPECT_TRUE(IsDerivedFrom(derived, base));
  EXPECT_FALSE(IsDerivedFrom(base, derived));
  // A class does not derive from itself, while every class tested derives from 32 and 32 derives
  // from none of them.
  EXPECT_FALSE(IsDerivedFrom(derived, derived));
  EXPECT_TRUE(IsDerivedFrom(derived, 32));
  EXPECT_FALSE(IsDerivedFrom(32, base));
  EXPECT_TRUE(IsValidClassId(32));
  EXPECT_FALSE(IsValidClassId(1005));
  EXPECT_EQ(TypeNameToEasyType("derived"), derived);
  EXPECT_EQ(TypeNameToEasyType("number"), 2);
  EXPECT_EQ(TypeNameToEasyType("Bit"), 10);
  EXPECT_EQ(TypeNameToEasyType("Variant"), 0);
}

TEST_F(EasyClasses, BuiltinMembers) {
  RegisterClass(std::make_unique<TPlainClass>("Plain", Members({{"Beep", "Piep"}})));
  RegisterClass(std::make_unique<TPlainClass>(":First", Members({{"Alpha", "A1"}, {"Beep", "Piep"}})));
  RegisterClass(std::make_unique<TPlainClass>(":Second", Members({{"Beep", "Piep"}})));
  // Only ':' classes are built-in. Plain takes 1000 and :First 1001, so the class offset is 1, and
  // "Beep" is :First's second member, giving remainder 1. 110 + 2 is invalid because :First has
  // only two members.
  const int code = FindBuiltinMember("piep");
  EXPECT_EQ(code, 1 * 110 + 1);  // the class registered first
  EXPECT_TRUE(IsValidBuiltinMember(code));
  EXPECT_FALSE(IsValidBuiltinMember(0));  // "Plain" is no built-in class
  EXPECT_FALSE(IsValidBuiltinMember(110 + 2));
  TMemberAttributes a;
  ASSERT_TRUE(GetBuiltinMemberAttributes(code, a));
  EXPECT_EQ(a.Name, "Beep");
  EXPECT_EQ(FindBuiltinMember("Nothing"), -1);
}

TEST_F(EasyClasses, UserAggregateClass) {
  // Agg has Reset plus a Calculate that takes a Real parameter and returns Real. NoAgg's Calculate
  // has no parameter text and 1 in the last field, and is not accepted as an aggregate.
  const TEasyMemberRecord good[] = {{"Reset", "Reset", "", "", "", 0, 0},
                                    {"Calculate", "Berechne", "Value: Real", "Real", "", 0, 0}};
  const TEasyMemberRecord property[] = {{"Reset", "Reset", "", "", "", 0, 0},
                                        {"Calculate", "Berechne", "", "Real", "", 0, 1}};
  RegisterClass(std::make_unique<TPlainClass>("Agg", EasyBuildMembers(good, 2)));
  RegisterClass(std::make_unique<TPlainClass>("NoAgg", EasyBuildMembers(property, 2)));
  EXPECT_EQ(FindUserAggregateClass("Agg"), 1000);
  EXPECT_EQ(FindUserAggregateClass("NoAgg"), 0);
  EXPECT_EQ(FindUserAggregateClass("Unknown"), 0);
}

TEST_F(EasyClasses, RoutineSignatures) {
  // Signature[0] holds the result type and the parameters follow, so Str returns String (3) and
  // takes a Real first.
  const TMemberAttributes str = GetRoutineAttributes(207, 30);
  EXPECT_EQ(str.Name, "Str");
  ASSERT_EQ(str.Signature.size(), 7u);
  EXPECT_EQ(str.Signature[0].Type, 3);
  EXPECT_EQ(str.Signature[1].Type, 2);
  EXPECT_EQ(str.Signature[6].Name, "DecimalChar");
  EXPECT_EQ(str.RequiredArguments, 1);
  // Rows after "Choice" are built too; "Choice" itself does not parse and
  // "Wert" names no type as its result.
  EXPECT_TRUE(GetRoutineAttributes(0, 213).Name.empty());
  EXPECT_TRUE(GetRoutineAttributes(207, 26).Name.empty());
  EXPECT_EQ(GetRoutineAttributes(207, 91).Name, "Assigned");
  EXPECT_EQ(GetRoutineAttributes(200, 19).Signature.size(), 8u);
  EXPECT_EQ(GetRoutineAttributes(207, 33).Signature[0].Type, 5);  // Today: Date
  EXPECT_TRUE(GetRoutineAttributes(203, 2).Name.empty());         // a procedure, not a function
  // Every function row whose text parses and whose result is a type has an entry.
  int built = 0;
  // Counts the function rows (Kind 1) that produced a named entry.
  for (const TVnlResWord& w : VnlReservedWords)
    if (w.Kind == 1 && !GetRoutineAttributes(w.Group, w.Code).Name.empty()) ++built;
  EXPECT_GT(built, 100);
}

// Member 3 returns the message text, 1 the code and 2 the argument. The argument is inserted into
// the message, and a code without a message gives an empty string.
TEST_F(EasyClasses, ErrorObject) {
  const int id = RegisterClass(std::make_unique<TExceptionObjectClass>());
  ASSERT_EQ(id, 1000);
  EXPECT_EQ(FindMemberIndex(id, "Meldung"), 3);
  std::unique_ptr<TEasyObject> obj = GetClass(id)->CreateObject(1, static_cast<int16_t>(id));
  auto* error = dynamic_cast<TErrorEasyObject*>(obj.get());
  ASSERT_NE(error, nullptr);
  error->SetError(178, u"");
  TUserStackBuilder frame;
  frame.Begin();
  EXPECT_EQ(error->CallMember(3, frame, 0, 0), 0);
  EXPECT_EQ(frame.PopString(), u"Division by zero");
  error->SetError(88, u"Kunde");
  error->CallMember(3, frame, 0, 0);
  EXPECT_EQ(frame.PopString(), u"Table \"Kunde\" not found");
  error->CallMember(1, frame, 0, 0);
  EXPECT_EQ(frame.PopInt64(), 88);
  error->CallMember(2, frame, 0, 0);
  EXPECT_EQ(frame.PopString(), u"Kunde");
  error->SetError(200, u"x");
  error->CallMember(3, frame, 0, 0);
  EXPECT_EQ(frame.PopString(), u"");
  error->Clear();
  EXPECT_EQ(error->ErrorCode, 0);
}

// Pops return values in reverse push order, and var pushes carry their reference number back. The
// frame holds at most 20 slots, and popping a Real of 1e300 as an int64 gives 0.
TEST(UserStackBuilder, SlotsAndLimit) {
  TUserStackBuilder f;
  f.Begin();
  EXPECT_TRUE(f.PushStringVar(7, u"abc"));
  EXPECT_TRUE(f.PushReal(2.5));
  const int64_t elems[] = {4, 5, 6};
  EXPECT_TRUE(f.PushInt64ArrayVar(9, elems, 3));
  EXPECT_EQ(f.TopRef(), 9);
  EXPECT_EQ(f.ArrayBounds(), 2);
  EXPECT_EQ(f.PopArray(), (std::vector<int64_t>{4, 5, 6}));
  EXPECT_DOUBLE_EQ(f.PopReal(), 2.5);
  int32_t ref = 0;
  EXPECT_EQ(f.PopString(ref), u"abc");
  EXPECT_EQ(ref, 7);
  for (int i = 0; i < TUserStackBuilder::kMaxSlots; ++i) EXPECT_TRUE(f.PushInteger(i));
  EXPECT_FALSE(f.PushInteger(99));  // a 21st slot is refused
  EXPECT_EQ(f.Count(), 20);
  EXPECT_EQ(f.PopInt64(), 19);
  f.PushReal(1e300);
  EXPECT_EQ(f.PopInt64(), 0);
  f.Clear();
  EXPECT_EQ(f.Count(), 0);
}
