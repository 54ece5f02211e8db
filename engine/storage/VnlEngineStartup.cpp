/*
 * Keeps one start and stop routine per step, filled with this library's units on first use and
 * replaceable through VnlSetStartupStep. Start-up runs the start routines in ascending step order,
 * and shutdown runs the stop routines in descending order. One mutex guards both the table and the
 * started flag, so a repeated start-up or shutdown call does nothing.
 */
#include "engine/storage/VnlEngineStartup.h"

#include <mutex>

#include "engine/storage/SessionList.h"
#include "engine/storage/VnlBitArray.h"
#include "engine/storage/VnlDateTime.h"
#include "engine/storage/VnlError.h"

namespace {

struct TStep {
  TVnlUnitRoutine Start = nullptr;
  TVnlUnitRoutine Stop = nullptr;
};

std::mutex gStartupLock;
bool gStarted = false;

// The routines of the units this library holds, by step.
TStep* Steps() {
  // Index 0 stays unused so that step numbers index the table directly.
  static TStep steps[VnlStartupStepCount + 1] = {};
  static bool filled = false;
  // Every caller shown holds gStartupLock, so this plain flag is never filled twice.
  if (!filled) {
    filled = true;
    steps[vssDateTimeStyle] = {[] { VnlSetDateTimeStyle(3, 3); }, nullptr};
    steps[vssBitArraySlots] = {TVnlBitArray::FreeSaveSlots, TVnlBitArray::FreeSaveSlots};
    steps[vssMessageTable] = {VnlLoadMessages, VnlFreeMessages};
    steps[vssSessionList] = {VnlCreateSessionList, VnlFreeSessionList};
  }
  return steps;
}

}  // namespace

void VnlSetStartupStep(int step, TVnlUnitRoutine start, TVnlUnitRoutine stop) {
  std::lock_guard<std::mutex> guard(gStartupLock);
  if (step < 1 || step > VnlStartupStepCount) return;
  Steps()[step] = {start, stop};
}

void VnlEngineStartup() {
  std::lock_guard<std::mutex> guard(gStartupLock);
  if (gStarted) return;
  TStep* steps = Steps();
  // Routines run with the lock held, so one must not call back into these functions, because
  // std::mutex is not recursive.
  for (int i = 1; i <= VnlStartupStepCount; ++i)
    if (steps[i].Start) steps[i].Start();
  gStarted = true;
}

void VnlEngineShutdown() {
  std::lock_guard<std::mutex> guard(gStartupLock);
  if (!gStarted) return;
  TStep* steps = Steps();
  for (int i = VnlStartupStepCount; i >= 1; --i)
    if (steps[i].Stop) steps[i].Stop();
  gStarted = false;
}

bool VnlEngineStarted() {
  std::lock_guard<std::mutex> guard(gStartupLock);
  return gStarted;
}
