/*
 * Checks the reserved word table against its lookup functions. Rows must ascend strictly under the
 * engine collation, every row must be found again by its own name, and lookup ignores case and
 * refuses names longer than 15 characters. Further tests pin the number of rows in each group and
 * the English name returned for a group and code. They also pin the argument counts, signatures
 * and kinds of routine rows. These need VnlLoadReservedWords before the calls and
 * VnlUnloadReservedWords after them.
 */
#include "engine/language/VnlReservedWords.h"

#include <gtest/gtest.h>

#include <cstring>

#include "engine/storage/VnlCollation.h"

namespace {

// Wraps VnlCollate for NUL-terminated strings, passing the lengths from strlen and 0 as the last
// argument. A negative result means a sorts before b.
int Collate(const char* a, const char* b) {
  return VnlCollate(a, static_cast<int>(std::strlen(a)), b, static_cast<int>(std::strlen(b)), 0);
}

}  // namespace

TEST(ReservedWords, TableIsStrictlyAscendingUnderEngineCollation) {
  // Each adjacent pair must compare below 0, so equal neighbours fail here as well as reversed
  // ones.
  for (int i = 1; i < VnlReservedWordCount; ++i)
    EXPECT_LT(Collate(VnlReservedWords[i - 1].Name, VnlReservedWords[i].Name), 0)
        << VnlReservedWords[i - 1].Name << " / " << VnlReservedWords[i].Name;
}

TEST(ReservedWords, EveryRowIsFoundByItsName) {
  for (const TVnlResWord& w : VnlReservedWords) {
    uint8_t group = 0, code = 0;
    ASSERT_TRUE(VnlLookupReservedWord(std::string_view(w.Name), group, code)) << w.Name;
    EXPECT_EQ(group, w.Group) << w.Name;
    EXPECT_EQ(code, w.Code) << w.Name;
    // 15 characters is the longest name lookup accepts; the 16-character name in the next test is
    // refused.
    EXPECT_LE(std::strlen(w.Name), 15u);
  }
}

TEST(ReservedWords, LookupIgnoresCaseAndRefusesLongNames) {
  for (const char* name : {"UND", "Und", "und"}) {
    // group and code start at 9, so a lookup that returned true without writing them would be
    // caught.
    uint8_t group = 9, code = 9;
    ASSERT_TRUE(VnlLookupReservedWord(std::string_view(name), group, code)) << name;
    EXPECT_EQ(group, 0);
    EXPECT_EQ(code, 44);
  }
  uint8_t group, code;
  EXPECT_FALSE(VnlLookupReservedWord(std::string_view("CurrentRecordIdX"), group, code));  // 16 characters
  EXPECT_FALSE(VnlLookupReservedWord(std::string_view("NoSuchWord"), group, code));
  // Umlauts through the wide form; the German "Ähnlich" and the English "similar" share their code.
  ASSERT_TRUE(VnlLookupReservedWord(std::u16string_view(u"\u00E4hnlich"), group, code));
  EXPECT_EQ(code, 136);
  // A character outside the table's letters gives false rather than an error.
  EXPECT_FALSE(VnlLookupReservedWord(std::u16string_view(u"\u4E00"), group, code));
}

TEST(ReservedWords, GroupCountsAndOrder) {
  // Indexed by the group byte, so every possible uint8_t group has a slot.
  int counts[256] = {};
  for (const TVnlResWord& w : VnlReservedWords) ++counts[w.Group];
  // The counts per group pin the table's contents: adding a row or moving one to another group
  // changes one of them.
  EXPECT_EQ(counts[0], 54);
  EXPECT_EQ(counts[200], 25);
  EXPECT_EQ(counts[201], 32);
  EXPECT_EQ(counts[202], 17);
  EXPECT_EQ(counts[203], 72);
  EXPECT_EQ(counts[204], 9);
  EXPECT_EQ(counts[206], 5);
  EXPECT_EQ(counts[207], 68);
  EXPECT_EQ(counts[209], 2);
  EXPECT_EQ(counts[227], 13);
  // "Access" < "Ähnlich" < "Alles": the umlaut sorts with its plain letter.
  const int access = VnlFindReservedWord(203, 22);
  EXPECT_STREQ(VnlReservedWords[access].Name, "\xC4hnlich");
  EXPECT_STREQ(VnlReservedWords[access + 1].Name, "Alles");
}

TEST(ReservedWords, EnglishNameOfGroupAndCode) {
  VnlLoadReservedWords();
  EXPECT_EQ(VnlReservedWordName(201, 3), "Upper");   // the German row is passed over
  EXPECT_EQ(VnlReservedWordName(207, 36), "Rechts");  // first English row in table order
  EXPECT_EQ(VnlReservedWordName(0, 132), "");         // German only
  EXPECT_EQ(VnlFindReservedWord(250, 1), -1);
  VnlUnloadReservedWords();
}

TEST(ReservedWords, ArgumentCountsAndSignatures) {
  VnlLoadReservedWords();
  // Str takes six arguments and only the first is required, as the signature text lists them.
  const int str = VnlFindReservedWord(207, 30);
  EXPECT_EQ(VnlRoutineArgumentCount(str), 6);
  EXPECT_EQ(VnlRoutineMinArguments(str), 1);
  EXPECT_EQ(VnlRoutineSignature(str),
            "(Value: Real; Width, Precision: Integer; ThousandSeparator, FillChar, DecimalChar: String): String");
  EXPECT_EQ(VnlRoutineKind(str), 1);
  const int make = VnlFindReservedWord(200, 19);
  // Group 200, code 19 requires all seven of its arguments.
  EXPECT_EQ(VnlRoutineArgumentCount(make), 7);
  EXPECT_EQ(VnlRoutineMinArguments(make), 7);
  EXPECT_EQ(VnlRoutineSignature(VnlFindReservedWord(207, 33)), ": Date");  // Today
  EXPECT_EQ(VnlRoutineSignature(VnlFindReservedWord(0, 132)), "*Weder Parameter noch R\xFC" "ckgabewert*");
  EXPECT_EQ(VnlRoutineKind(VnlFindReservedWord(0, 154)), 2);
  // Index 0 and index 298 both answer 0.
  EXPECT_EQ(VnlRoutineArgumentCount(0), 0);
  EXPECT_EQ(VnlRoutineArgumentCount(298), 0);
  VnlUnloadReservedWords();
}
