/*
 * Builds argument frames as a vector of at most kMaxSlots slots. The Push methods append to the
 * back and the Pop methods take from the back, so values come out in the reverse of their push
 * order. Each slot carries a type, a flag for by value, by reference or array, and the one payload
 * field that matches the type. Begin empties the frame before a new call. On an empty frame the
 * Pop methods return zero or empty values and leave a ref argument unchanged.
 */
#include "engine/language/UserStackBuilder.h"

#include "engine/storage/VnlVariant.h"


namespace {

// Room a by-reference string gets beyond its text, for the callee to write into.
constexpr size_t kVarStringRoom = 1023;

}  // namespace

void TUserStackBuilder::Begin() { Clear(); }

bool TUserStackBuilder::Add(TSlot slot) {
  if (Slots.size() >= static_cast<size_t>(kMaxSlots)) return false;
  // A slot without a ref gets its 1-based position, so the third push gets Ref 3. A by-reference
  // slot keeps its variable number even when that number is 0.
  if (slot.Ref == 0 && slot.Flags != sfByReference) slot.Ref = static_cast<int32_t>(Slots.size()) + 1;
  Slots.push_back(std::move(slot));
  return true;
}

bool TUserStackBuilder::PushReal(double x) {
  TSlot s;
  s.Type = stReal;
  s.Flags = sfByValue;
  s.Real = x;
  return Add(std::move(s));
}

bool TUserStackBuilder::PushInteger(int32_t n) {
  TSlot s;
  s.Type = stInteger;
  s.Flags = sfByValue;
  s.Int = n;
  return Add(std::move(s));
}

bool TUserStackBuilder::PushInt64(int64_t n) {
  TSlot s;
  s.Type = stInt64;
  s.Flags = sfByValue;
  s.Int = n;
  return Add(std::move(s));
}

bool TUserStackBuilder::PushString(const std::u16string& text) {
  TSlot s;
  s.Type = stString;
  s.Flags = sfByValue;
  s.Text = text;
  return Add(std::move(s));
}

bool TUserStackBuilder::PushRealArray(const double* elements, int count) {
  TSlot s;
  s.Type = stReal;
  s.Flags = sfArray;
  if (count > 0) s.Reals.assign(elements, elements + count);
  return Add(std::move(s));
}

bool TUserStackBuilder::PushInt64Array(const int64_t* elements, int count) {
  TSlot s;
  s.Type = stInt64;
  s.Flags = sfArray;
  if (count > 0) s.Ints.assign(elements, elements + count);
  return Add(std::move(s));
}

bool TUserStackBuilder::PushRealVar(int32_t variableNo, double value) {
  TSlot s;
  s.Ref = variableNo;
  s.Type = stReal;
  s.Flags = sfByReference;
  s.Real = value;
  return Add(std::move(s));
}

bool TUserStackBuilder::PushInt64Var(int32_t variableNo, int64_t value) {
  TSlot s;
  s.Ref = variableNo;
  s.Type = stInt64;
  s.Flags = sfByReference;
  s.Int = value;
  return Add(std::move(s));
}

bool TUserStackBuilder::PushStringVar(int32_t variableNo, const std::u16string& value) {
  TSlot s;
  s.Ref = variableNo;
  s.Type = stString;
  s.Flags = sfByReference;
  s.Text = value;
  // Reserves kVarStringRoom + 1 characters beyond the text. For example, a 5-character value gets
  // a capacity of at least 1029.
  s.Text.reserve(value.size() + kVarStringRoom + 1);
  return Add(std::move(s));
}

bool TUserStackBuilder::PushRealArrayVar(int32_t variableNo, const double* elements, int count) {
  if (!PushRealArray(elements, count)) return false;
  // The array is first added with its position as Ref, then that Ref is overwritten with the
  // variable number. On a full frame the push returns false before back() is touched.
  Slots.back().Ref = variableNo;
  return true;
}

bool TUserStackBuilder::PushInt64ArrayVar(int32_t variableNo, const int64_t* elements, int count) {
  if (!PushInt64Array(elements, count)) return false;
  Slots.back().Ref = variableNo;
  return true;
}

bool TUserStackBuilder::PushEmpty() { return Add(TSlot{}); }

// Answers 0 when the frame is empty.
int32_t TUserStackBuilder::TopRef() const { return Slots.empty() ? 0 : Slots.back().Ref; }

void TUserStackBuilder::PopValue(TVnlVariant& value) {
  if (Slots.empty()) {
    value.Clear();
    return;
  }
  const TSlot& s = Slots.back();
  // Only stReal, stString and stInt64 are converted. A stInteger slot from PushInteger and an
  // empty slot from PushEmpty both clear the value.
  switch (s.Type) {
    case stReal: value.SetFloat(false, kVnlKindReal, s.Real); break;
    case stString: value.SetString(s.Text); break;
    case stInt64: value.SetInteger(s.Int); break;
    default: value.Clear(); break;
  }
  Pop();
}

std::u16string TUserStackBuilder::PopString() {
  int32_t ref;
  return PopString(ref);
}

std::u16string TUserStackBuilder::PopString(int32_t& ref) {
  if (Slots.empty()) return {};
  ref = Slots.back().Ref;
  // The text is moved out before the slot is dropped, so no copy is made.
  std::u16string s = std::move(Slots.back().Text);
  Pop();
  return s;
}

const char16_t* TUserStackBuilder::PopPointer() {
  // Keeping the text in PoppedText leaves the returned pointer on live memory after the slot is
  // gone. The next PopPointer overwrites it.
  PoppedText = PopString();
  return PoppedText.c_str();
}

int64_t TUserStackBuilder::PopInt64() {
  int32_t ref;
  return PopInt64(ref);
}

int64_t TUserStackBuilder::PopInt64(int32_t& ref) {
  if (Slots.empty()) return 0;
  ref = Slots.back().Ref;
  int64_t v = Slots.back().Int;
  // A real slot is truncated toward zero: 2.9 gives 2 and -2.9 gives -2.
  if (Slots.back().Type == stReal) {
    const double r = Slots.back().Real;
    // A real outside the 64-bit range (or not a number) gives 0.
    v = (r > -9.2e18 && r < 9.2e18) ? static_cast<int64_t>(r) : 0;
  }
  Pop();
  return v;
}

double TUserStackBuilder::PopReal() {
  if (Slots.empty()) return 0;
  // Any non-real slot answers its Int field, which is 0 for string and empty slots.
  const double v = Slots.back().Type == stReal ? Slots.back().Real : static_cast<double>(Slots.back().Int);
  Pop();
  return v;
}

std::vector<int64_t> TUserStackBuilder::PopArray() {
  if (Slots.empty()) return {};
  // Only the Int64 array payload is moved out, so a real array slot yields an empty vector.
  std::vector<int64_t> v = std::move(Slots.back().Ints);
  Pop();
  return v;
}

int TUserStackBuilder::ArrayBounds() const {
  if (Slots.empty()) return -1;
  const TSlot& s = Slots.back();
  // Count minus one: a 3-element array gives 2, and an empty array or a scalar slot gives -1.
  return static_cast<int>(s.Type == stReal ? s.Reals.size() : s.Ints.size()) - 1;
}

void TUserStackBuilder::Pop() {
  if (!Slots.empty()) Slots.pop_back();
}

void TUserStackBuilder::Clear() { Slots.clear(); }
