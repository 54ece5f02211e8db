/*
 * Creates, copies, streams and checks the column definitions of a relation, and turns one
 * definition into the fixed binary column information record. VnlLoadColumnDef reads the type code
 * first and builds a definition with default parameters through the factory. The virtual
 * LoadFromStream then overwrites the name, flags and size, checks the size with FieldFitsType, and
 * reads the subclass fields. SaveToStream writes the same fields in the same order, so the two
 * must change together. VnlGetColumnInfo flattens a definition into TVnlColumnInfo, and WriteTo
 * and ReadFrom move that record to and from its 568-byte layout.
 */
#include "engine/storage/VnlColumnDef.h"

#include <cstring>

#include "engine/storage/QxMemory.h"
#include "engine/storage/QxStreamStrings.h"
#include "engine/storage/VnlCalculation.h"
#include "engine/storage/VnlError.h"
#include "platform/base/AnsiText.h"
#include "platform/base/Checked.h"
#include "platform/base/Stream.h"

namespace {

constexpr std::size_t MaxShortString = 255;

std::string Short(std::string s) {
  // Texts of up to 255 bytes pass unchanged; longer ones keep their first 255 bytes.
  if (s.size() > MaxShortString) s.resize(MaxShortString);
  return s;
}

void WriteU16(TStream& s, uint16_t v) {
  // Low byte first, whatever the host order: 0x1234 is written as 0x34, 0x12.
  uint8_t b[2] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)};
  s.WriteBuffer(b, 2);
}

void WriteU32(TStream& s, uint32_t v) {
  uint8_t b[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
                  static_cast<uint8_t>(v >> 24)};
  s.WriteBuffer(b, 4);
}

uint16_t ReadU16(TStream& s) {
  uint8_t b[2];
  s.ReadBuffer(b, 2);
  return static_cast<uint16_t>(b[0] | (b[1] << 8));
}

uint32_t ReadU32(TStream& s) {
  uint8_t b[4];
  s.ReadBuffer(b, 4);
  return uint32_t(b[0]) | (uint32_t(b[1]) << 8) | (uint32_t(b[2]) << 16) | (uint32_t(b[3]) << 24);
}

// Stored as a wide string written by QxWriteWideString32, after AnsiToWide; ReadText reverses both
// steps.
void WriteText(TStream& s, const std::string& text) { QxWriteWideString32(s, AnsiToWide(text)); }
std::string ReadText(TStream& s) { return WideToAnsi(QxReadWideString32(s)); }

// Whether a field of Size bytes (null-flag byte included when Flags says so)
// can hold a value of the type, so that the field codec never reaches past
// the field. Definitions from files are checked with it.
bool FieldFitsType(int16_t Type, int16_t Size, uint32_t Flags) {
  // Only the value bytes are checked. A Float with cfNullFlag and Size 9 has value 8 and fits,
  // Size 8 gives 7 and is refused, and Size 0 with the flag gives -1 and is refused.
  int value = Size - ((Flags & cfNullFlag) ? 1 : 0);
  if (value < 0) return false;
  switch (Type) {
    case ctChar:
      return value == 1;
    case ctString:
      return value >= 1;
    case ctWideString:
      return value >= 2;
    case ctFloat:
      return value == 6 || value == 8;
    case ctTime:
      return value == 2 || value == 4 || value == 8;
    default:
      // The other types need at least their width at the newest level; a larger field is accepted.
      return value >= VnlColumnTypeWidth(Type, VnlNewestLevel);
  }
}

[[noreturn]] void RaiseCorrupt() { VnlRaiseError(134, u""); }

int16_t PlainSize(int16_t Type, uint32_t Flags) {
  // For example, a type of width 4 with cfNullFlag gets Size 5.
  return static_cast<int16_t>(VnlColumnTypeWidth(Type, VnlNewestLevel) + ((Flags & cfNullFlag) ? 1 : 0));
}

void CopyNulTerminated(char* dest, std::size_t capacity, const std::string& text) {
  // capacity must be at least 1. At most capacity - 1 bytes are copied and a NUL always follows: a
  // 50-character name in the 41-byte Name keeps 40 characters.
  std::size_t n = std::min(text.size(), capacity - 1);
  std::memcpy(dest, text.data(), n);
  dest[n] = 0;
}

}  // namespace

// ---- TVnlColumnDef ------------------------------------------------------------

TVnlColumnDef::TVnlColumnDef(std::string Name, uint32_t Flags, int16_t Type)
    : Name(std::move(Name)), Type(Type), Size(PlainSize(Type, Flags)), Flags(Flags) {}

// Copies every field except FCalculation, so the Clone overrides built on it return definitions
// without a calculation.
TVnlColumnDef::TVnlColumnDef(const TVnlColumnDef& Source)
    : Name(Source.Name),
      Type(Source.Type),
      Size(Source.Size),
      Flags(Source.Flags),
      Offset(Source.Offset),
      Extra1(Source.Extra1),
      Extra2(Source.Extra2) {}

TVnlColumnDef::~TVnlColumnDef() = default;

std::unique_ptr<TVnlColumnDef> TVnlColumnDef::CreateCopy(const TVnlColumnDef& Source) {
  // The constructor sets Size to PlainSize, and the next line replaces it with Source.Size, so a
  // string field keeps its real size. Extra1 and Extra2 stay 0.
  auto d = std::make_unique<TVnlColumnDef>(Source.Name, Source.Flags, Source.Type);
  d->Size = Source.Size;
  d->Offset = Source.Offset;
  return d;
}

std::unique_ptr<TVnlColumnDef> TVnlColumnDef::Clone() const {
  return std::unique_ptr<TVnlColumnDef>(new TVnlColumnDef(*this));
}

void TVnlColumnDef::SaveToStream(TStream& Stream) const {
  // Order: type, name, flags, size. LoadFromStream starts at the name, because VnlLoadColumnDef
  // has already read the type and set it through the factory.
  WriteU16(Stream, static_cast<uint16_t>(Type));
  WriteText(Stream, Name);
  WriteU32(Stream, Flags);
  WriteU16(Stream, static_cast<uint16_t>(Size));
}

void TVnlColumnDef::LoadFromStream(TStream& Stream) {
  Name = ReadText(Stream);
  Flags = ReadU32(Stream);
  Size = static_cast<int16_t>(ReadU16(Stream));
  // Checked after both flags and size are read, because cfNullFlag decides how many of the size's
  // bytes hold the value.
  if (!FieldFitsType(Type, Size, Flags)) RaiseCorrupt();
}

bool TVnlColumnDef::SetAllowsNull(bool Allow, int16_t Level) {
  // Only a type for which VnlTypeAllowsNull is true gains or loses the null-flag byte; for other
  // types only cfAllowsNull changes. The HasNullFlag checks stop a repeated call from changing
  // Size twice.
  bool typeAllows = VnlTypeAllowsNull(Type, Level);
  if (Allow) {
    Flags |= cfAllowsNull;
    if (typeAllows && !HasNullFlag()) {
      Flags |= cfNullFlag;
      // CheckedAdd handles a Size already at the int16_t maximum.
      Size = CheckedAdd<int16_t>(Size, 1);
    }
  } else {
    // Forbidding NULL also drops the allows-NULL flag, so that the column
    // refuses NULL values instead of storing them as zero.
    Flags &= ~uint32_t(cfAllowsNull);
    if (typeAllows && HasNullFlag()) {
      Flags &= ~uint32_t(cfNullFlag);
      Size = static_cast<int16_t>(Size - 1);
    }
  }
  return typeAllows;
}

void TVnlColumnDef::SetCalculation(std::unique_ptr<TVnlCalculation> Calculation) {
  FCalculation = std::move(Calculation);
}

uint8_t TVnlColumnDef::CalcKind() const {
  // Without a calculation the result is 0, whatever the flags say; cfCalcKind2 counts only when
  // cfComputed is set.
  if (!FCalculation) return 0;
  if (!(Flags & cfComputed)) return ckDefault;
  return (Flags & cfCalcKind2) ? ckComputed2 : ckComputed;
}

// ---- TVnlStringColumnDef --------------------------------------------------------

static int16_t StringSize(int16_t Type, int32_t Length, uint32_t Flags) {
  // Examples: String of length 80 gives 81, length 300 gives 302 (two length bytes from 256),
  // WideString of length 80 gives 162; cfNullFlag adds 1. Char ignores Length.
  int32_t value;
  if (Type == ctChar) {
    value = 1;
  } else {
    if (Length < 0) throw ERangeError();
    if (Type == ctWideString)
      value = CheckedAdd<int32_t>(CheckedMul<int32_t>(Length, 2), 2);
    else
      value = CheckedAdd<int32_t>(Length, Length < 256 ? 1 : 2);
  }
  // The Checked helpers handle overflow in the int32 arithmetic and the narrowing to int16_t.
  return CheckedNarrow<int16_t>(value + ((Flags & cfNullFlag) ? 1 : 0));
}

TVnlStringColumnDef::TVnlStringColumnDef(std::string Name, int32_t Length, uint32_t Flags, int16_t Type)
    : TVnlColumnDef(std::move(Name), Flags, Type) {
  Size = StringSize(Type, Length, Flags);
}

std::unique_ptr<TVnlColumnDef> TVnlStringColumnDef::Clone() const {
  return std::unique_ptr<TVnlColumnDef>(new TVnlStringColumnDef(*this));
}

// Characters of a Char, String or WideString field of the definition's size.
static int32_t StringCharLength(const TVnlColumnDef& d) {
  // Reverses StringSize from the value bytes. Size > 257 means two length bytes: length 256 gives
  // Size 258 (259 with the flag) and 258 - 1 - 1 = 256, while length 255 gives Size 256 or 257 and
  // 256 - 1 = 255. WideString: 162 / 2 - 1 = 80.
  int32_t value = d.ValueSize();
  switch (d.Type) {
    case ctChar:
      return 1;
    case ctWideString:
      return value / 2 - 1;
    default:
      return value - 1 - (d.Size > 257 ? 1 : 0);
  }
}

int32_t TVnlStringColumnDef::CharLength() const { return StringCharLength(*this); }

// ---- TVnlNumberColumnDef --------------------------------------------------------

TVnlNumberColumnDef::TVnlNumberColumnDef(std::string Name, int16_t Decimals, uint32_t Flags, int16_t Type)
    : TVnlColumnDef(std::move(Name), Flags, Type), Decimals(Decimals) {}

std::unique_ptr<TVnlColumnDef> TVnlNumberColumnDef::Clone() const {
  return std::unique_ptr<TVnlColumnDef>(new TVnlNumberColumnDef(*this));
}

void TVnlNumberColumnDef::SaveToStream(TStream& Stream) const {
  TVnlColumnDef::SaveToStream(Stream);
  // Written after the base fields, in the order LoadFromStream reads them.
  WriteU16(Stream, static_cast<uint16_t>(Precision));
  WriteU16(Stream, static_cast<uint16_t>(Decimals));
}

void TVnlNumberColumnDef::LoadFromStream(TStream& Stream) {
  TVnlColumnDef::LoadFromStream(Stream);
  Precision = static_cast<int16_t>(ReadU16(Stream));
  Decimals = static_cast<int16_t>(ReadU16(Stream));
}

// ---- TVnlTimeColumnDef ----------------------------------------------------------

TVnlTimeColumnDef::TVnlTimeColumnDef(std::string Name, int16_t Precision, uint32_t Flags, int16_t Type)
    : TVnlColumnDef(std::move(Name), Flags, Type), Precision(Precision >= 1 && Precision <= 4 ? Precision : 2) {
  // Uses the member, which is already normalised, not the parameter: precision 7 becomes 2 and
  // gives 2 bytes, precision 3 gives 4 bytes.
  Size = static_cast<int16_t>((this->Precision <= 2 ? 2 : 4) + ((Flags & cfNullFlag) ? 1 : 0));
}

std::unique_ptr<TVnlColumnDef> TVnlTimeColumnDef::Clone() const {
  return std::unique_ptr<TVnlColumnDef>(new TVnlTimeColumnDef(*this));
}

void TVnlTimeColumnDef::SaveToStream(TStream& Stream) const {
  TVnlColumnDef::SaveToStream(Stream);
  WriteU16(Stream, static_cast<uint16_t>(Precision));
}

void TVnlTimeColumnDef::LoadFromStream(TStream& Stream) {
  TVnlColumnDef::LoadFromStream(Stream);
  // Read after the base fields, whose Size has already passed FieldFitsType.
  Precision = static_cast<int16_t>(ReadU16(Stream));
}

// ---- TVnlAdlColumnDef -----------------------------------------------------------

TVnlAdlColumnDef::TVnlAdlColumnDef(std::string Name, std::string LinkedTable, uint32_t Flags, int16_t Type)
    : TVnlColumnDef(std::move(Name), Flags, Type), LinkedTable(Short(std::move(LinkedTable))) {}

std::unique_ptr<TVnlColumnDef> TVnlAdlColumnDef::Clone() const {
  return std::unique_ptr<TVnlColumnDef>(new TVnlAdlColumnDef(*this));
}

void TVnlAdlColumnDef::SaveToStream(TStream& Stream) const {
  TVnlColumnDef::SaveToStream(Stream);
  WriteText(Stream, LinkedTable);
}

void TVnlAdlColumnDef::LoadFromStream(TStream& Stream) {
  TVnlColumnDef::LoadFromStream(Stream);
  LinkedTable = Short(ReadText(Stream));
}

// ---- TVnlRecordIdColumnDef ------------------------------------------------------

TVnlRecordIdColumnDef::TVnlRecordIdColumnDef(std::string Name, std::string IndicationText, uint32_t Flags)
    : TVnlColumnDef(std::move(Name), Flags, ctRecordId), IndicationText(Short(std::move(IndicationText))) {}

std::unique_ptr<TVnlColumnDef> TVnlRecordIdColumnDef::Clone() const {
  return std::unique_ptr<TVnlColumnDef>(new TVnlRecordIdColumnDef(*this));
}

void TVnlRecordIdColumnDef::SaveToStream(TStream& Stream) const {
  TVnlColumnDef::SaveToStream(Stream);
  WriteText(Stream, IndicationText);
}

void TVnlRecordIdColumnDef::LoadFromStream(TStream& Stream) {
  TVnlColumnDef::LoadFromStream(Stream);
  IndicationText = Short(ReadText(Stream));
}

// ---- TVnlEnumColumnDef ----------------------------------------------------------

TVnlEnumColumnDef::TVnlEnumColumnDef(std::string Name, std::vector<std::string> Values, uint32_t Flags, int16_t Type)
    : TVnlColumnDef(std::move(Name), Flags, Type), Values(std::move(Values)) {
  // Each value is cut to 255 bytes, the same limit that LoadFromStream applies.
  for (auto& v : this->Values) v = Short(std::move(v));
}

std::unique_ptr<TVnlColumnDef> TVnlEnumColumnDef::Clone() const {
  return std::unique_ptr<TVnlColumnDef>(new TVnlEnumColumnDef(*this));
}

void TVnlEnumColumnDef::SaveToStream(TStream& Stream) const {
  TVnlColumnDef::SaveToStream(Stream);
  // The count is a 16-bit word; more than 65535 values are handled by CheckedNarrow.
  WriteU16(Stream, CheckedNarrow<uint16_t>(Values.size()));
  for (const auto& v : Values) WriteText(Stream, v);
}

void TVnlEnumColumnDef::LoadFromStream(TStream& Stream) {
  TVnlColumnDef::LoadFromStream(Stream);
  // Values is replaced only after every text has been read, so a read that throws leaves the old
  // values in place.
  uint16_t count = ReadU16(Stream);
  std::vector<std::string> values;
  values.reserve(count);
  for (uint16_t i = 0; i < count; ++i) values.push_back(Short(ReadText(Stream)));
  Values = std::move(values);
}

std::string TVnlEnumColumnDef::ValuesText(char Separator) const {
  // Values joined by Separator with none at the end; an empty list gives "".
  std::string r;
  for (std::size_t i = 0; i < Values.size(); ++i) {
    if (i > 0) r += Separator;
    r += Values[i];
  }
  return r;
}

int TVnlEnumColumnDef::OrdinalOf(const std::string& Name) const {
  // A single character with a code of 1..15 is taken as that ordinal, even when fewer values
  // exist. Other texts are looked up, and with duplicate values the first one wins.
  if (Name.size() == 1) {
    unsigned char code = static_cast<unsigned char>(Name[0]);
    if (code >= 1 && code <= 15) return code;
  }
  for (std::size_t i = 0; i < Values.size(); ++i)
    if (Values[i] == Name) return static_cast<int>(i) + 1;
  return 0;
}

// ---- Factory and loader ---------------------------------------------------------

std::unique_ptr<TVnlColumnDef> VnlCreateColumnDef(int16_t Type, const std::string& Name, uint32_t Flags) {
  // The null flag is set before construction, so each constructor includes its byte in Size.
  if ((Flags & cfAllowsNull) && VnlTypeAllowsNull(Type, VnlNewestLevel)) Flags |= cfNullFlag;
  switch (Type) {
    case ctChar:
      return std::make_unique<TVnlStringColumnDef>(Name, 1, Flags, Type);
    case ctString:
    case ctWideString:
      // Default length 80: a String gets 81 bytes and a WideString 162, plus the null-flag byte.
      return std::make_unique<TVnlStringColumnDef>(Name, 80, Flags, Type);
    case ctFloat:
      return std::make_unique<TVnlNumberColumnDef>(Name, 2, Flags, Type);
    case ctEnum:
      return std::make_unique<TVnlEnumColumnDef>(Name, std::vector<std::string>{}, Flags, Type);
    case ctRecordId:
      return std::make_unique<TVnlRecordIdColumnDef>(Name, std::string{}, Flags);
    case ctLink:
    case ctRelation:
      return std::make_unique<TVnlAdlColumnDef>(Name, std::string{}, Flags, Type);
    case ctTime:
      // Precision 4 gives the 4-byte form.
      return std::make_unique<TVnlTimeColumnDef>(Name, 4, Flags, Type);
    case ctDirect:
    case ctHLine:
      return nullptr;
    default:
      // Any other code in 0..VnlMaxColumnType gets a plain definition with the type's width.
      if (Type < 0 || Type > VnlMaxColumnType) return nullptr;
      return std::make_unique<TVnlColumnDef>(Name, Flags, Type);
  }
}

// Empty name and no flags; LoadFromStream replaces the name, flags and size.
std::unique_ptr<TVnlColumnDef> VnlCreateColumnDefOfType(int16_t Type) { return VnlCreateColumnDef(Type, std::string{}, 0); }

std::unique_ptr<TVnlColumnDef> VnlLoadColumnDef(TStream& Stream) {
  int16_t type = static_cast<int16_t>(ReadU16(Stream));
  std::unique_ptr<TVnlColumnDef> d = VnlCreateColumnDefOfType(type);
  // The type number goes into the error text as decimal digits.
  if (!d) VnlRaiseError(144, AnsiToWide(std::to_string(type)));
  d->LoadFromStream(Stream);
  return d;
}

// ---- TVnlColumnDefs -------------------------------------------------------------

int TVnlColumnDefs::Add(std::unique_ptr<TVnlColumnDef> Definition) {
  FItems.push_back(std::move(Definition));
  return static_cast<int>(FItems.size()) - 1;
}

void TVnlColumnDefs::Clear() { FItems.clear(); }

TVnlColumnDef* TVnlColumnDefs::Items(int Index) const {
  if (Index < 0 || Index >= Count()) throw ERangeError("List index out of bounds (" + std::to_string(Index) + ")");
  return FItems[static_cast<std::size_t>(Index)].get();
}

// ---- Column information ---------------------------------------------------------

void TVnlColumnInfo::WriteTo(void* Buffer) const {
  // The whole record is zeroed first, so the bytes past each NUL-terminated text are zero too.
  std::memset(Buffer, 0, ByteSize);
  TqxMemory::WriteWord(Buffer, 0, static_cast<uint16_t>(Number));
  std::memcpy(static_cast<uint8_t*>(Buffer) + 2, Name, sizeof Name);
  TqxMemory::WriteByte(Buffer, 43, Flags);
  std::memcpy(static_cast<uint8_t*>(Buffer) + 44, CalcText, sizeof CalcText);
  std::memcpy(static_cast<uint8_t*>(Buffer) + 300, TypeText, sizeof TypeText);
  TqxMemory::WriteWord(Buffer, 556, static_cast<uint16_t>(Type));
  TqxMemory::WriteWord(Buffer, 558, Reserved);
  TqxMemory::WriteInteger(Buffer, 560, Parameter);
  TqxMemory::WriteWord(Buffer, 564, Offset);
  TqxMemory::WriteWord(Buffer, 566, static_cast<uint16_t>(Size));
}

void TVnlColumnInfo::ReadFrom(const void* Buffer) {
  const uint8_t* b = static_cast<const uint8_t*>(Buffer);
  Number = static_cast<int16_t>(TqxMemory::ReadWord(Buffer, 0));
  std::memcpy(Name, b + 2, sizeof Name);
  // The last byte is forced to NUL, so a buffer whose text fills its field still gives a
  // terminated string.
  Name[sizeof Name - 1] = 0;
  Flags = TqxMemory::ReadByte(Buffer, 43);
  std::memcpy(CalcText, b + 44, sizeof CalcText);
  CalcText[sizeof CalcText - 1] = 0;
  std::memcpy(TypeText, b + 300, sizeof TypeText);
  TypeText[sizeof TypeText - 1] = 0;
  Type = static_cast<int16_t>(TqxMemory::ReadWord(Buffer, 556));
  Reserved = TqxMemory::ReadWord(Buffer, 558);
  Parameter = TqxMemory::ReadInteger(Buffer, 560);
  Offset = TqxMemory::ReadWord(Buffer, 564);
  Size = static_cast<int16_t>(TqxMemory::ReadWord(Buffer, 566));
}

void VnlGetColumnInfo(int16_t Number, TVnlColumnDef& Definition, TVnlColumnInfo& Info, int16_t Level) {
  // Starts from a zeroed record, so every field that this column does not set stays zero.
  Info = TVnlColumnInfo{};
  Info.Number = Number;
  CopyNulTerminated(Info.Name, sizeof Info.Name, Definition.Name);
  Info.Flags = static_cast<uint8_t>(Definition.Flags & 0xFF);
  if (const TVnlCalculation* calc = Definition.Calculation()) {
    std::string text = WideToAnsi(calc->Text);
    // The "@" is part of the text's 255-character limit, so a 255-character non-SQL text loses its
    // last character at level 5 and above.
    if (Level >= 5 && !calc->IsSql()) text.insert(0, 1, '@');
    CopyNulTerminated(Info.CalcText, sizeof Info.CalcText, text);
  }
  std::string typeText;
  // The type text comes from the definition's dynamic class: enum values joined by commas, the
  // indication text, or the linked table; other classes leave it empty.
  if (auto* e = dynamic_cast<const TVnlEnumColumnDef*>(&Definition))
    typeText = e->ValuesText(',');
  else if (auto* r = dynamic_cast<const TVnlRecordIdColumnDef*>(&Definition))
    typeText = r->IndicationText;
  else if (auto* a = dynamic_cast<const TVnlAdlColumnDef*>(&Definition))
    typeText = a->LinkedTable;
  CopyNulTerminated(Info.TypeText, sizeof Info.TypeText, typeText);
  // Char is reported as String, and the switch below gives it Parameter 1.
  Info.Type = Definition.Type == ctChar ? int16_t{ctString} : Definition.Type;
  switch (Definition.Type) {
    case ctString:
    case ctWideString:
      Info.Parameter = StringCharLength(Definition);
      break;
    case ctChar:
    case ctRecordId:
      Info.Parameter = 1;
      break;
    case ctFloat:
      // Float reports its decimals and Time its precision; only the subclass that carries the
      // value can fill Parameter.
      if (auto* n = dynamic_cast<const TVnlNumberColumnDef*>(&Definition)) Info.Parameter = n->Decimals;
      break;
    case ctTime:
      if (auto* t = dynamic_cast<const TVnlTimeColumnDef*>(&Definition)) Info.Parameter = t->Precision;
      break;
    default:
      break;
  }
  // Offsets of 65536 and above lose their high bits here.
  Info.Offset = static_cast<uint16_t>(Definition.Offset & 0xFFFF);
  Info.Size = Definition.Size;
  // Clearing cfInfoPending is the only change this function makes to the definition.
  Definition.Flags &= ~uint32_t(cfInfoPending);
}
