/*
 * Drives the scanner inherited by TFakeCoder, and the free scan routines, over short texts. Scan
 * starts a coder with StartScan and calls NextToken until the token is 0 or a call returns
 * non-zero, collecting each token kind with its text; Kinds keeps only the kinds. Positions are
 * 1-based: after a token, Pos points just past it and TokenStart marks where it began. The scanner
 * reports failures as negative results and the bracket skippers as positive ones, with the
 * offending or expected text left in ErrorText.
 */
#include <gtest/gtest.h>

#include <vector>

#include "engine/language/VnlScanRoutines.h"
#include "engine/language/tests/FakeCoder.h"

namespace {

// One scanned token: its kind number and, for tokens other than the end, the text the coder held
// for it.
struct TTok {
  int Token;
  std::u16string Text;
  bool operator==(const TTok&) const = default;
};

// Scans a whole text; the last entry is the end token or the error result.
std::vector<TTok> Scan(const std::u16string& text, std::u16string* errorText = nullptr) {
  TFakeCoder coder;
  std::vector<TTok> out;
  int r = coder.StartScan(0, 1, text);
  // The guard caps the loop at 100 tokens, so a scanner that never reaches the end token cannot
  // hang the test.
  for (int guard = 0; guard < 100; ++guard) {
    if (r != 0) {
      // A failing call is recorded with an empty text and ends the list, so the error result takes
      // the place of the end token.
      out.push_back({r, u""});
      if (errorText) *errorText = coder.ErrorText;
      break;
    }
    // The end token 0 is stored with an empty text, whatever TokenText holds at that point.
    out.push_back({coder.Token, coder.Token == 0 ? u"" : coder.TokenText});
    if (coder.Token == 0) break;
    r = coder.NextToken();
  }
  return out;
}

std::vector<int> Kinds(const std::u16string& text) {
  std::vector<int> k;
  for (const TTok& t : Scan(text)) k.push_back(t.Token);
  return k;
}

}  // namespace

TEST(Scanner, TokenKinds) {
  struct Case {
    std::u16string Text;
    std::vector<int> Tokens;
  } cases[] = {
      {u"a-b", {2, 0}},                      // '-' after letters continues the name
      {u"a - b", {2, '-', 2, 0}},
      {u"1 + 2 .. any words 'x", {4, '+', 4, 0}},  // ".." ends the text
      {u"x := 5", {2, 253, 4, 0}},
      {u"a <= b >= c <> d >< e # f < g > h = i", {2, 129, 2, 132, 2, 131, 2, 131, 2, 131, 2, 128, 2, 133, 2, 130, 2, 0}},
      {u"a & b und c and d or e oder f", {2, 44, 2, 44, 2, 44, 2, 92, 2, 92, 2, 0}},
      {u"not x nicht y", {126, 2, 126, 2, 0}},
      {u"a wie b like c ? d", {2, 135, 2, 135, 2, 135, 2, 0}},
      {u"von bis upto from in hat has | enth\u00E4lt", {127, 129, 129, 127, 138, 134, 134, 134, 134, 0}},
      {u"\u00C4hnlich similar", {136, 136, 0}},
      {u"7 MOD 2 Div 3", {4, 153, 4, 154, 4, 0}},
      {u"@ $Name {any text}", {72, 3, 3, 0}},
      {u"f(x[1]);!*/\\_}~", {2, '(', 2, '[', 4, ']', ')', ';', '!', '*', '/', '\\', '_', '}', '~', 0}},
      {u"12.", {4, '.', 0}},
      {u"\t\r\n  ", {0}},
  };
  // The text is narrowed char by char only to label a failure.
  for (const Case& c : cases) EXPECT_EQ(Kinds(c.Text), c.Tokens) << std::string(c.Text.begin(), c.Text.end());
}

TEST(Scanner, TokenTexts) {
  // A doubled quote inside a quoted text stands for one quote, in both ' and " forms, and the
  // enclosing quotes are dropped.
  EXPECT_EQ(Scan(u"'it''s' \"a\"\"b\""), (std::vector<TTok>{{65, u"it's"}, {65, u"a\"b"}, {0, u""}}));
  // A name after $ ends at the blank, while braces keep the blank inside the name.
  EXPECT_EQ(Scan(u"$Kunde {Kunde Nr}"), (std::vector<TTok>{{3, u"Kunde"}, {3, u"Kunde Nr"}, {0, u""}}));
  // ^M yields a one-character text holding a carriage return.
  EXPECT_EQ(Scan(u"^M"), (std::vector<TTok>{{65, u"\r"}, {0, u""}}));
  // Without blanks between them, := and <> are still each read as one token.
  EXPECT_EQ(Scan(u"a:=b<>c"), (std::vector<TTok>{{2, u"a"}, {253, u":="}, {2, u"b"}, {131, u"<>"}, {2, u"c"}, {0, u""}}));
  // Number texts are not converted by the scanner.
  EXPECT_EQ(Scan(u"24.12.2010_10:30 12:30:"),
            (std::vector<TTok>{{4, u"24.12.2010_10:30"}, {4, u"12:30:"}, {0, u""}}));
  // The number text stops after the colon, and the letters that follow start a new name token.
  EXPECT_EQ(Scan(u"12:30:abc"), (std::vector<TTok>{{4, u"12:30:"}, {2, u"abc"}, {0, u""}}));
}

TEST(Scanner, Errors) {
  struct Case {
    std::u16string Text;
    int Result;
    std::u16string ErrorText;
  } cases[] = {
      {u"\u00E4hnlich", -45, u"\u00E4"},  // a lower-case umlaut starts no name
      {u"\u00DFa", -45, u"\u00DF"},
      {u"a % b", -45, u"%"},
      {u"`", -45, u"`"},
      {u"x ^", -45, u"^"},
      {u"{open", -45, u"<end of file>"},
      {u"x + 'open text", -41, u"'open text"},
  };
  // Only the last entry is checked, because it holds the failing result; the error text is taken
  // from the coder at that moment.
  for (const Case& c : cases) {
    std::u16string error;
    const std::vector<TTok> t = Scan(c.Text, &error);
    EXPECT_EQ(t.back().Token, c.Result);
    EXPECT_EQ(error, c.ErrorText);
  }
}

TEST(Scanner, TokenStartAndPosition) {
  TFakeCoder coder;
  // StartScan reads the first token at once, and its first argument ends up in DefaultRelation. In
  // "  ab := 1" the name ab spans 3–4, so Pos is 5; := spans 6–7, so Pos is 8 after NextToken.
  ASSERT_EQ(coder.StartScan(3, 1, u"  ab := 1"), 0);
  EXPECT_EQ(coder.DefaultRelation, 3);
  EXPECT_EQ(coder.TokenStart, 3);
  EXPECT_EQ(coder.Pos, 5);
  ASSERT_EQ(coder.NextToken(), 0);
  EXPECT_EQ(coder.TokenStart, 6);
  EXPECT_EQ(coder.Pos, 8);
}

// SkipBracketsW starts at the opening bracket at pos and, on success, leaves pos just after the
// matching close. Quoted texts and braces are skipped whole, and ^ takes the next character
// literally: in "(^))" the first ')' is escaped, so pos becomes 5. On a mismatch it returns 41 and
// puts the expected closer in ErrorText, or "'" for an open quote.
TEST(Scanner, SkipBrackets) {
  TFakeCoder coder;
  struct Case {
    std::u16string Text;
    int Result;
    int Pos;  // position after the call when it succeeds
    std::u16string ErrorText;
  } cases[] = {
      {u"(a[1]{x})+y", 0, 10, u""},
      {u"(')' + \"(\")z", 0, 12, u""},
      {u"(^))", 0, 5, u""},
      {u"(a]", 41, 0, u")"},
      {u"([a)", 41, 0, u"]"},
      {u"(a", 41, 0, u")"},
      {u"('abc)", 41, 0, u"'"},
  };
  for (const Case& c : cases) {
    int pos = 1;
    // The same coder serves every case, so ErrorText is read only after a failing call.
    const int r = coder.SkipBracketsW(c.Text, pos);
    EXPECT_EQ(r, c.Result) << std::string(c.Text.begin(), c.Text.end());
    if (r == 0)
      EXPECT_EQ(pos, c.Pos);
    else
      EXPECT_EQ(coder.ErrorText, c.ErrorText);
  }
  int pos = 1;
  // The narrow SkipBrackets follows the same rule: "((x))" closes at 5, so pos becomes 6.
  EXPECT_EQ(coder.SkipBrackets(std::string("((x))!"), pos), 0);
  EXPECT_EQ(pos, 6);
}

// 100 nested levels are accepted and pos ends at 201, just past all 200 characters. A 101st level
// fails with 41 and ")" as the expected text.
TEST(Scanner, BracketDepthLimit) {
  TFakeCoder coder;
  const std::u16string deep100 = std::u16string(100, u'(') + std::u16string(100, u')');
  int pos = 1;
  EXPECT_EQ(coder.SkipBracketsW(deep100, pos), 0);
  EXPECT_EQ(pos, 201);
  const std::u16string deep101 = std::u16string(101, u'(') + std::u16string(101, u')');
  pos = 1;
  EXPECT_EQ(coder.SkipBracketsW(deep101, pos), 41);
  EXPECT_EQ(coder.ErrorText, u")");
}

TEST(ScanRoutines, DigitsAndNames) {
  int pos = 1;
  EXPECT_EQ(VnlScanDigits("70000x", pos), 7000);
  EXPECT_EQ(pos, 6);
  pos = 2;
  EXPECT_EQ(VnlScanDigitsStr("a12", pos), 12);

  pos = 1;
  // Leading blanks are skipped and '-' stays inside the name, while '+' ends it; pos 12 is the
  // position of '+'.
  EXPECT_EQ(VnlScanIdentifierW(u"  Kunden-Nr+1", pos), u"Kunden-Nr");
  EXPECT_EQ(pos, 12);
  pos = 1;
  EXPECT_EQ(VnlScanIdentCharsW(u"abc--+", u'+', pos), u"abc--");
  pos = 1;
  EXPECT_EQ(VnlScanIdentCharsW(u"abc.+x", u'.', pos), u"abc");  // trailing '.' dropped, position kept
  EXPECT_EQ(pos, 5);
  pos = 1;
  // Dots join the parts of a name, but a trailing dot before the blank is not taken.
  EXPECT_EQ(VnlScanNameW(u" Kunde.Name. rest", 0, pos), u"Kunde.Name");
  pos = 1;
  // A quoted name may contain blanks, and the quotes are not part of the result.
  EXPECT_EQ(VnlScanNameW(u" 'Mein Name' x", 0, pos), u"Mein Name");
  EXPECT_EQ(pos, 12);  // on the closing quote
  pos = 1;
  EXPECT_EQ(VnlScanNameShort(" Tabelle.dat", pos), "Tabelle.dat");
  pos = 1;
  // A path keeps ':' and backslashes and ends at ';'.
  EXPECT_EQ(VnlScanPathW(u" C:\\data\\x.mod;", pos), u"C:\\data\\x.mod");
  pos = 1;
  // A dot counts as part of a number only when a digit follows it. "12.5.x" gives "12.5", and
  // "12.x" gives "12" with pos 3 on the dot.
  EXPECT_EQ(VnlScanNumberText(u"12.5.x", pos), u"12.5");
  pos = 1;
  EXPECT_EQ(VnlScanNumberText(u"12.x", pos), u"12");
  EXPECT_EQ(pos, 3);
  pos = 1;
  std::string blanks = " \t x";
  VnlSkipBlanks(blanks, pos);
  EXPECT_EQ(pos, 4);
}

// VnlNextTokenW returns a kind along with its text. The kind is 1 for '$' alone and 3 for a quoted
// text without its quotes. It is 2 for a name, which here may start with a lower-case umlaut,
// unlike in the coder's scanner. It is 4 for a number text containing '.' and ':', and 0 for an
// unknown character or blank input.
TEST(ScanRoutines, NextTokenW) {
  struct Case {
    std::u16string Text;
    int Kind;
    std::u16string Value;
  } cases[] = {
      {u" $x", 1, u"$"}, {u"'abc' ", 3, u"abc"}, {u"\u00E4bc1-2", 2, u"\u00E4bc1-2"},
      {u"12.5:3", 4, u"12.5:3"}, {u"%", 0, u"%"}, {u"  ", 0, u""},
  };
  for (const Case& c : cases) {
    int pos = 1;
    std::u16string v;
    EXPECT_EQ(VnlNextTokenW(c.Text, pos, v), c.Kind);
    EXPECT_EQ(v, c.Value);
  }
}

TEST(ScanRoutines, ReplaceIdentifier) {
  // Matching is by whole identifier and ignores case. Longer names such as PREIS2 and quoted texts
  // are left alone, and the blanks around each name are kept.
  EXPECT_EQ(VnlReplaceIdentifier(u"Preis * menge +  PREIS2 + preis", u"preis", u"Kosten"),
            u"Kosten * menge +  PREIS2 + Kosten");
  EXPECT_EQ(VnlReplaceIdentifier(u"'preis' + preis", u"Preis", u"x"), u"'preis' + x");
}

// A valid identifier starts with a letter, umlauts included, and may contain digits, '-' and '_'
// after that. It has 1 to 40 characters and no blank.
TEST(ScanRoutines, ValidIdentifier) {
  EXPECT_TRUE(VnlIsValidIdentifier(u"Stra\u00DFe-2"));
  EXPECT_TRUE(VnlIsValidIdentifier(u"\u00FCber_x"));
  EXPECT_FALSE(VnlIsValidIdentifier(u"1abc"));
  EXPECT_FALSE(VnlIsValidIdentifier(u"_abc"));
  EXPECT_FALSE(VnlIsValidIdentifier(std::u16string(41, u'a')));
  EXPECT_TRUE(VnlIsValidIdentifier(std::u16string(40, u'a')));
  EXPECT_FALSE(VnlIsValidIdentifier(u""));
  EXPECT_FALSE(VnlIsValidIdentifier(u"a b"));
}

TEST(ScanRoutines, LinkConditions) {
  // The format puts a blank before each table name, the column in brackets, and "= " between the
  // two sides.
  const std::u16string text = VnlFormatLinkCondition(u"Kunde", u"Nr", u"Auftrag", u"KundeNr");
  EXPECT_EQ(text, u" Kunde[Nr]= Auftrag[KundeNr]");
  std::u16string table, column;
  // Side 1 or 2 is split into table and column, with a leading $ dropped. Here a failing side 1
  // answers -1 and a failing side 2 answers -2.
  EXPECT_EQ(VnlSplitLinkReference(1, text, table, column), 0);
  EXPECT_EQ(table, u"Kunde");
  EXPECT_EQ(column, u"Nr");
  EXPECT_EQ(VnlSplitLinkReference(2, text, table, column), 0);
  EXPECT_EQ(table, u"Auftrag");
  EXPECT_EQ(column, u"KundeNr");
  EXPECT_EQ(VnlSplitLinkReference(1, u" $Kunde[Nr]= x", table, column), 0);
  EXPECT_EQ(table, u"Kunde");
  EXPECT_EQ(VnlSplitLinkReference(1, u" Kunde Nr", table, column), -1);
  EXPECT_EQ(VnlSplitLinkReference(2, u" Kunde[Nr]= Auftrag", table, column), -2);
}
