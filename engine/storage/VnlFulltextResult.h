// The record-number set that a full-text search returns: one bit per record,
// bit n - 1 for record n.
#pragma once

#include <cstdint>
#include <string>

#include "engine/storage/VnlBitArray.h"

class TVnlBookmarkList;

class TVnlFulltextResult {
public:
  // Hits sized to RecordCount bits, all clear.
  TVnlFulltextResult(std::string TableName, std::u16string ConditionText, int32_t RecordCount);

  // Set / clear / test record N; nothing happens (false) for N outside 1..Count.
  void Include(int32_t N);
  void Exclude(int32_t N);
  bool Contains(int32_t N) const;
  void SetAll() { FHits.SetAll(); }
  void ClearAll() { FHits.ClearAll(); }
  // Intersection / union with another result over the common length.
  void AndWith(const TVnlFulltextResult& Other) { TVnlBitArray::AndBits(FHits, Other.FHits); }
  void OrWith(const TVnlFulltextResult& Other) { TVnlBitArray::OrBits(FHits, Other.FHits); }
  // Intersection with / copy of a bit array.
  void AndBits(const TVnlBitArray& Bits) { TVnlBitArray::AndBits(FHits, Bits); }
  void AssignBits(const TVnlBitArray& Bits) { TVnlBitArray::CopyBits(FHits, Bits); }
  // Number of records covered.
  int32_t Count() const { return FHits.BitCount(); }
  int32_t Rank(int32_t) const { return 0; }

  // Applies the hits to a bookmark list, walking records 1..Count:
  // mode 1 the list becomes the hits; 2 every hit is toggled (removed when
  // present, else appended); 3 every hit is removed; 6 every record that is
  // not a hit is removed; other modes change nothing.
  void ToBookmarks(TVnlBookmarkList& List, int Mode) const;

  const std::string& TableName() const { return FTableName; }
  const std::u16string& ConditionText() const { return FConditionText; }
  const TVnlBitArray& Hits() const { return FHits; }

private:
  std::string FTableName;
  std::u16string FConditionText;
  TVnlBitArray FHits;
};
