/*
 * Implements TVnlVariant, the integer list it holds for kind 9, the interpreter's value stack and
 * small shared helpers. A setter releases the previous payload through Clear and then writes Kind
 * plus only the fields that kind uses. The time, date, date-time and OLE setters skip that release
 * when the kind already matches, and the binary setters skip it when the value is a string or
 * binary. Assign rebuilds a copy through those setters kind by kind, so two values never share a
 * list. The stack keeps its entries in a deque that changes size only at its end, and Pop clears
 * entries in place so that Push reuses them.
 */
#include "engine/storage/VnlVariant.h"

#include <bit>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "engine/storage/VnlCommon.h"
#include "engine/storage/VnlNumberText.h"
#include "engine/storage/VnlText.h"
#include "platform/base/AnsiText.h"
#include "platform/base/Checked.h"
#include "platform/base/Exception.h"

namespace {

// Writes the low bytes of v, lowest first: v = 0x1234 with bytes 2 gives 0x34, 0x12, and bits
// above the count are dropped.
void PutLE(uint8_t* p, uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace

// Takes Next before each delete, because the node is gone afterwards; assigning an empty list
// resets Count, First and Last so the list can be reused.
void VnlIntListClear(TVnlIntList& List) {
  TVnlIntListNode* node = List.First;
  while (node) {
    TVnlIntListNode* next = node->Next;
    delete node;
    node = next;
  }
  List = TVnlIntList{};
}

int VnlIntListAdd(TVnlIntList& List, int32_t Value) {
  // Returns 99 when VnlFreeHeapSpace reports 10000 or less, leaving the list unchanged.
  if (VnlFreeHeapSpace() < 10001) return 99;
  auto* node = new TVnlIntListNode{Value, nullptr};
  // On an empty list the new node becomes First as well as Last.
  if (List.Last)
    List.Last->Next = node;
  else
    List.First = node;
  List.Last = node;
  ++List.Count;
  return 0;
}

void VnlIntListAssign(const TVnlIntList& Source, TVnlIntList& Target) {
  // Without this guard, clearing Target would also empty Source before it is copied.
  if (&Source == &Target) return;
  VnlIntListClear(Target);
  for (const TVnlIntListNode* n = Source.First; n; n = n->Next) VnlIntListAdd(Target, n->Value);
}

TVnlVariant::TVnlVariant(TVnlVariant&& Source) noexcept
    : Text(std::move(Source.Text)),
      Intf(std::move(Source.Intf)),
      Kind(Source.Kind),
      Word(Source.Word),
      Payload(Source.Payload),
      List(Source.List) {
  // Source's list pointers now belong to this value; resetting them first keeps Source.Clear and
  // Source's destructor from deleting the nodes.
  Source.List = TVnlIntList{};
  Source.Clear();
}

TVnlVariant& TVnlVariant::operator=(const TVnlVariant& Source) {
  Assign(Source);
  return *this;
}

TVnlVariant& TVnlVariant::operator=(TVnlVariant&& Source) noexcept {
  if (this != &Source) {
    // Frees this value's own list before it takes Source's nodes.
    Clear();
    Text = std::move(Source.Text);
    Intf = std::move(Source.Intf);
    Kind = Source.Kind;
    Word = Source.Word;
    Payload = Source.Payload;
    List = Source.List;
    Source.List = TVnlIntList{};
    Source.Clear();
  }
  return *this;
}

void TVnlVariant::Clear() {
  if (List.First) VnlIntListClear(List);
  Word = 0;
  Payload = 0;
  Text.clear();
  Intf.reset();
  Kind = kVnlKindEmpty;
}

void TVnlVariant::ClearUnlessKind(uint16_t Keep) {
  if (Kind != Keep) Clear();
}

void TVnlVariant::Assign(const TVnlVariant& Source) {
  if (this == &Source) return;
  Clear();
  switch (Source.Kind) {
    case kVnlKindEmpty: break;
    case kVnlKindInteger: SetInteger(Source.Payload); break;
    // The double goes through bit_cast both ways, so the stored bits are copied unchanged.
    case kVnlKindReal: SetFloat(false, kVnlKindReal, std::bit_cast<double>(Source.Payload)); break;
    case kVnlKindString: SetString(Source.Text); break;
    case kVnlKindTime: SetTime(Source.Payload); break;
    case kVnlKindDate: SetDate(Source.Payload); break;
    case kVnlKindDateTime:
      // Payload holds Time as an unsigned 32-bit pattern (see SetDateTime); narrowing it back to
      // int32_t restores a negative time, so 4294967295 gives -1.
      SetDateTime({Source.Word, static_cast<int32_t>(Source.Payload)});
      break;
    case kVnlKindOleObject: SetOleObject(Source.Intf); break;
    case kVnlKindIntList:
      VnlIntListAssign(Source.List, List);
      Kind = kVnlKindIntList;
      break;
    case kVnlKindBinary:
      // The bytes and the length as they are, however Text holds them.
      Text = Source.Text;
      // Payload keeps the byte count, which can be odd while Text holds whole characters.
      Payload = Source.Payload;
      Kind = kVnlKindBinary;
      break;
    case kVnlKindUntyped: Kind = kVnlKindUntyped; break;
    case kVnlKindNull: SetNull(); break;
    default:
      // Object kinds copy only their kind and their handle.
      if (VnlIsObjectType(Source.Kind)) SetObject(Source.Kind, Source.Word);
      break;  // any other code stays empty
  }
}

void TVnlVariant::SetEmpty(uint16_t NewKind) {
  switch (NewKind) {
    case kVnlKindEmpty: Clear(); break;
    case kVnlKindInteger: SetInteger(0); break;
    case kVnlKindReal: SetFloat(false, kVnlKindReal, 0.0); break;
    case kVnlKindString: SetString(u""); break;
    case kVnlKindTime: SetTime(0); break;
    case kVnlKindDate: SetDate(0); break;
    case kVnlKindDateTime: SetDateTime(VnlDaysToTimeStamp(0.0)); break;
    case kVnlKindObject: SetObject(kVnlKindObject, 0); break;
    case kVnlKindOleObject: SetOleObject(nullptr); break;
    case kVnlKindBinary: SetBinary(nullptr, 0); break;
    // Untyped becomes Integer 0, not kind Untyped.
    case kVnlKindUntyped: SetInteger(0); break;
    case kVnlKindNull: SetNull(); break;
    default:
      // Unlisted codes below kVnlKindFirstClass, such as the integer-list kind, leave the value as
      // it was.
      if (NewKind >= kVnlKindFirstClass) SetObject(NewKind, 0);
      break;
  }
}

void TVnlVariant::SetNull() {
  Clear();
  Kind = kVnlKindNull;
}

void TVnlVariant::SetInteger(int64_t Value, bool Null) {
  Clear();
  if (Null) {
    Kind = kVnlKindNull;
    return;
  }
  Kind = kVnlKindInteger;
  Payload = Value;
}

void TVnlVariant::SetFloat(bool Null, uint16_t NewKind, double Value) {
  Clear();
  if (Null) {
    Kind = kVnlKindNull;
    return;
  }
  Kind = NewKind;
  Payload = std::bit_cast<int64_t>(Value);
}

void TVnlVariant::SetString(const std::u16string& Value, bool Null) {
  if (&Value == &Text) {  // setting a value to its own text
    // Clear below empties Text, which Value refers to, so the copy is taken first.
    const std::u16string copy = Value;
    SetString(copy, Null);
    return;
  }
  Clear();
  if (Null) {
    Kind = kVnlKindNull;
    return;
  }
  Kind = kVnlKindString;
  Text = Value;
}

void TVnlVariant::SetCountedString(const char16_t* Buffer) { SetString(VnlCountedToWideString(Buffer)); }

void TVnlVariant::SetTime(int64_t Value) {
  // With the same kind nothing else is held, so overwriting Payload is enough.
  ClearUnlessKind(kVnlKindTime);
  Kind = kVnlKindTime;
  Payload = Value;
}

void TVnlVariant::SetDate(int64_t Value) {
  ClearUnlessKind(kVnlKindDate);
  Kind = kVnlKindDate;
  Payload = Value;
}

void TVnlVariant::SetDateTime(const TVnlTimeStamp& Value) {
  ClearUnlessKind(kVnlKindDateTime);
  Kind = kVnlKindDateTime;
  Word = Value.Date;
  // Stored through uint32_t, so Payload is never negative: Time -1 becomes 4294967295, and readers
  // narrow it back.
  Payload = static_cast<uint32_t>(Value.Time);
}

void TVnlVariant::SetObject(uint16_t NewKind, int32_t Handle, bool Null) {
  Clear();
  if (Null) {
    Kind = kVnlKindNull;
    return;
  }
  Kind = NewKind;
  Word = Handle;
}

void TVnlVariant::SetOleObject(IInterfacePtr Value, bool Null) {
  if (Null) {
    SetNull();
    return;
  }
  // If the value is already an OLE object, the move below releases the old interface.
  ClearUnlessKind(kVnlKindOleObject);
  Kind = kVnlKindOleObject;
  Intf = std::move(Value);
}

void TVnlVariant::SetBinary(const void* Buffer, int64_t Length, bool Null) {
  if (Null) {
    SetNull();
    return;
  }
  // A negative length raises ERangeError before anything changes.
  if (Length < 0) throw ERangeError();
  // String and binary values are not cleared here: Buffer may point into Text, which must stay
  // alive until the copy is done.
  if (Kind != kVnlKindString && Kind != kVnlKindBinary) Clear();
  const auto* bytes = static_cast<const uint8_t*>(Buffer);
  // Copy first: Buffer may point into this value's own text.
  std::u16string packed(static_cast<size_t>((Length + 1) / 2), u'\0');
  // Byte i lands in character i/2, in the low half for even i: bytes 0x41, 0x42, 0x43 give
  // characters 0x4241 and 0x0043, with Payload 3.
  for (int64_t i = 0; i < Length; ++i) {
    char16_t& c = packed[static_cast<size_t>(i / 2)];
    c = static_cast<char16_t>(c | (bytes[i] << (i % 2 ? 8 : 0)));
  }
  Text = std::move(packed);
  Kind = kVnlKindBinary;
  Word = 0;
  Payload = Length;
}

void TVnlVariant::SetBinaryWithFormat(const std::u16string& Data, uint16_t Format, bool Null,
                                      int64_t Length) {
  if (Null) {
    SetNull();
    return;
  }
  if (Kind != kVnlKindString && Kind != kVnlKindBinary) Clear();
  // Format takes the first character and Data follows it.
  std::u16string text(1, static_cast<char16_t>(Format));
  text += Data;
  Text = std::move(text);
  Kind = kVnlKindBinary;
  Word = 0;
  Payload = CheckedAdd<int64_t>(Length, 2);
}

double TVnlVariant::AsFloat() const {
  if (Kind == kVnlKindInteger) return static_cast<double>(Payload);
  if (Kind == kVnlKindReal) return std::bit_cast<double>(Payload);
  // Every other kind, NULL and strings included, reads as 0.0.
  return 0.0;
}

bool TVnlVariant::Negate() {
  switch (Kind) {
    case kVnlKindInteger:
      // Negated in unsigned arithmetic, so the minimum int64 wraps to itself instead of
      // overflowing.
      Payload = static_cast<int64_t>(0 - static_cast<uint64_t>(Payload));
      return true;
    case kVnlKindReal:
      // Flips only the sign bit, so 0.0 becomes -0.0.
      Payload = static_cast<int64_t>(static_cast<uint64_t>(Payload) ^ (uint64_t{1} << 63));
      return true;
    case kVnlKindNull: return true;
    default: return false;
  }
}

void TVnlVariant::ToString(std::string& Out) const {
  // Kinds that VnlIsObjectType accepts print their handle before the switch is reached.
  if (VnlIsObjectType(Kind)) {
    Out = std::to_string(Word);
    return;
  }
  switch (Kind) {
    case kVnlKindEmpty: Out.clear(); break;
    case kVnlKindInteger: Out = std::to_string(Payload); break;
    case kVnlKindReal: Out = VnlFloatToStrDec(std::bit_cast<double>(Payload), -1); break;
    case kVnlKindString: Out = WideToAnsi(Text); break;
    case kVnlKindTime: Out = VnlFormatTime100ns(4, Payload); break;
    case kVnlKindDate:
      Out = VnlFormatDateFixed(VnlDayNumberToDate(CheckedNarrow<int32_t>(Payload)));
      break;
    case kVnlKindDateTime:
      Out = VnlFormatTimeStampFixed({Word, static_cast<int32_t>(Payload)}, 4);
      break;
    case kVnlKindOleObject: Out = Intf ? "<OleObject>" : "<Null>"; break;
    case kVnlKindNull: Out = "<null>"; break;
    default: break;  // integer lists, byte strings, untyped: unchanged
  }
}

void TVnlVariant::ToTimeStamp(TVnlTimeStamp& Out) const {
  switch (Kind) {
    case kVnlKindDateTime: Out = {Word, static_cast<int32_t>(Payload)}; break;
    case kVnlKindDate: Out = {VnlDayNumberToDate(CheckedNarrow<int32_t>(Payload)), 0}; break;
    // Integer division drops the part below one millisecond.
    case kVnlKindTime: Out = {0, CheckedNarrow<int32_t>(Payload / kVnl100nsPerMs)}; break;
    default: throw Exception("Variant is not a date/time value");
  }
}

void TVnlVariant::ToRawValue(uint16_t& OutKind, uint8_t (&Buffer)[512], uint8_t& IsNullFlag) const {
  switch (Kind) {
    case kVnlKindEmpty:
    case kVnlKindNull:
      OutKind = Kind;
      std::memset(Buffer, 0, sizeof Buffer);
      IsNullFlag = Kind == kVnlKindNull ? 1 : 0;
      break;
    case kVnlKindInteger:
    case kVnlKindReal:
      OutKind = Kind;
      std::memset(Buffer, 0, sizeof Buffer);
      // For Real these are the double's bits as stored in Payload.
      PutLE(Buffer, static_cast<uint64_t>(Payload), 8);
      IsNullFlag = 0;
      break;
    case kVnlKindDateTime: {
      // A time stamp goes out as a Real: its engine day count, the form that
      // VnlDaysToTimeStamp reads back.
      OutKind = kVnlKindReal;
      std::memset(Buffer, 0, sizeof Buffer);
      const double days = VnlTimeStampToDays({Word, static_cast<int32_t>(Payload)});
      PutLE(Buffer, std::bit_cast<uint64_t>(days), 8);
      IsNullFlag = 0;
      break;
    }
    case kVnlKindString: {
      OutKind = kVnlKindString;
      std::memset(Buffer, 0, sizeof Buffer);
      // At most 255 code units: two bytes of count plus 255 × 2 bytes of text fill the 512-byte
      // buffer exactly.
      const size_t n = std::min<size_t>(Text.size(), 255);
      PutLE(Buffer, n, 2);
      for (size_t i = 0; i < n; ++i) PutLE(Buffer + 2 + 2 * i, Text[i], 2);
      IsNullFlag = 0;
      break;
    }
    // Other kinds leave OutKind, Buffer and IsNullFlag untouched.
    default: break;
  }
}

void VnlVariantClear(void* P) {
  // A null pointer is ignored.
  if (P) static_cast<TVnlVariant*>(P)->Clear();
}

TVnlVariant& TVnlVariantStack::Push() {
  // Reserve grows only when FCount + 1 exceeds the number of entries.
  Reserve(CheckedAdd<int32_t>(FCount, 1));
  // Popped entries were cleared and new ones are default-constructed, so the returned entry is
  // empty.
  TVnlVariant& v = FItems[static_cast<size_t>(FCount)];
  ++FCount;
  return v;
}

// On an empty stack this asks for index -1, which Item rejects with ERangeError.
TVnlVariant& TVnlVariantStack::Top() { return Item(FCount - 1); }

TVnlVariant& TVnlVariantStack::Item(int32_t Index) {
  if (Index < 0 || Index >= FCount) throw ERangeError();
  return FItems[static_cast<size_t>(Index)];
}

void TVnlVariantStack::Pop(int32_t N) {
  if (N <= 0) return;
  // Asking for more than the count clears every entry.
  if (N > FCount) N = FCount;
  // Entries stay in FItems, only cleared, so later pushes reuse them.
  for (int32_t i = 0; i < N; ++i) FItems[static_cast<size_t>(--FCount)].Clear();
}

void TVnlVariantStack::Reserve(int32_t N) {
  // Grows ten entries beyond the count at a time, or straight to N when
  // that is further: one step always suffices.
  if (N <= Capacity()) return;
  // Example: with count 3 and capacity 3, Push asks for 4 and gets max(4, 13) = 13 entries.
  const int64_t target = std::max<int64_t>(N, int64_t{FCount} + 10);
  // Growing a deque at its end keeps references to existing entries valid.
  FItems.resize(static_cast<size_t>(target));
}

void TVnlVariantStack::SetCapacity(int32_t N) {
  const int32_t target = std::max(N, FCount);
  // Only entries above the count go; the others keep their place.
  FItems.resize(static_cast<size_t>(target));
}

void* VnlAllocBlock(void*& P, size_t Size) {
  // Size 0 still allocates one byte, so a successful call never yields null.
  P = std::malloc(Size == 0 ? 1 : Size);
  if (!P) throw std::bad_alloc();
  return P;
}

void VnlFreeBlock(void*& P) {
  // P is reset, so a second call does nothing.
  if (P) std::free(P);
  P = nullptr;
}

int VnlCompareGuid(const TGUID& A, const TGUID& B) {
  // Gives -1, 0 or 1 per field in the header's order, and the first difference decides.
  auto cmp = [](auto a, auto b) { return a < b ? -1 : (a > b ? 1 : 0); };
  if (int r = cmp(A.D1, B.D1)) return r;
  if (int r = cmp(A.D2, B.D2)) return r;
  if (int r = cmp(A.D3, B.D3)) return r;
  // D4[0] is the low byte: D4[0] = 1, D4[1] = 0 gives 1, while D4[0] = 0, D4[1] = 1 gives 256 and
  // sorts after.
  const unsigned a89 = A.D4[0] | (A.D4[1] << 8), b89 = B.D4[0] | (B.D4[1] << 8);
  if (int r = cmp(a89, b89)) return r;
  for (int i = 7; i >= 2; --i)
    if (int r = cmp(A.D4[i], B.D4[i])) return r;
  return 0;
}

int32_t VnlFreeHeapSpace() { return 2147483646; }
int32_t VnlFreeStackSpace() { return 30000; }

void VnlSleep(uint32_t Milliseconds) {
  std::this_thread::sleep_for(std::chrono::milliseconds(Milliseconds));
}
