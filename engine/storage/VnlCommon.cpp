/*
 * Splits database locations of the form name@server at the first '@', and resets cached blob
 * values. A location without '@' is local: its database name is the whole text and its server name
 * is empty.
 */
#include "engine/storage/VnlCommon.h"

bool VnlIsRemoteSessionName(std::u16string_view Location) {
  return Location.find(u'@') != std::u16string_view::npos;
}

std::u16string VnlDatabaseNameOf(std::u16string_view Location) {
  return std::u16string(Location.substr(0, Location.find(u'@')));
}

std::u16string VnlServerNameOf(std::u16string_view Location) {
  const size_t at = Location.find(u'@');
  return at == std::u16string_view::npos ? std::u16string() : std::u16string(Location.substr(at + 1));
}

void VnlClearBlobDataList(TVnlBlobDataList& List) {
  for (auto& entry : List) {
    entry.Column = 0;
    entry.Data.clear();
    entry.WideData.clear();
  }
}
