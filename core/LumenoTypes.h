// Shared types and tables of the measurement programs: the defaults that seed
// new part definitions, the script variable types, the gauge sign table, the
// value slots of a channel, and the operator program's shared globals.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/ChannelImage.h"

// Default marks of a new section and their pen colours (blue-green-red byte order).
extern const std::array<std::string_view, 6> DefaultMarkNames;
extern const std::array<uint32_t, 6> DefaultMarkColors;
// Default section variables.
extern const std::array<std::string_view, 9> DefaultVarNames;

// A type that a script variable may have: its name, the script engine's base
// type code (0: not usable for a variable) and a sub-code that tells the two
// enumeration types (base type 129) apart: 18 LongBool, 19 Boolean.
struct TDefVarType {
  std::string_view TypeName;
  uint8_t BaseType;
  uint8_t SubCode;
};
extern const std::array<TDefVarType, 23> DefVarTypeTable;
// Position (0-based) of the first entry whose name equals Name ignoring case; -1 if none.
int32_t IndexOfDefVarType(std::string_view Name);

// Sign of a gauge by its NegSensor flag: [0] = +1, [1] = -1.
extern const std::array<int32_t, 2> SensorSign;

// The script value slots of a channel, one array per script value type.
struct TPartDataContainer {
  std::vector<uint8_t> ByteVars;
  std::vector<int8_t> ShortIntVars;
  std::vector<uint16_t> WordVars;
  std::vector<int16_t> SmallIntVars;
  std::vector<uint32_t> CardinalVars;
  std::vector<int32_t> IntegerVars;
  std::vector<float> SingleVars;
  std::vector<double> DoubleVars;
  std::vector<long double> ExtendedVars;
  std::vector<std::string> StringVars;
  std::vector<std::vector<double>> ArrayVars;
  std::vector<char> CharVars;
  std::vector<int32_t> LongBoolVars;
  std::vector<uint8_t> BooleanVars;
};

// Linear search for the first record whose VarCalcName equals Name exactly.
template <class TDefs>
bool FindVarDef(const std::vector<TDefs>& Defs, std::string_view Name, int32_t& Index) {
  for (size_t i = 0; i < Defs.size(); ++i) {
    if (Defs[i].VarCalcName == Name) {
      Index = static_cast<int32_t>(i);
      return true;
    }
  }
  return false;
}

// Shared globals of the operator program. Lock order: a channel lock first,
// then IpcTxLock or PlcTxLock, never the reverse.
extern std::recursive_mutex ChannelLockA;  // channel A's command record and request flags
extern std::recursive_mutex ChannelLockB;  // the same for channel B
extern std::recursive_mutex PlcTxLock;     // PlcTxImage and its change flags
extern std::recursive_mutex IpcTxLock;     // IpcTxImage and its change flags
extern TTransmitImage PlcTxImage;          // answers for the machine (A, B)
extern bool PlcTxChangedA, PlcTxChangedB;
extern TTransmitImage IpcTxImage;          // gauge commands for the acquisition program
extern bool IpcTxChangedA, IpcTxChangedB;

class TChannel;
extern std::vector<TChannel*> ChannelList;  // index 0 = A; GUI thread only
extern std::atomic<int32_t> OperatingMode;  // Cmd_Automatic (3) or Cmd_Manuell (4)
extern std::string DataPath;                // the database folder under the program directory
extern std::atomic<int32_t> CNCHMI;         // machine link: 0 none, 1 serial line, 2 PLC
extern std::atomic<bool> PlcConnected;      // the machine link is up
extern std::atomic<uint32_t> DaqWindow;     // peer id of the logged-in "DAQ" client, 0 when none
