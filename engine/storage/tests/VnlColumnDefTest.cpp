/*
 * Exercises the column definition classes: how type and level fix a field's byte width and its
 * null-flag byte, how each subclass constructor derives Size from a length, precision or value
 * list, and how the factory VnlCreateColumnDef picks a class and its defaults. The stream tests
 * save a definition, rewind the same memory stream and load it back. They require the loader to
 * stop exactly at the end and to raise engine or read errors on damaged input. Further tests fill
 * a TVnlColumnInfo from a definition, check its fixed binary layout, and check the owning list
 * TVnlColumnDefs.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "engine/storage/QxMemoryStream.h"
#include "engine/storage/VnlCalculation.h"
#include "engine/storage/VnlColumnDef.h"
#include "engine/storage/VnlError.h"
#include "platform/base/Stream.h"

namespace {

// Stub calculation: only IsSql carries state and every other override does nothing, so tests can
// attach a calculation without compiling any text.
class FakeCalculation : public TVnlCalculation {
public:
  FakeCalculation(std::u16string Text, bool Sql) : TVnlCalculation(nullptr, std::move(Text)), FSql(Sql) {}
  bool IsSql() const override { return FSql; }
  void Compile(int16_t) override {}
  void ClearCompiled() override {}
  void EvaluateOnRecord(int16_t, const void*, TVnlVariant&) override {}

private:
  bool FSql;
};

TEST(VnlColumnType, WidthsAndNullRulesByLevel) {
  // At level 5 both string kinds report 512 bytes. Pseudo and unknown type codes such as
  // ctRelation, ctHLine or 22 have no width.
  EXPECT_EQ(VnlColumnTypeWidth(ctString, 5), 512);
  EXPECT_EQ(VnlColumnTypeWidth(ctWideString, 5), 512);
  EXPECT_EQ(VnlColumnTypeWidth(ctFloat, 1), 6);
  EXPECT_EQ(VnlColumnTypeWidth(ctFloat, 2), 8);
  EXPECT_EQ(VnlColumnTypeWidth(ctGuid, 5), 16);
  EXPECT_EQ(VnlColumnTypeWidth(ctRelation, 5), 0);
  EXPECT_EQ(VnlColumnTypeWidth(ctHLine, 5), 0);
  EXPECT_EQ(VnlColumnTypeWidth(22, 5), 0);

  struct Case {
    int16_t Type;
    int16_t Level;
    bool HasFlag;
    bool AllowsNull;
  };
  // Each row pairs a type and a level with the two expected answers. ctString gains both at level
  // 4 and has neither at level 3. A level far above 5, as for ctLink, is taken like any other.
  for (const Case& c : {Case{ctString, 4, true, true}, Case{ctString, 3, false, false}, Case{ctChar, 3, false, false},
                        Case{ctWideString, 3, false, false}, Case{ctLongInt, 3, true, true},
                        Case{ctRecordId, 5, false, false}, Case{ctDate, 5, true, false}, Case{ctEnum, 4, true, false},
                        Case{ctLink, 9999, true, false}, Case{ctWideMemo, 5, true, false},
                        Case{ctTimeStamp, 5, true, true}, Case{ctDirect, 5, false, false}, Case{23, 5, false, false}}) {
    EXPECT_EQ(VnlTypeHasNullFlag(c.Type, c.Level), c.HasFlag) << c.Type << "/" << c.Level;
    EXPECT_EQ(VnlTypeAllowsNull(c.Type, c.Level), c.AllowsNull) << c.Type << "/" << c.Level;
  }
  EXPECT_FALSE(VnlIsRecordStoredType(ctMemo));
  EXPECT_FALSE(VnlIsRecordStoredType(ctRelation));
  EXPECT_TRUE(VnlIsRecordStoredType(ctLink));
}

TEST(VnlStringColumnDef, SizesFollowTheLengthForm) {
  struct Case {
    int16_t Type;
    int32_t Length;
    int16_t Size;
    int16_t SizeWithFlag;
    int32_t CharLength;
  };
  // Up to 255 characters take one length byte (255 gives 256), from 256 on they take two (256
  // gives 258). A wide string takes 2 bytes per character plus 2 (40 gives 82). ctChar is 1 byte
  // whatever length is passed. The null flag adds one byte.
  for (const Case& c : {Case{ctString, 255, 256, 257, 255}, Case{ctString, 256, 258, 259, 256},
                        Case{ctString, 1, 2, 3, 1}, Case{ctChar, 99, 1, 2, 1}, Case{ctWideString, 40, 82, 83, 40}}) {
    TVnlStringColumnDef plain("s", c.Length, 0, c.Type);
    TVnlStringColumnDef flagged("s", c.Length, cfNullFlag, c.Type);
    EXPECT_EQ(plain.Size, c.Size) << c.Type << "/" << c.Length;
    EXPECT_EQ(flagged.Size, c.SizeWithFlag) << c.Type << "/" << c.Length;
    EXPECT_EQ(plain.CharLength(), c.CharLength);
    EXPECT_EQ(flagged.CharLength(), c.CharLength);
  }
  // By the 2n + 2 rule, 20000 wide characters would need 40002 bytes, and the constructor refuses
  // them.
  EXPECT_THROW(TVnlStringColumnDef("w", 20000, 0, ctWideString), ERangeError);
}

TEST(VnlTimeColumnDef, PrecisionOutsideRangeBecomesMinutes) {
  // Precisions 1 and 2 give 2 bytes and 3 and 4 give 4 bytes, plus one for the null flag. Any
  // other precision is replaced by 2.
  for (int16_t p : {0, 5, -1}) {
    TVnlTimeColumnDef t("t", p, 0, ctTime);
    EXPECT_EQ(t.Precision, 2);
    EXPECT_EQ(t.Size, 2);
  }
  EXPECT_EQ(TVnlTimeColumnDef("t", 1, cfNullFlag, ctTime).Size, 3);
  EXPECT_EQ(TVnlTimeColumnDef("t", 3, 0, ctTime).Size, 4);
  EXPECT_EQ(TVnlTimeColumnDef("t", 4, cfNullFlag, ctTime).Size, 5);
}

TEST(VnlCreateColumnDef, GivesTheTypesClassWithDefaults) {
  // For codes from -1 to 22, negatives, the two pseudo types and codes above ctGuid give no
  // definition. Every other code gives one carrying its type and name.
  for (int16_t type = -1; type <= 22; ++type) {
    auto d = VnlCreateColumnDef(type, "c", 0);
    if (type < 0 || type == ctDirect || type == ctHLine || type > ctGuid) {
      EXPECT_EQ(d, nullptr) << type;
      continue;
    }
    ASSERT_NE(d, nullptr) << type;
    EXPECT_EQ(d->Type, type);
    EXPECT_EQ(d->Name, "c");
  }
  // Factory defaults: 80 characters, 2 decimals, time precision 4.
  auto s = VnlCreateColumnDef(ctString, "s", 0);
  EXPECT_EQ(dynamic_cast<TVnlStringColumnDef&>(*s).CharLength(), 80);
  EXPECT_EQ(dynamic_cast<TVnlNumberColumnDef&>(*VnlCreateColumnDef(ctFloat, "f", 0)).Decimals, 2);
  EXPECT_EQ(dynamic_cast<TVnlTimeColumnDef&>(*VnlCreateColumnDef(ctTime, "t", 0)).Precision, 4);
  EXPECT_NE(dynamic_cast<TVnlRecordIdColumnDef*>(VnlCreateColumnDef(ctRecordId, "r", 0).get()), nullptr);
  EXPECT_NE(dynamic_cast<TVnlAdlColumnDef*>(VnlCreateColumnDef(ctRelation, "r", 0).get()), nullptr);
  EXPECT_NE(dynamic_cast<TVnlEnumColumnDef*>(VnlCreateColumnDef(ctEnum, "e", 0).get()), nullptr);

  // The allows-NULL flag brings the null-flag byte where the type keeps NULL.
  auto ts = VnlCreateColumnDef(ctTimeStamp, "ts", 0);
  // ctTimeStamp has no subclass. cfAllowsNull grows it from 8 to 9 bytes, while ctDate keeps 4
  // bytes and no flag byte, and ctChar goes from 1 to 2.
  EXPECT_EQ(typeid(*ts), typeid(TVnlColumnDef));
  EXPECT_EQ(ts->Size, 8);
  auto tsNull = VnlCreateColumnDef(ctTimeStamp, "ts", cfAllowsNull);
  EXPECT_EQ(tsNull->Size, 9);
  EXPECT_TRUE(tsNull->HasNullFlag());
  auto date = VnlCreateColumnDef(ctDate, "d", cfAllowsNull);
  EXPECT_EQ(date->Size, 4);
  EXPECT_FALSE(date->HasNullFlag());
  EXPECT_EQ(VnlCreateColumnDef(ctChar, "c", cfAllowsNull)->Size, 2);
}

TEST(VnlColumnDef, SetAllowsNullAddsAndRemovesTheFlagByte) {
  TVnlColumnDef d("n", 0, ctLongInt);
  // SetAllowsNull returns whether Size changed; the level decides whether the type gets a flag
  // byte at all.
  EXPECT_TRUE(d.SetAllowsNull(true, 5));
  EXPECT_TRUE(d.AllowsNull() && d.HasNullFlag());
  EXPECT_EQ(d.Size, 5);
  d.SetAllowsNull(true, 5);  // already set: no second byte
  EXPECT_EQ(d.Size, 5);
  EXPECT_TRUE(d.SetAllowsNull(false, 5));
  EXPECT_FALSE(d.HasNullFlag());
  EXPECT_FALSE(d.AllowsNull());
  EXPECT_EQ(d.Size, 4);

  TVnlColumnDef date("d", 0, ctDate);
  // A date records NULL as allowed without any flag byte, so nothing changes size and the call
  // returns false.
  EXPECT_FALSE(date.SetAllowsNull(true, 5));
  EXPECT_TRUE(date.AllowsNull());
  EXPECT_FALSE(date.HasNullFlag());
  EXPECT_EQ(date.Size, 4);

  // Below level 4 a String field has no null-flag byte.
  TVnlStringColumnDef s("s", 10, 0, ctString);
  EXPECT_FALSE(s.SetAllowsNull(true, 3));
  // 10 characters plus the length byte, with no flag byte added at level 3.
  EXPECT_EQ(s.Size, 11);
}

TEST(VnlColumnDef, CalculationKinds) {
  TVnlColumnDef d("c", 0, ctLongInt);
  // CalcKind is 0 without a calculation, whatever the flags. With a calculation, cfComputed and
  // cfCalcKind2 select the kind.
  EXPECT_EQ(d.CalcKind(), 0);
  d.SetCalculation(std::make_unique<FakeCalculation>(u"1+1", false));
  EXPECT_EQ(d.CalcKind(), ckDefault);
  d.Flags |= cfComputed;
  EXPECT_EQ(d.CalcKind(), ckComputed);
  d.Flags |= cfCalcKind2;
  EXPECT_EQ(d.CalcKind(), ckComputed2);
  d.SetCalculation(nullptr);
  EXPECT_EQ(d.CalcKind(), 0);
}

TEST(VnlEnumColumnDef, OrdinalsAndValuesText) {
  TVnlEnumColumnDef e("e", {"red", "green", "Blue"}, 0, ctEnum);
  // Ordinals count from 1 and names compare with case, so blue gives 0. A one-character text with
  // a code from 1 to 15 is taken as the ordinal itself, even past the number of values (15 here
  // with three values). A code of 16 or more gives 0.
  EXPECT_EQ(e.OrdinalOf("green"), 2);
  EXPECT_EQ(e.OrdinalOf("blue"), 0);
  EXPECT_EQ(e.OrdinalOf(std::string(1, '\x03')), 3);
  EXPECT_EQ(e.OrdinalOf(std::string(1, '\x0F')), 15);
  EXPECT_EQ(e.OrdinalOf(std::string(1, '\x10')), 0);
  EXPECT_EQ(e.ValuesText(','), "red,green,Blue");
  EXPECT_EQ(e.ValuesText(';'), "red;green;Blue");
  // One byte holds any ordinal up to 15.
  EXPECT_EQ(e.Size, 1);
}

TEST(VnlColumnDef, CloneCopiesClassAndContentButNotTheCalculation) {
  // 0x100 is an unnamed flag bit that the clone must copy unchanged.
  TVnlAdlColumnDef link("Part", "Parts", cfAllowsNull | 0x100, ctLink);
  link.Offset = 12;
  link.LinkedRelation = 7;
  link.LinkState = 1;
  link.Extra1 = 3;
  link.SetCalculation(std::make_unique<FakeCalculation>(u"x", false));
  auto clone = link.Clone();
  auto* c = dynamic_cast<TVnlAdlColumnDef*>(clone.get());
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->Name, "Part");
  EXPECT_EQ(c->LinkedTable, "Parts");
  EXPECT_EQ(c->Flags, link.Flags);
  EXPECT_EQ(c->Size, link.Size);
  EXPECT_EQ(c->Offset, 12);
  EXPECT_EQ(c->LinkedRelation, 7);
  EXPECT_EQ(c->LinkState, 1);
  EXPECT_EQ(c->Extra1, 3);
  // The clone starts without the calculation.
  EXPECT_EQ(c->Calculation(), nullptr);

  // CreateCopy always yields the base class but keeps the size and the offset.
  auto copy = TVnlColumnDef::CreateCopy(link);
  EXPECT_EQ(typeid(*copy), typeid(TVnlColumnDef));
  EXPECT_EQ(copy->Size, link.Size);
  EXPECT_EQ(copy->Offset, 12);
}

// ---- Stream form ------------------------------------------------------------------

std::unique_ptr<TVnlColumnDef> RoundTrip(const TVnlColumnDef& d) {
  TqxMemoryStream s;
  d.SaveToStream(s);
  s.SetPosition(0);
  auto r = VnlLoadColumnDef(s);
  EXPECT_EQ(s.GetPosition(), s.GetSize()) << "stream not read to its end";
  return r;
}

TEST(VnlColumnDefStream, RoundTripsEveryType) {
  for (int16_t type = 0; type <= ctGuid; ++type) {
    // The name holds a byte above 127 and the flags hold the unnamed bit 0x40000, so both must
    // survive the UTF-16 name form and the 32-bit flag word.
    auto d = VnlCreateColumnDef(type, "Col\xe4" + std::to_string(type), cfAllowsNull | 0x40000);
    if (!d) continue;
    d->Offset = 99;  // not part of the stream form
    auto r = RoundTrip(*d);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(typeid(*r), typeid(*d)) << type;
    EXPECT_EQ(r->Type, type);
    EXPECT_EQ(r->Name, d->Name);
    EXPECT_EQ(r->Flags, d->Flags);
    EXPECT_EQ(r->Size, d->Size);
    // Offset is not saved, so the loaded definition starts at 0.
    EXPECT_EQ(r->Offset, 0);
  }
}

TEST(VnlColumnDefStream, SubclassFieldsRoundTrip) {
  TVnlNumberColumnDef num("Price", 4, 0, ctFloat);
  auto n = RoundTrip(num);
  EXPECT_EQ(dynamic_cast<TVnlNumberColumnDef&>(*n).Decimals, 4);
  // Precision 15 comes from the constructor, not from an argument.
  EXPECT_EQ(dynamic_cast<TVnlNumberColumnDef&>(*n).Precision, 15);

  TVnlTimeColumnDef time("At", 3, cfNullFlag, ctTime);
  EXPECT_EQ(dynamic_cast<TVnlTimeColumnDef&>(*RoundTrip(time)).Precision, 3);

  TVnlAdlColumnDef link("Owner", "Owners", 0, ctLink);
  EXPECT_EQ(dynamic_cast<TVnlAdlColumnDef&>(*RoundTrip(link)).LinkedTable, "Owners");

  TVnlRecordIdColumnDef id("Id", "${Name}", 0);
  EXPECT_EQ(dynamic_cast<TVnlRecordIdColumnDef&>(*RoundTrip(id)).IndicationText, "${Name}");

  TVnlEnumColumnDef e("State", {"open", "", "gr\xfcn"}, 0, ctEnum);
  EXPECT_EQ(dynamic_cast<TVnlEnumColumnDef&>(*RoundTrip(e)).Values, e.Values);

  TVnlStringColumnDef str("Text", 300, cfNullFlag, ctString);
  auto s = RoundTrip(str);
  EXPECT_EQ(s->Size, str.Size);
  EXPECT_EQ(dynamic_cast<TVnlStringColumnDef&>(*s).CharLength(), 300);
}

TEST(VnlColumnDefStream, ByteLayout) {
  TVnlNumberColumnDef num("Ab", 3, 0x28, ctFloat);
  TqxMemoryStream s;
  num.SaveToStream(s);
  // Every integer is written little-endian. The number's own fields follow the common part.
  const uint8_t expected[] = {
      3,    0,                          // type
      2,    0,    0, 0, 'A', 0, 'b', 0,  // name: 32-bit count, UTF-16
      0x28, 0,    0, 0,                 // flags
      9,    0,                          // size: 8 + null-flag byte
      15,   0,                          // precision
      3,    0,                          // decimals
  };
  ASSERT_EQ(s.GetSize(), static_cast<int64_t>(sizeof expected));
  EXPECT_EQ(std::memcmp(s.Memory(), expected, sizeof expected), 0);
}

TEST(VnlColumnDefStream, LongShortStringsAreCutWhenLoaded) {
  TVnlEnumColumnDef e("e", {}, 0, ctEnum);
  // The value is saved at its full length but read back as a short string of at most 255 bytes.
  e.Values.push_back(std::string(300, 'v'));  // longer than a short string holds
  auto r = RoundTrip(e);
  EXPECT_EQ(dynamic_cast<TVnlEnumColumnDef&>(*r).Values[0].size(), 255u);
}

// Rewinds and loads, returning the engine error code, or 0 when loading succeeds. Any other
// exception leaves the helper.
int16_t LoadError(TqxMemoryStream& s) {
  s.SetPosition(0);
  try {
    VnlLoadColumnDef(s);
  } catch (const EVnlEngine& e) {
    return e.ErrorCode();
  }
  return 0;
}

TEST(VnlColumnDefStream, DamagedDefinitionsGiveEngineErrors) {
  {  // pseudo type
    TqxMemoryStream s;
    TVnlColumnDef("x", 0, ctHLine).SaveToStream(s);
    // 144 is given for a pseudo type and for an unknown type code alike.
    EXPECT_EQ(LoadError(s), 144);
  }
  {  // unknown code
    TqxMemoryStream s;
    TVnlColumnDef("x", 0, 40).SaveToStream(s);
    EXPECT_EQ(LoadError(s), 144);
  }
  struct Bad {
    int16_t Type;
    int16_t Size;
    uint32_t Flags;
  };
  // Sizes that cannot hold a value of the type would let the codec reach
  // past the field.
  for (const Bad& b : {Bad{ctLongInt, 3, 0}, Bad{ctLongInt, 4, cfNullFlag}, Bad{ctHugeInt, 4, 0},
                       Bad{ctGuid, 15, 0}, Bad{ctFloat, 7, 0}, Bad{ctTime, 3, 0}, Bad{ctString, 0, 0},
                       Bad{ctString, 1, cfNullFlag}, Bad{ctWideString, 1, 0}, Bad{ctChar, 2, 0},
                       Bad{ctLongInt, -4, 0}}) {
    auto d = VnlCreateColumnDef(b.Type, "x", 0);
    d->Size = b.Size;
    d->Flags = b.Flags;
    TqxMemoryStream s;
    d->SaveToStream(s);
    EXPECT_EQ(LoadError(s), 134) << b.Type << "/" << b.Size;
  }
}

TEST(VnlColumnDefStream, TruncatedOrOversizedTextIsAReadError) {
  TqxMemoryStream full;
  TVnlEnumColumnDef("e", {"a", "b"}, 0, ctEnum).SaveToStream(full);
  // Every prefix of the full stream, from one byte up to one byte short, must raise EReadError
  // rather than give a partial definition.
  for (int32_t cut = 1; cut < full.GetSize(); ++cut) {
    TqxMemoryStream s;
    s.WriteBuffer(full.Memory(), cut);
    s.SetPosition(0);
    EXPECT_THROW(VnlLoadColumnDef(s), EReadError) << cut;
  }
  // A name count far beyond the stream is refused before anything is allocated.
  TqxMemoryStream s;
  const uint8_t bytes[] = {4, 0, 0xFF, 0xFF, 0xFF, 0x7F};
  s.WriteBuffer(bytes, sizeof bytes);
  s.SetPosition(0);
  EXPECT_THROW(VnlLoadColumnDef(s), EReadError);
}

// ---- Column information -----------------------------------------------------------

TEST(VnlGetColumnInfo, ReportsTypeParameterAndTexts) {
  TVnlColumnInfo info;
  TVnlStringColumnDef ch("Initial", 1, 0, ctChar);
  ch.Offset = 70000;
  // ctChar is reported as ctString with parameter 1, and Offset keeps only its low 16 bits: 70000
  // - 65536 = 4464.
  VnlGetColumnInfo(3, ch, info, 5);
  EXPECT_EQ(info.Number, 3);
  EXPECT_STREQ(info.Name, "Initial");
  EXPECT_EQ(info.Type, ctString);
  EXPECT_EQ(info.Parameter, 1);
  EXPECT_EQ(info.Offset, 70000 & 0xFFFF);
  EXPECT_EQ(info.Size, 1);

  struct Case {
    std::unique_ptr<TVnlColumnDef> Def;
    int32_t Parameter;
    const char* TypeText;
  };
  // Parameter is the character count for strings, the decimals for numbers, the precision for
  // times and 1 for the record id. TypeText holds the indication text, the linked table or the
  // comma-joined values. The last row is a base definition of 512 bytes whose parameter is 512
  // minus a two-byte length, 510.
  Case cases[] = {
      {std::make_unique<TVnlStringColumnDef>("s", 300, cfNullFlag, ctString), 300, ""},
      {std::make_unique<TVnlStringColumnDef>("w", 12, 0, ctWideString), 12, ""},
      {std::make_unique<TVnlNumberColumnDef>("f", 3, 0, ctFloat), 3, ""},
      {std::make_unique<TVnlTimeColumnDef>("t", 1, 0, ctTime), 1, ""},
      {std::make_unique<TVnlRecordIdColumnDef>("id", "${Name}", 0), 1, "${Name}"},
      {std::make_unique<TVnlAdlColumnDef>("l", "Parts", 0, ctLink), 0, "Parts"},
      {std::make_unique<TVnlEnumColumnDef>("e", std::vector<std::string>{"a", "b"}, 0, ctEnum), 0, "a,b"},
      {std::make_unique<TVnlColumnDef>("n", 0, ctLongInt), 0, ""},
      {std::make_unique<TVnlColumnDef>("plain", 0, ctString), 510, ""},  // a plain definition of 512 bytes, 16-bit length
  };
  for (Case& c : cases) {
    VnlGetColumnInfo(1, *c.Def, info, 5);
    EXPECT_EQ(info.Type, c.Def->Type) << c.Def->Name;
    EXPECT_EQ(info.Parameter, c.Parameter) << c.Def->Name;
    EXPECT_STREQ(info.TypeText, c.TypeText) << c.Def->Name;
    EXPECT_STREQ(info.CalcText, "");
  }
}

TEST(VnlGetColumnInfo, CutsLongTextsAndClearsThePendingFlag) {
  TVnlColumnInfo info;
  // A 50-character name and 100 values joined by commas, about 500 bytes, both exceed the fixed
  // fields.
  TVnlEnumColumnDef e(std::string(50, 'N'), std::vector<std::string>(100, "abcd"), cfInfoPending | cfNullFlag | 0x100,
                      ctEnum);
  VnlGetColumnInfo(1, e, info, 5);
  EXPECT_EQ(std::strlen(info.Name), 40u);
  EXPECT_EQ(std::strlen(info.TypeText), 255u);
  // The info keeps cfInfoPending and cfNullFlag but drops the unnamed bit 0x100. Filling it also
  // clears cfInfoPending on the definition itself.
  EXPECT_EQ(info.Flags, cfInfoPending | cfNullFlag);
  EXPECT_EQ(e.Flags, uint32_t(cfNullFlag | 0x100));
}

TEST(VnlGetColumnInfo, EngineLanguageCalculationsCarryTheMarkAtLevel5) {
  TVnlColumnInfo info;
  TVnlColumnDef d("c", cfComputed, ctLongInt);
  d.SetCalculation(std::make_unique<FakeCalculation>(u"a+b", false));
  VnlGetColumnInfo(1, d, info, 5);
  // Only at level 5 is non-SQL calculation text marked with a leading '@'; SQL text never is.
  EXPECT_STREQ(info.CalcText, "@a+b");
  VnlGetColumnInfo(1, d, info, 4);
  EXPECT_STREQ(info.CalcText, "a+b");
  d.SetCalculation(std::make_unique<FakeCalculation>(u"a + b", true));
  VnlGetColumnInfo(1, d, info, 5);
  EXPECT_STREQ(info.CalcText, "a + b");
}

TEST(TVnlColumnInfo, BinaryLayout) {
  TVnlColumnInfo info;
  TVnlStringColumnDef s("Name", 20, cfNullFlag, ctString);
  s.Offset = 0x12345;
  VnlGetColumnInfo(2, s, info, 5);
  uint8_t buf[TVnlColumnInfo::ByteSize];
  // Filling with 0xEE first shows that WriteTo also sets bytes it has no value for, such as 44 and
  // 300, to zero.
  std::memset(buf, 0xEE, sizeof buf);
  info.WriteTo(buf);
  EXPECT_EQ(buf[0], 2);
  EXPECT_EQ(buf[1], 0);
  EXPECT_STREQ(reinterpret_cast<const char*>(buf + 2), "Name");
  EXPECT_EQ(buf[43], cfNullFlag);
  EXPECT_EQ(buf[44], 0);
  EXPECT_EQ(buf[300], 0);
  EXPECT_EQ(buf[556], ctString);
  EXPECT_EQ(buf[560], 20);
  // Offset 0x12345 is kept as its low word 0x2345, low byte first.
  EXPECT_EQ(buf[564], 0x45);
  EXPECT_EQ(buf[565], 0x23);
  // Size 22 is 20 characters, the length byte and the null-flag byte.
  EXPECT_EQ(buf[566], 22);
  EXPECT_EQ(buf[567], 0);

  TVnlColumnInfo back;
  back.ReadFrom(buf);
  EXPECT_STREQ(back.Name, "Name");
  EXPECT_EQ(back.Parameter, 20);
  EXPECT_EQ(back.Size, 22);
  EXPECT_EQ(back.Offset, 0x2345);
}

TEST(VnlColumnDefs, OwnsItsDefinitionsInOrder) {
  TVnlColumnDefs defs;
  // Add returns the new item's index, and Items checks its index on both sides.
  EXPECT_EQ(defs.Add(VnlCreateColumnDef(ctLongInt, "a", 0)), 0);
  EXPECT_EQ(defs.Add(VnlCreateColumnDef(ctString, "b", 0)), 1);
  EXPECT_EQ(defs.Count(), 2);
  EXPECT_EQ(defs.Items(1)->Name, "b");
  EXPECT_THROW(defs.Items(2), ERangeError);
  EXPECT_THROW(defs.Items(-1), ERangeError);
  defs.Clear();
  EXPECT_EQ(defs.Count(), 0);
}

}  // namespace
