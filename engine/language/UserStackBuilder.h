// Call frame through which arguments reach object members and external
// procedures: up to 20 slots, each by value, by reference or an array.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class TVnlVariant;

class TUserStackBuilder {
public:
  static constexpr int kMaxSlots = 20;

  // Slot types and flags.
  enum : int16_t { stReal = 3, stInteger = 16, stString = 18, stInt64 = 20 };
  enum : int16_t { sfByValue = 1, sfByReference = 3, sfArray = 7 };

  struct TSlot {
    int32_t Ref = 0;   // variable number of a by-reference argument, or the position
    int16_t Type = 0;
    int16_t Flags = 0;
    double Real = 0;
    int64_t Int = 0;
    std::u16string Text;          // string payload
    std::vector<int64_t> Ints;    // array payload (Integer arrays)
    std::vector<double> Reals;    // array payload (Real arrays)
  };

  // Every push answers false, and adds nothing, when the frame is full.
  void Begin();
  bool PushReal(double x);
  bool PushInteger(int32_t n);
  bool PushInt64(int64_t n);
  bool PushString(const std::u16string& text);
  bool PushRealArray(const double* elements, int count);
  bool PushInt64Array(const int64_t* elements, int count);
  bool PushRealVar(int32_t variableNo, double value);
  bool PushInt64Var(int32_t variableNo, int64_t value);
  bool PushStringVar(int32_t variableNo, const std::u16string& value);
  bool PushRealArrayVar(int32_t variableNo, const double* elements, int count);
  bool PushInt64ArrayVar(int32_t variableNo, const int64_t* elements, int count);
  bool PushEmpty();

  int32_t TopRef() const;
  // Last slot as a value: Real, String or Integer; other types give an empty value.
  void PopValue(TVnlVariant& value);
  std::u16string PopString();
  std::u16string PopString(int32_t& ref);
  const char16_t* PopPointer();  // valid until the next push or Begin
  int64_t PopInt64();
  int64_t PopInt64(int32_t& ref);
  double PopReal();
  std::vector<int64_t> PopArray();
  int ArrayBounds() const;  // high bound (count - 1) of the last slot's array
  void Pop();
  void Clear();

  int Count() const { return static_cast<int>(Slots.size()); }
  TSlot& Slot(int index) { return Slots[static_cast<size_t>(index)]; }

private:
  bool Add(TSlot slot);
  std::vector<TSlot> Slots;
  std::u16string PoppedText;  // keeps the text that PopPointer hands out
};
