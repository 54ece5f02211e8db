// TVnlBitArray: a set of record numbers as bits. Bit i is bit (i and 7) of
// byte (i div 8). A growable array grows when a bit beyond its end is set.
//
// Sixteen process-wide save slots keep copies of bit arrays between
// statements; session threads share them, so every slot access is locked.
#pragma once

#include <cstdint>
#include <vector>

class TVnlBitArray {
public:
  static constexpr int SaveSlotCount = 16;

  // BitCount bits, all clear.
  TVnlBitArray(int32_t BitCount, bool Growable);
  // Bits 0..MaxIndex over the caller's buffer of (MaxIndex + 8) div 8 bytes;
  // not growable, and the buffer stays the caller's.
  static TVnlBitArray CreateOnBuffer(int32_t MaxIndex, uint8_t* Buffer);

  TVnlBitArray(const TVnlBitArray&) = delete;
  TVnlBitArray& operator=(const TVnlBitArray&) = delete;
  TVnlBitArray(TVnlBitArray&&) noexcept;
  TVnlBitArray& operator=(TVnlBitArray&&) noexcept;
  ~TVnlBitArray() = default;

  // A negative index, or one beyond a non-growable array, raises ERangeError.
  void SetBit(int32_t Index, bool Value);
  void Include(int32_t Index) { SetBit(Index, true); }
  void Exclude(int32_t Index) { SetBit(Index, false); }
  // False for every index outside the bytes held.
  bool GetBit(int32_t Index) const;
  bool IsSet(int32_t Index) const { return GetBit(Index); }

  void ClearAll();
  // Every bit up to BitCount set; the unused high bits of the last byte stay clear.
  void SetAll();
  int32_t CountSet() const;

  // Byte by byte over the smaller of the two byte counts.
  static void AndBits(TVnlBitArray& A, const TVnlBitArray& B);
  static void OrBits(TVnlBitArray& A, const TVnlBitArray& B);
  static void AndNotBits(TVnlBitArray& A, const TVnlBitArray& B);
  static void CopyBits(TVnlBitArray& Dest, const TVnlBitArray& Source);

  // Slot (Slot and 15) gets a non-growable copy; what it held before is freed.
  void SaveToSlot(int Slot) const;
  // Copies the bits of slot (Slot and 15) into this array; an empty slot
  // leaves it unchanged.
  void LoadFromSlot(int Slot);
  // Empties all save slots (engine shut-down).
  static void FreeSaveSlots();

  int32_t BitCount() const { return FBitCount; }
  int32_t ByteCount() const { return FByteCount; }
  bool Growable() const { return FGrowable; }
  bool Foreign() const { return FForeign; }
  uint8_t* Data() { return FData; }
  const uint8_t* Data() const { return FData; }

private:
  TVnlBitArray() = default;
  void Grow(int32_t Index);

  bool FGrowable = false;
  bool FForeign = false;
  int32_t FBitCount = 0;
  int32_t FByteCount = 0;
  uint8_t* FData = nullptr;
  std::vector<uint8_t> FOwned;
};
