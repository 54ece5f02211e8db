/*
 * Stores sets of 0..255 as 32 bytes, one bit per element. Out-of-range elements are ignored by
 * changes and reported absent by queries. The complement and the full set cover only 1..254. The
 * key-field helpers clear or copy blocks of 5 bytes per field.
 */
#include "engine/storage/VnlRelationSet.h"

#include <cstring>

void VnlSetInclude(TVnlRelationSet& s, int element) {
  if (element < 0 || element > 255) return;
  // Element 13 lives in byte 1 at bit 5.
  s.Bits[element >> 3] |= static_cast<uint8_t>(1u << (element & 7));
}

void VnlSetExclude(TVnlRelationSet& s, int element) {
  if (element < 0 || element > 255) return;
  s.Bits[element >> 3] &= static_cast<uint8_t>(~(1u << (element & 7)));
}

void VnlSetWith(TVnlRelationSet& dest, const TVnlRelationSet& source, int element) {
  dest = source;
  VnlSetInclude(dest, element);
}

TVnlRelationSet VnlSetOf(int element) {
  TVnlRelationSet s;
  VnlSetInclude(s, element);
  return s;
}

void VnlSetClear(TVnlRelationSet& s) { s = TVnlRelationSet{}; }

void VnlSetAllRelations(TVnlRelationSet& s) {
  VnlSetClear(s);
  // Elements 0 and 255 are left out.
  for (int i = 1; i <= 254; ++i) VnlSetInclude(s, i);
}

void VnlSetUnion(TVnlRelationSet& dest, const TVnlRelationSet& other) {
  for (int i = 0; i < 32; ++i) dest.Bits[i] |= other.Bits[i];
}

void VnlSetUnionOf(TVnlRelationSet& dest, const TVnlRelationSet& a, const TVnlRelationSet& b) {
  for (int i = 0; i < 32; ++i) dest.Bits[i] = a.Bits[i] | b.Bits[i];
}

void VnlSetComplement(TVnlRelationSet& dest, const TVnlRelationSet& s) {
  TVnlRelationSet all;
  VnlSetAllRelations(all);
  // Because the result is masked with 1..254, the complement of {0, 3} is 1..254 without 3; 0 and
  // 255 never appear.
  for (int i = 0; i < 32; ++i) dest.Bits[i] = all.Bits[i] & static_cast<uint8_t>(~s.Bits[i]);
}

bool VnlSetContains(const TVnlRelationSet& s, int element) {
  if (element < 0 || element > 255) return false;
  return (s.Bits[element >> 3] >> (element & 7)) & 1;
}

bool VnlSetIsEmpty(const TVnlRelationSet& s) {
  for (uint8_t b : s.Bits)
    if (b) return false;
  return true;
}

bool VnlSetIsSubset(const TVnlRelationSet& sub, const TVnlRelationSet& super) {
  for (int i = 0; i < 32; ++i)
    if (sub.Bits[i] & ~super.Bits[i]) return false;
  return true;
}

int VnlIndexOfInt16(const int16_t* list, int16_t value) {
  // Stops at the first negative entry or after 254 entries, so a list without a terminator must
  // hold 254 entries.
  for (int i = 0; i < 254 && list[i] >= 0; ++i)
    if (list[i] == value) return i;
  return -1;
}

void VnlClearKeyFields10(uint8_t* fields) { std::memset(fields, 0, 10 * 5); }

void VnlClearKeyFields(uint8_t* fields) { std::memset(fields, 0, 256 * 5); }

void VnlCopyKeyFields(uint8_t* fields256, const uint8_t* shortFields10) {
  VnlClearKeyFields(fields256);
  // All 256 fields are cleared first, so fields 10..255 end up zero behind the 50 copied bytes.
  std::memcpy(fields256, shortFields10, 10 * 5);
}
