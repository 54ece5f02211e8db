/*
 * Tests the named definitions for candidate keys and foreign keys, and the list that finds them by
 * name. Column lists are parsed from text with $ marks, {} braces or quoted comma text and kept as
 * names. They are written back either as reference text or as display text without marks. Clone
 * gives an independent copy.
 */
#include <gtest/gtest.h>

#include "engine/storage/VnlError.h"
#include "engine/storage/VnlNamedDef.h"

using Names = std::vector<std::string>;

TEST(VnlCandidateKeyDef, ColumnsTextDropsMarksAndBraces) {
  // The parser strips surrounding spaces, the $ mark and the braces, so the four entries become
  // bare names. GetColumnsText writes each back as ${name}.
  TVnlCandidateKeyDef key("pk", true, "${a}, $b ,{c},d");
  EXPECT_EQ(key.Columns(), (Names{"a", "b", "c", "d"}));
  EXPECT_EQ(key.GetColumnsText(), "${a},${b},${c},${d}");
  EXPECT_EQ(key.GetColumnsDisplayText(), u"a,b,c,d");
  EXPECT_TRUE(key.IsPrimary);

  // AddColumn stores the name as given, mark included; only the display text strips the $.
  key.AddColumn("$e");
  EXPECT_EQ(key.Columns().back(), "$e");
  EXPECT_EQ(key.GetColumnsDisplayText(), u"a,b,c,d,e");

  // The wide variant narrows ä to the single byte 0xE4 and keeps the space inside the braces as
  // part of the name.
  auto wide = TVnlCandidateKeyDef::CreateW("u", false, u"$\u00e4, {x y}");
  EXPECT_EQ(wide->Columns(), (Names{"\xe4", "x y"}));
  EXPECT_FALSE(wide->IsPrimary);
}

TEST(VnlCandidateKeyDef, KeyTextKeepsEveryNameInsideItsReference) {
  TVnlCandidateKeyDef key("k", false, "");
  key.AddColumn("a,b");
  key.AddColumn("c d");
  // Commas and spaces are harmless inside ${...}, so these names survive in the key text.
  EXPECT_EQ(key.GetColumnsText(), "${a,b},${c d}");

  // A "}" would close the reference early; the key text is refused.
  key.AddColumn("x},${y");
  // The text is refused with error 98, with the offending name as the description.
  try {
    key.GetColumnsText();
    FAIL() << "no exception";
  } catch (const EVnlEngine& e) {
    EXPECT_EQ(e.ErrorCode(), 98);
    EXPECT_EQ(e.Description(), u"x},${y");
  }
}

TEST(VnlCandidateKeyDef, CloneIsIndependentAndKeepsOddNames) {
  TVnlCandidateKeyDef key("Key1", true, "");
  key.AddColumn("first name");
  key.AddColumn("a,b");
  auto clone = key.Clone();
  auto* c = dynamic_cast<TVnlCandidateKeyDef*>(clone.get());
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->Name(), "Key1");
  EXPECT_TRUE(c->IsPrimary);
  EXPECT_EQ(c->Columns(), key.Columns());
  // Changing the clone's columns and name leaves the source as it was.
  c->AddColumn("z");
  c->SetName("other");
  EXPECT_EQ(key.Columns().size(), 2u);
  EXPECT_EQ(key.Name(), "Key1");
}

TEST(VnlNamedDefs, FindsByNameIgnoringCaseAndRemoves) {
  TVnlNamedDefs defs;
  defs.Add(new TVnlCandidateKeyDef("Key1", true, "a"));
  defs.Add(new TVnlCandidateKeyDef("\xe4nderung", false, "b"));
  // Lookup ignores case, also for the single-byte ä and Ä, and needs the whole name; "Key" does
  // not match.
  EXPECT_EQ(defs.IndexOf(std::string("KEY1")), 0);
  EXPECT_EQ(defs.IndexOf(std::string("\xc4NDERUNG")), 1);
  EXPECT_EQ(defs.IndexOf(std::string("Key")), -1);

  // Removing an unknown name leaves the list unchanged.
  defs.Remove(std::string("absent"));
  EXPECT_EQ(defs.GetCount(), 2);
  defs.Remove(std::string("key1"));
  ASSERT_EQ(defs.GetCount(), 1);
  EXPECT_EQ(defs.GetItem(0)->Name(), "\xe4nderung");
}

TEST(VnlNamedDef, NameKeepsAtMost255Characters) {
  TVnlCandidateKeyDef key(std::string(300, 'n'), false, "");
  EXPECT_EQ(key.Name().size(), 255u);
}

TEST(VnlForeignKeyConstraintDef, WideColumnsGetTheColumnMark) {
  // CreateW trims the space after each comma and adds the $ mark to every column name.
  auto fk = TVnlForeignKeyConstraintDef::CreateW("fk", u"x,y", "Parent", u"id1, id2", faCascade, faReject);
  EXPECT_EQ(fk->ChildColumns(), (Names{"$x", "$y"}));
  EXPECT_EQ(fk->ParentColumns(), (Names{"$id1", "$id2"}));
  EXPECT_EQ(fk->GetChildColumnsDisplayText(), u"x,y");
  EXPECT_EQ(fk->GetChildColumnsText(), "$x,$y");
  EXPECT_EQ(fk->GetParentColumnsDisplayText(), u"id1,id2");
  EXPECT_EQ(fk->ParentTableName, "Parent");
  EXPECT_EQ(fk->UpdateAction, faCascade);
  EXPECT_EQ(fk->DeleteAction, faReject);
}

TEST(VnlForeignKeyConstraintDef, CommaTextsAndCloneKeepEveryName) {
  // Narrow comma text follows quoted-field rules: quotes allow commas and spaces in a name, a
  // doubled quote stands for one quote, and names get no $ mark.
  TVnlForeignKeyConstraintDef fk("fk", "\"order no\",\"a,b\",c", "Orders", "\"say \"\"x\"\"\"", faSetNull, faCascade);
  EXPECT_EQ(fk.ChildColumns(), (Names{"order no", "a,b", "c"}));
  EXPECT_EQ(fk.ParentColumns(), (Names{"say \"x\""}));
  fk.AddParentColumn("");
  fk.AddParentColumn("$p q");
  // An empty name stays as an empty slot in the display text.
  EXPECT_EQ(fk.GetParentColumnsDisplayText(), u"say \"x\",,p q");

  auto clone = fk.Clone();
  auto* c = dynamic_cast<TVnlForeignKeyConstraintDef*>(clone.get());
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->Name(), "fk");
  EXPECT_EQ(c->ChildColumns(), fk.ChildColumns());
  EXPECT_EQ(c->ParentColumns(), fk.ParentColumns());
  EXPECT_EQ(c->ParentTableName, "Orders");
  EXPECT_EQ(c->UpdateAction, faSetNull);
  EXPECT_EQ(c->DeleteAction, faCascade);
  c->AddChildColumn("d");
  c->SetParentTableName("Other");
  EXPECT_EQ(fk.ChildColumns().size(), 3u);
  EXPECT_EQ(fk.ParentTableName, "Orders");
}
