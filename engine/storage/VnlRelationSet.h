// Sets of relation numbers of one session (256 bits; numbers 1..254 in use),
// 16-bit relation lists and small key-description helpers.
#pragma once

#include <cstdint>

struct TVnlRelationSet {
  uint8_t Bits[32] = {};
  bool operator==(const TVnlRelationSet&) const = default;
};

void VnlSetInclude(TVnlRelationSet& s, int element);
void VnlSetExclude(TVnlRelationSet& s, int element);
// dest := source + element
void VnlSetWith(TVnlRelationSet& dest, const TVnlRelationSet& source, int element);
TVnlRelationSet VnlSetOf(int element);
void VnlSetClear(TVnlRelationSet& s);
void VnlSetAllRelations(TVnlRelationSet& s);  // 1..254
void VnlSetUnion(TVnlRelationSet& dest, const TVnlRelationSet& other);  // dest := dest + other
void VnlSetUnionOf(TVnlRelationSet& dest, const TVnlRelationSet& a, const TVnlRelationSet& b);
void VnlSetComplement(TVnlRelationSet& dest, const TVnlRelationSet& s);  // 1..254 minus s
bool VnlSetContains(const TVnlRelationSet& s, int element);
bool VnlSetIsEmpty(const TVnlRelationSet& s);
bool VnlSetIsSubset(const TVnlRelationSet& sub, const TVnlRelationSet& super);

// Position of value in a relation list ended by a negative entry (at most 254
// entries are read); -1 when absent.
int VnlIndexOfInt16(const int16_t* list, int16_t value);

// Key descriptions: 5 bytes per key field.
void VnlClearKeyFields10(uint8_t* fields);   // 10 fields
void VnlClearKeyFields(uint8_t* fields);     // 256 fields
void VnlCopyKeyFields(uint8_t* fields256, const uint8_t* shortFields10);
