// Column definitions of a relation, their stream form and the column
// information record handed to the client interface.
//
// A definition knows its name, type, field size (null-flag byte included),
// flags and offset in the record buffer, and may own a calculation (a
// default or computed value). Subclasses add what their types need: string
// length (derived from the size), float decimals, time precision, linked
// table, indication text, enumeration values.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/storage/VnlColumnType.h"

class TStream;
class TVnlCalculation;

// Calculation kinds of a column (bits of a relation's calculation mask).
enum : uint8_t {
  ckDefault = 1,    // default value, set once when a record is prepared
  ckComputed2 = 2,  // computed value, kind 2 ($04)
  ckComputed = 4,   // computed value
};

class TVnlColumnDef {
public:
  // A plain definition: Size = VnlColumnTypeWidth(Type, newest level), plus
  // the null-flag byte when Flags has cfNullFlag.
  TVnlColumnDef(std::string Name, uint32_t Flags, int16_t Type);
  virtual ~TVnlColumnDef();

  // A plain definition with the name, type, flags, size and offset of Source
  // (the calculation and subclass fields are not copied).
  static std::unique_ptr<TVnlColumnDef> CreateCopy(const TVnlColumnDef& Source);

  // A new definition of the same class and content, without calculation.
  virtual std::unique_ptr<TVnlColumnDef> Clone() const;
  // Writes the stream form (type first); LoadFromStream reads what follows
  // the type. A definition that does not fit its type raises EVnlEngine 134.
  virtual void SaveToStream(TStream& Stream) const;
  virtual void LoadFromStream(TStream& Stream);

  bool HasNullFlag() const { return (Flags & cfNullFlag) != 0; }
  bool AllowsNull() const { return (Flags & cfAllowsNull) != 0; }
  // Allows or forbids NULL, adding or removing the null-flag byte where the
  // type keeps NULL as a value of its own; returns VnlTypeAllowsNull.
  bool SetAllowsNull(bool Allow, int16_t Level);

  TVnlCalculation* Calculation() const { return FCalculation.get(); }
  // Frees the old calculation and takes ownership of the new one (may be null).
  void SetCalculation(std::unique_ptr<TVnlCalculation> Calculation);
  // The calculation kind bits: 0 without calculation, else ckDefault,
  // ckComputed2 or ckComputed.
  uint8_t CalcKind() const;

  // Value bytes: the size less the null-flag byte.
  int16_t ValueSize() const { return static_cast<int16_t>(Size - (HasNullFlag() ? 1 : 0)); }

  std::string Name;
  int16_t Type;
  int16_t Size;
  uint32_t Flags;
  int32_t Offset = 0;
  uint16_t Extra1 = 0;
  uint16_t Extra2 = 0;

protected:
  // Copies everything but the calculation.
  TVnlColumnDef(const TVnlColumnDef& Source);
  TVnlColumnDef& operator=(const TVnlColumnDef&) = delete;

private:
  std::unique_ptr<TVnlCalculation> FCalculation;
};

// Char, String and WideString; the length follows from the size.
class TVnlStringColumnDef : public TVnlColumnDef {
public:
  // Char: 1 byte; String: Length + 1, from length 256 Length + 2;
  // WideString: 2 * Length + 2; plus the null-flag byte.
  TVnlStringColumnDef(std::string Name, int32_t Length, uint32_t Flags, int16_t Type);
  std::unique_ptr<TVnlColumnDef> Clone() const override;
  // Length in characters.
  int32_t CharLength() const;

protected:
  TVnlStringColumnDef(const TVnlStringColumnDef&) = default;
};

// Float.
class TVnlNumberColumnDef : public TVnlColumnDef {
public:
  TVnlNumberColumnDef(std::string Name, int16_t Decimals, uint32_t Flags, int16_t Type);
  std::unique_ptr<TVnlColumnDef> Clone() const override;
  void SaveToStream(TStream& Stream) const override;
  void LoadFromStream(TStream& Stream) override;

  int16_t Precision = 15;
  int16_t Decimals;

protected:
  TVnlNumberColumnDef(const TVnlNumberColumnDef&) = default;
};

// Time: precision 1 hours, 2 minutes, 3 seconds, 4 milliseconds.
class TVnlTimeColumnDef : public TVnlColumnDef {
public:
  // A precision outside 1..4 becomes 2; 1-2 give 2 bytes (minutes), 3-4
  // give 4 bytes (milliseconds); plus the null-flag byte.
  TVnlTimeColumnDef(std::string Name, int16_t Precision, uint32_t Flags, int16_t Type);
  std::unique_ptr<TVnlColumnDef> Clone() const override;
  void SaveToStream(TStream& Stream) const override;
  void LoadFromStream(TStream& Stream) override;

  int16_t Precision;

protected:
  TVnlTimeColumnDef(const TVnlTimeColumnDef&) = default;
};

// Link and Relation columns.
class TVnlAdlColumnDef : public TVnlColumnDef {
public:
  TVnlAdlColumnDef(std::string Name, std::string LinkedTable, uint32_t Flags, int16_t Type);
  std::unique_ptr<TVnlColumnDef> Clone() const override;
  void SaveToStream(TStream& Stream) const override;
  void LoadFromStream(TStream& Stream) override;

  std::string LinkedTable;  // at most 255 characters
  // Filled by the session when it resolves links.
  uint16_t LinkedRelation = 0;     // relation number of the linked table
  int16_t LinkTableRelation = 0;   // Relation columns: relation number of the link table
  uint8_t LinkState = 255;         // 255 = unset
  int16_t LinkIndex = 0;

protected:
  TVnlAdlColumnDef(const TVnlAdlColumnDef&) = default;
};

// RecordId.
class TVnlRecordIdColumnDef : public TVnlColumnDef {
public:
  TVnlRecordIdColumnDef(std::string Name, std::string IndicationText, uint32_t Flags);
  std::unique_ptr<TVnlColumnDef> Clone() const override;
  void SaveToStream(TStream& Stream) const override;
  void LoadFromStream(TStream& Stream) override;

  std::string IndicationText;  // at most 255 characters

protected:
  TVnlRecordIdColumnDef(const TVnlRecordIdColumnDef&) = default;
};

// Enum: ordinal n is Values[n - 1], 0 is no value.
class TVnlEnumColumnDef : public TVnlColumnDef {
public:
  TVnlEnumColumnDef(std::string Name, std::vector<std::string> Values, uint32_t Flags, int16_t Type);
  std::unique_ptr<TVnlColumnDef> Clone() const override;
  void SaveToStream(TStream& Stream) const override;
  void LoadFromStream(TStream& Stream) override;

  std::string ValuesText(char Separator) const;
  // A one-character text with a code of 1..15 is that ordinal; otherwise
  // 1 + the index of the first value equal to Name (case-sensitive), 0 if none.
  int OrdinalOf(const std::string& Name) const;

  std::vector<std::string> Values;  // each at most 255 characters

protected:
  TVnlEnumColumnDef(const TVnlEnumColumnDef&) = default;
};

// The definition class for a type with default parameters; null for the
// pseudo types 14 and 15 and for codes outside 0..21. With cfAllowsNull the
// null-flag byte is added where the type keeps NULL as a value.
std::unique_ptr<TVnlColumnDef> VnlCreateColumnDef(int16_t Type, const std::string& Name, uint32_t Flags);
std::unique_ptr<TVnlColumnDef> VnlCreateColumnDefOfType(int16_t Type);

// Reads one definition in its stream form (type first). An unknown type
// raises EVnlEngine 144 ("Unknown field type"), a definition whose size does
// not fit its type EVnlEngine 134; a short stream raises the stream's error.
std::unique_ptr<TVnlColumnDef> VnlLoadColumnDef(TStream& Stream);

// The columns of a relation, in order; owns its definitions.
class TVnlColumnDefs {
public:
  int Add(std::unique_ptr<TVnlColumnDef> Definition);
  void Clear();
  // 0-based; an index out of range raises ERangeError.
  TVnlColumnDef* Items(int Index) const;
  int Count() const { return static_cast<int>(FItems.size()); }

private:
  std::vector<std::unique_ptr<TVnlColumnDef>> FItems;
};

// The column information record (568 bytes in its binary form).
struct TVnlColumnInfo {
  static constexpr int ByteSize = 568;

  int16_t Number = 0;
  char Name[41] = {};             // NUL-terminated, at most 40 characters
  uint8_t Flags = 0;              // low byte of the definition's flags
  char CalcText[256] = {};        // NUL-terminated, at most 255 characters
  char TypeText[256] = {};        // NUL-terminated, at most 255 characters
  int16_t Type = 0;               // Char is reported as String
  uint16_t Reserved = 0;
  int32_t Parameter = 0;
  uint16_t Offset = 0;            // low 16 bits of the record offset
  int16_t Size = 0;

  // The binary layout: number at 0, name at 2, flags at 43, calculation text
  // at 44, type text at 300, type at 556, reserved at 558, parameter at 560,
  // offset at 564, size at 566, all little-endian.
  void WriteTo(void* Buffer) const;
  void ReadFrom(const void* Buffer);
};

// Fills Info for column Number (1-based) of a relation of the given level,
// then clears cfInfoPending of the definition. Every field that the column
// does not use is zero.
void VnlGetColumnInfo(int16_t Number, TVnlColumnDef& Definition, TVnlColumnInfo& Info, int16_t Level);
