// Small routines common to the whole engine: language object types, database
// locations ("name@server" for a remote database) and cached blob values.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// True for the object type (7) and for user classes (1000 and above).
constexpr bool VnlIsObjectType(uint16_t TypeCode) { return TypeCode == 7 || TypeCode >= 1000; }

bool VnlIsRemoteSessionName(std::u16string_view Location);
// The part before the first "@", or the whole location.
std::u16string VnlDatabaseNameOf(std::u16string_view Location);
// The part after the first "@", or "".
std::u16string VnlServerNameOf(std::u16string_view Location);

// One cached blob value.
struct TVnlBlobData {
  int32_t Column = 0;
  std::string Data;
  std::u16string WideData;
};
using TVnlBlobDataList = std::vector<TVnlBlobData>;

// Empties every entry; the list keeps its length.
void VnlClearBlobDataList(TVnlBlobDataList& List);
