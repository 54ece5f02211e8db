// TVnlVariant, the engine's one tagged value, and TVnlVariantStack, the
// growable stack of values of the interpreter; with a few small routines the
// whole engine uses (block allocation, GUID order, resource probes, sleeping).
#pragma once

#include <cstdint>
#include <deque>
#include <string>

#include "engine/storage/VnlDateTime.h"
#include "platform/base/Guid.h"
#include "platform/base/Interface.h"

// Kind codes of a value.
constexpr uint16_t kVnlKindEmpty = 0;
constexpr uint16_t kVnlKindInteger = 1;
constexpr uint16_t kVnlKindReal = 2;
constexpr uint16_t kVnlKindString = 3;
constexpr uint16_t kVnlKindTime = 4;      // 100-ns units since midnight
constexpr uint16_t kVnlKindDate = 5;      // engine day number
constexpr uint16_t kVnlKindDateTime = 6;  // engine time stamp
constexpr uint16_t kVnlKindObject = 7;
constexpr uint16_t kVnlKindOleObject = 8;
constexpr uint16_t kVnlKindIntList = 9;
constexpr uint16_t kVnlKindBinary = 11;   // bytes packed two per character
constexpr uint16_t kVnlKindUntyped = 254;
constexpr uint16_t kVnlKindNull = 255;
constexpr uint16_t kVnlKindFirstClass = 1000;  // user classes: their type code

// Singly linked list of 32-bit integers (kind 9).
struct TVnlIntListNode {
  int32_t Value = 0;
  TVnlIntListNode* Next = nullptr;
};

struct TVnlIntList {
  int32_t Count = 0;
  TVnlIntListNode* First = nullptr;
  TVnlIntListNode* Last = nullptr;
};

// Clears Target, then appends every value of Source in order.
void VnlIntListAssign(const TVnlIntList& Source, TVnlIntList& Target);
// Appends a value; 0, or 99 when the heap reserve is low.
int VnlIntListAdd(TVnlIntList& List, int32_t Value);
void VnlIntListClear(TVnlIntList& List);

// A value owns its payload: copying copies it (the integer list node by
// node), destroying releases it, so no value ever leaks or shares its list.
class TVnlVariant {
public:
  std::u16string Text;    // kind 3: the string; kind 11: the bytes
  IInterfacePtr Intf;     // kind 8
  uint16_t Kind = kVnlKindEmpty;
  int32_t Word = 0;       // object handle; kind 6: packed date
  int64_t Payload = 0;    // integer, double bits, time, day number, byte length;
                          // kind 6: milliseconds of the day
  TVnlIntList List;       // kind 9

  TVnlVariant() = default;
  TVnlVariant(const TVnlVariant& Source) { Assign(Source); }
  TVnlVariant(TVnlVariant&& Source) noexcept;
  TVnlVariant& operator=(const TVnlVariant& Source);
  TVnlVariant& operator=(TVnlVariant&& Source) noexcept;
  ~TVnlVariant() { VnlIntListClear(List); }

  // Empty value. The same as Clear: a constructed value always holds valid
  // fields, so nothing is ever left unreleased.
  void Init() { Clear(); }
  void Clear();
  void Assign(const TVnlVariant& Source);
  void SetEmpty(uint16_t NewKind);
  void SetNull();
  void SetInteger(int64_t Value, bool Null = false);
  void SetFloat(bool Null, uint16_t NewKind, double Value);
  void SetString(const std::u16string& Value, bool Null = false);
  // From a counted UTF-16 buffer (first code unit = character count).
  void SetCountedString(const char16_t* Buffer);
  void SetTime(int64_t Value);
  void SetDate(int64_t Value);
  void SetDateTime(const TVnlTimeStamp& Value);
  void SetObject(uint16_t NewKind, int32_t Handle, bool Null = false);
  void SetOleObject(IInterfacePtr Value, bool Null = false);
  void SetBinary(const void* Buffer, int64_t Length, bool Null = false);
  // Text = Format as one character, then Data; Payload = Length + 2.
  void SetBinaryWithFormat(const std::u16string& Data, uint16_t Format, bool Null, int64_t Length);

  bool IsEmpty() const { return Kind == kVnlKindEmpty; }
  bool IsNull() const { return Kind == kVnlKindNull; }
  double AsFloat() const;
  // Negates Integer and Real; NULL stays NULL. False for every other kind.
  bool Negate();
  // Display text (ANSI); kinds 9, 11 and 254 leave Out unchanged.
  void ToString(std::string& Out) const;
  // Time, Date and DateTime only; raises Exception otherwise.
  void ToTimeStamp(TVnlTimeStamp& Out) const;
  // Flat form for the variable and key interfaces: Kind 0, 1, 2, 3 or 255 and
  // a 512-byte buffer, little-endian; other kinds write nothing.
  void ToRawValue(uint16_t& OutKind, uint8_t (&Buffer)[512], uint8_t& IsNullFlag) const;

private:
  void ClearUnlessKind(uint16_t Keep);
};

// Clears the value at P (a TVnlVariant).
void VnlVariantClear(void* P);

// Stack of values. References handed out by Push, Top and Item stay valid
// while later entries are pushed (the entries never move).
class TVnlVariantStack {
public:
  // Makes room for one more entry and returns it; it is empty.
  TVnlVariant& Push();
  TVnlVariant& Top();
  TVnlVariant& Item(int32_t Index);
  // Clears the N top entries, top first, and lowers the count.
  void Pop(int32_t N = 1);
  // Makes sure N entries exist.
  void Reserve(int32_t N);
  // Sets the number of entries to N, never below the count in use.
  void SetCapacity(int32_t N);
  int32_t Count() const { return FCount; }
  int32_t Capacity() const { return static_cast<int32_t>(FItems.size()); }

private:
  std::deque<TVnlVariant> FItems;
  int32_t FCount = 0;
};

void* VnlAllocBlock(void*& P, size_t Size);
void VnlFreeBlock(void*& P);
// Order of GUIDs in indexes: D1, D2, D3, bytes 8-9 as one little-endian
// number, then bytes 15 down to 10.
int VnlCompareGuid(const TGUID& A, const TGUID& B);
int32_t VnlFreeHeapSpace();   // always 2147483646
int32_t VnlFreeStackSpace();  // always 30000
void VnlSleep(uint32_t Milliseconds);
