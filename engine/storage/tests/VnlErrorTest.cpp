/*
 * Checks the engine's error-message table and its exception types. The fixture loads the default
 * texts before each test and frees them after, so a test that overwrites or frees the table leaves
 * the next test a fresh copy. VnlFormatErrorMessage reads that table, puts its one argument in
 * place of the text's placeholder, and gives the empty text for unknown codes and for codes
 * without text. The last two tests cover EVnlEngine, which VnlRaiseError throws, and the Qx
 * precondition helpers.
 */
#include "engine/storage/VnlError.h"

#include <gtest/gtest.h>

#include <set>

namespace {

class VnlErrorTest : public ::testing::Test {
protected:
  // Each TEST_F starts from the default texts. SetMessageReplacesAndCutsAndFreeEmpties depends on
  // this after it overwrites code 19.
  void SetUp() override { VnlLoadMessages(); }
  void TearDown() override { VnlFreeMessages(); }
};

// Texts whose quotes, typos or wording are easy to "fix" by mistake.
TEST_F(VnlErrorTest, TextsAreKeptExactly) {
  struct Case {
    int code;
    const char* text;
  } cases[] = {
      {1, "Cannot open file \"%s\""},
      {14, "\"%s\" is not a data field"},
      {20, "Module \"%s\" not found. (If this is a call to ExcecMacro, please replace it with a "
           "direct call, since ExecMacro is not recommended. Read the online-help on ExecMacro)"},
      {54, "'=' missing"},
      {75, "Expressions and statements must must not exceed 255 characters"},
      {103, "Table \"%s\" is still in use by this or another another application"},
      {120, "Cannot inititialize ODBC"},
      {127, "Array to large (up to 16 MB allowed)"},
      {135, "%s"},
      {142, "Permission denied to read file %s"},
      {150, "The value list contains more items the the column list"},
      {171, "The maximimum capacity for \"%s\" is reached"},
      {174, "The identifier \"%s\" is ambigous. Please prefix field names by the table and add a "
            "dollar sign ($) to differentiate between fields and variables or procedures"},
      {176, "\"%s\" is not a valid index name. Index names must be valid VarnelDB identifiers and "
            "must not start with \"sys\" or \"tmpIdx\""},
      {181, "The record ist not in edit mode (call NewRec or ModfiyRec)"},
      {188, "Items in the ORDER BY clause must refer to the columns of the result table"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(VnlDefaultMessage(c.code), c.text) << c.code;
    // Passing "%s" as the argument puts the placeholder back in its own place, so the result must
    // equal the stored text. Codes without a placeholder ignore the argument.
    EXPECT_EQ(VnlFormatErrorMessage(c.code, std::string("%s")), c.text) << c.code;
  }
}

TEST_F(VnlErrorTest, CodesWithoutTextGiveTheEmptyText) {
  const std::set<int> without = {15, 17, 21, 24, 27, 39, 40, 62, 63, 96, 100, 131, 148, 163};
  // Walks every code in the table. Exactly the codes in the set are empty, and no text is longer
  // than VnlMaxMessageLength.
  for (int code = 1; code <= VnlMaxErrorCode; ++code) {
    const bool hasText = !VnlDefaultMessage(code).empty();
    EXPECT_EQ(hasText, without.count(code) == 0) << code;
    EXPECT_LE(VnlDefaultMessage(code).size(), VnlMaxMessageLength) << code;
  }
  // Codes outside the table (zero, negative, or past VnlMaxErrorCode, which ends at 188) and codes
  // without text all format to the empty text, whatever the argument.
  for (int code : {0, 189, -1, -34, 9999, 15, 163})
    EXPECT_EQ(VnlFormatErrorMessage(code, std::string("x")), "") << code;
}

TEST_F(VnlErrorTest, ArgumentIsSubstitutedLiterally) {
  struct Case {
    int code;
    std::string arg;
    std::string expected;
  } cases[] = {
      {1, "C:\\db\\Parts.dat", "Cannot open file \"C:\\db\\Parts.dat\""},
      {19, "ignored", "Record not found"},
      {135, "free text", "free text"},
      // Format directives in the argument stay as they are.
      {88, "%s%d%n%%", "Table \"%s%d%n%%\" not found"},
      {7, "", "The search-condition is invalid: "},
  };
  // The argument is never read as a format. Code 19 has no placeholder and drops it, code 135 is
  // the argument alone, and an empty argument leaves the text ending after the colon.
  for (const auto& c : cases) EXPECT_EQ(VnlFormatErrorMessage(c.code, c.arg), c.expected);
  EXPECT_EQ(VnlFormatErrorMessage(88, std::u16string(u"Teile\u20AC")),
            u"Table \"Teile\u20AC\" not found");
}

TEST_F(VnlErrorTest, SetMessageReplacesAndCutsAndFreeEmpties) {
  VnlSetMessage(19, "Datensatz %s fehlt 100%");
  EXPECT_EQ(VnlFormatErrorMessage(19, std::string("7")), "Datensatz 7 fehlt 100%");
  VnlSetMessage(19, std::string(300, 'x'));
  // A set text is cut to 255 characters, here from 300 'x'.
  EXPECT_EQ(VnlFormatErrorMessage(19, std::string()), std::string(255, 'x'));
  VnlSetMessage(189, "out of range");  // ignored, must not write past the table
  // After freeing, every code formats to the empty text until VnlLoadMessages restores the
  // defaults.
  VnlFreeMessages();
  EXPECT_EQ(VnlFormatErrorMessage(1, std::string("a")), "");
  VnlLoadMessages();
  EXPECT_EQ(VnlFormatErrorMessage(19, std::string()), "Record not found");
}

TEST(VnlEngineTest, CarriesCodeDescriptionAndMessage) {
  try {
    VnlRaiseError(88, u"Parts");
    FAIL() << "VnlRaiseError returned";
  } catch (const EVnlEngine& e) {
    EXPECT_EQ(e.ErrorCode(), 88);
    EXPECT_EQ(e.Description(), u"Parts");
    EXPECT_EQ(e.Message(), "Code = 88, Description = Parts");
  }
  // A code without text still carries both fields; the description is not a format.
  EVnlEngine e(15, u"%s \u00E4\u20AC");
  EXPECT_EQ(e.ErrorCode(), 15);
  // The UTF-16 description is narrowed to one byte per character, ä to 0xE4 and the euro sign to
  // 0x80, and "%s" stays literal.
  EXPECT_EQ(e.Message(), "Code = 15, Description = %s \xE4\x80");
  EXPECT_EQ(EVnlEngine(-3, u"").Message(), "Code = -3, Description = ");
  // Catchable through the common root.
  EXPECT_THROW(VnlRaiseError(3, u"Internal file creation error"), Exception);
}

TEST(VnlErrorRoutinesTest, ErrorCodeOfAndPreconditions) {
  // QxErrorCodeOf passes negative values through and maps zero and positive values to 0.
  EXPECT_EQ(QxErrorCodeOf(-34), -34);
  EXPECT_EQ(QxErrorCodeOf(5), 0);
  EXPECT_EQ(QxErrorCodeOf(0), 0);
  EXPECT_NO_THROW(QxPrecondition(true, "never"));
  try {
    QxPrecondition(false, "Invalid time stamp in CompareTimeStamps");
    FAIL();
  } catch (const EqxPreconditionFailed& e) {
    EXPECT_EQ(e.Message(), "Invalid time stamp in CompareTimeStamps");
  }
  // QxCheck does not throw on false, unlike QxPrecondition, which raises EqxPreconditionFailed
  // carrying the text.
  EXPECT_NO_THROW(QxCheck(false, "diagnostic only"));
}

}  // namespace
