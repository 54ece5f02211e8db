/*
 * Keeps a process-wide table of two calculation and two condition factory routines, each stored
 * with the data pointer it was registered with, and sends creation requests to them. The
 * text-based creators pick an entry through ChooseFactory and then go through the indexed
 * creators, which copy the routine and its data under the table lock and call the routine after
 * releasing it.
 */
#include "engine/storage/VnlCalculation.h"

#include <mutex>

#include "platform/base/Exception.h"

namespace {

// The factory table: entries 0 and 1 create calculations, 2 and 3
// conditions. Filled at engine start-up and read by every session, so reads
// and writes go through one lock.
struct TFactoryTable {
  std::mutex Lock;
  TVnlCalculationFactory Calculations[2] = {};
  void* CalculationData[2] = {};
  TVnlConditionFactory Conditions[2] = {};
  void* ConditionData[2] = {};
};

TFactoryTable& Factories() {
  // A function-local static is built on first use, so a registration that comes before any other
  // access needs no set-up step.
  static TFactoryTable table;
  return table;
}

void CheckIndex(int Index) {
  if (Index < 0 || Index > 1) throw ERangeError();
}

// The choice rule: "@" selects the engine language and is dropped; otherwise
// the table level decides.
int ChooseFactory(const std::u16string& Text, int16_t Level, std::u16string& Source) {
  if (!Text.empty() && Text[0] == u'@') {
    Source = Text.substr(1);
    return VnlLanguageFactory;
  }
  Source = Text;
  // Example: "@x + 1" yields entry 0 with source "x + 1"; "x + 1" yields entry 1 at level 5 and
  // entry 0 at level 4.
  return Level >= 5 ? VnlSqlFactory : VnlLanguageFactory;
}

}  // namespace

void VnlRegisterCalculationFactory(int Index, TVnlCalculationFactory Routine, void* Data) {
  // The index is checked before the lock is taken, so a bad index raises without touching the
  // table.
  CheckIndex(Index);
  TFactoryTable& t = Factories();
  std::lock_guard guard(t.Lock);
  t.Calculations[Index] = Routine;
  t.CalculationData[Index] = Data;
}

void VnlRegisterConditionFactory(int Index, TVnlConditionFactory Routine, void* Data) {
  CheckIndex(Index);
  TFactoryTable& t = Factories();
  std::lock_guard guard(t.Lock);
  t.Conditions[Index] = Routine;
  t.ConditionData[Index] = Data;
}

std::unique_ptr<TVnlCalculation> VnlCreateCalculationBy(int Index, TVnlServices* Services, const std::u16string& Text) {
  CheckIndex(Index);
  TVnlCalculationFactory routine;
  void* data;
  {
    TFactoryTable& t = Factories();
    std::lock_guard guard(t.Lock);
    routine = t.Calculations[Index];
    data = t.CalculationData[Index];
  }
  // The routine runs outside the lock, so a routine that itself registers or creates does not
  // block on the non-recursive mutex.
  if (routine == nullptr) return nullptr;
  return routine(data, Services, Text);
}

std::unique_ptr<TVnlCondition> VnlCreateConditionBy(int Index, TVnlServices* Services, const std::u16string& Text) {
  CheckIndex(Index);
  TVnlConditionFactory routine;
  void* data;
  {
    TFactoryTable& t = Factories();
    std::lock_guard guard(t.Lock);
    routine = t.Conditions[Index];
    data = t.ConditionData[Index];
  }
  if (routine == nullptr) return nullptr;
  return routine(data, Services, Text);
}

std::unique_ptr<TVnlCalculation> VnlCreateCalculation(TVnlServices* Services, const std::u16string& Text, int16_t Level) {
  std::u16string source;
  int index = ChooseFactory(Text, Level, source);
  return VnlCreateCalculationBy(index, Services, source);
}

std::unique_ptr<TVnlCondition> VnlCreateCondition(TVnlServices* Services, const std::u16string& Text, int16_t Level) {
  std::u16string source;
  int index = ChooseFactory(Text, Level, source);
  return VnlCreateConditionBy(index, Services, source);
}
