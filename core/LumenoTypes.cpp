/*
 * Defines the default tables, the script variable type table with its case-insensitive lookup, and
 * the shared globals declared in the header. Every global starts out zeroed, empty or false.
 */
#include "core/LumenoTypes.h"


const std::array<std::string_view, 6> DefaultMarkNames = {"AS", "AE", "CS", "CE", "DMin", "DMax"};
const std::array<uint32_t, 6> DefaultMarkColors = {0xC0C0C0, 0xC0C0C0, 0xFFFF00,
                                                   0xFFFF00, 0x00FFFF, 0x0000FF};
const std::array<std::string_view, 9> DefaultVarNames = {"LCone", "DiaDelta", "Cone", "ConeAbs", "Cyl",
                                                         "Straight", "Para", "DMax", "DMin"};

// IndexOfDefVarType returns a position in this table. Integer and Longint share the same codes,
// and "Pointer" appears at both 13 and 15, so a lookup by that name always returns 13.
const std::array<TDefVarType, 23> DefVarTypeTable = {{
    {"Byte", 1, 20},        {"ShortInt", 2, 14},       {"Word", 3, 13},     {"Smallint", 4, 12},
    {"Longword", 5, 10},    {"Integer", 6, 11},        {"Longint", 6, 11},  {"Single", 7, 7},
    {"Double", 8, 6},       {"Extended", 9, 5},        {"String", 10, 9},   {"TDummyRecord", 0, 0},
    {"Array of Double", 0, 0}, {"Pointer", 0, 0},      {"PChar", 0, 0},     {"Pointer", 0, 0},
    {"Variant", 0, 0},      {"Int64", 0, 0},           {"Char", 0, 0},      {"WideString", 0, 0},
    {"WideChar", 0, 0},     {"LongBool", 129, 18},     {"Boolean", 129, 19},
}};

// Only ASCII a to z are folded to upper case, by subtracting 32; every other byte must match
// exactly, and names of different length never match.
static bool SameTextAscii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 32);
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 32);
    if (x != y) return false;
  }
  return true;
}

int32_t IndexOfDefVarType(std::string_view Name) {
  for (size_t i = 0; i < DefVarTypeTable.size(); ++i)
    if (SameTextAscii(DefVarTypeTable[i].TypeName, Name)) return static_cast<int32_t>(i);
  return -1;
}

// Indexed by the flag as 0 or 1; any other index falls outside the two entries.
const std::array<int32_t, 2> SensorSign = {1, -1};

std::recursive_mutex ChannelLockA;
std::recursive_mutex ChannelLockB;
std::recursive_mutex PlcTxLock;
std::recursive_mutex IpcTxLock;
TTransmitImage PlcTxImage{};
bool PlcTxChangedA = false, PlcTxChangedB = false;
TTransmitImage IpcTxImage{};
bool IpcTxChangedA = false, IpcTxChangedB = false;

std::vector<TChannel*> ChannelList;
std::atomic<int32_t> OperatingMode{0};
std::string DataPath;  // set by the data module: AppDir + "/ScanDataBase"
std::atomic<int32_t> CNCHMI{0};
std::atomic<bool> PlcConnected{false};
std::atomic<uint32_t> DaqWindow{0};
