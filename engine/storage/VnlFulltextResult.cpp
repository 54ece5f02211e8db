/*
 * Holds a full-text search's hits as a bit array addressed by 1-based record numbers, and applies
 * them to a bookmark list. Every single-record access checks 1..Count before shifting to the
 * 0-based bit index.
 */
#include "engine/storage/VnlFulltextResult.h"

#include "engine/storage/VnlBookmarkList.h"

// A negative RecordCount gives an empty set.
TVnlFulltextResult::TVnlFulltextResult(std::string TableName, std::u16string ConditionText, int32_t RecordCount)
    : FTableName(std::move(TableName)), FConditionText(std::move(ConditionText)), FHits(RecordCount > 0 ? RecordCount : 0, false) {}

void TVnlFulltextResult::Include(int32_t N) {
  if (N >= 1 && N <= Count()) FHits.Include(N - 1);
}

void TVnlFulltextResult::Exclude(int32_t N) {
  if (N >= 1 && N <= Count()) FHits.Exclude(N - 1);
}

bool TVnlFulltextResult::Contains(int32_t N) const { return N >= 1 && N <= Count() && FHits.GetBit(N - 1); }

void TVnlFulltextResult::ToBookmarks(TVnlBookmarkList& List, int Mode) const {
  switch (Mode) {
    case 1:
      // Only mode 1 clears the list first; the other modes edit the existing list in place.
      List.Clear();
      for (int32_t n = 1; n <= Count(); ++n)
        if (Contains(n)) List.Add(n);
      break;
    case 2:
      for (int32_t n = 1; n <= Count(); ++n)
        if (Contains(n)) List.Toggle(n);
      break;
    case 3:
      for (int32_t n = 1; n <= Count(); ++n)
        if (Contains(n)) List.Remove(n);
      break;
    case 6:
      for (int32_t n = 1; n <= Count(); ++n)
        if (!Contains(n)) List.Remove(n);
      break;
    default:
      break;
  }
}
