// The engine's start-up and shutdown: the process-wide objects of the
// engine's units are set up once, in a fixed order of steps, before the first
// session exists, and released in reverse order at the end.
//
// Units of this library run in their steps directly; units of the libraries
// above (language, client interface) install their step's start and stop
// routines before the start-up runs.
#pragma once

constexpr int VnlStartupStepCount = 18;

// Steps of the start-up order.
enum : int {
  vssCipherSelfTest = 1,
  vssDateTimeStyle = 2,
  vssBitArraySlots = 3,
  vssMessageTable = 4,
  vssProgramPath = 5,
  vssRamText = 6,
  vssSessionList = 7,
  vssLanguageClasses = 8,
  vssRelationList = 9,
  vssLockTiming = 10,
  vssTextFiles = 11,
  vssCgiHooks = 12,
  vssSqlFactory = 13,
  vssMemoryFileSystem = 14,
  vssCompoundFiles = 15,
  vssSystemTableNames = 16,
  vssInterpreterClasses = 17,
  vssClientInterface = 18,
};

using TVnlUnitRoutine = void (*)();

// Installs the start and stop routine of a step (replacing what it had).
void VnlSetStartupStep(int step, TVnlUnitRoutine start, TVnlUnitRoutine stop);

// Runs the steps 1..18 once; a second call before the shutdown does nothing.
void VnlEngineStartup();
// Runs the stop routines 18..1 of a started engine; the session list then
// closes and frees every remaining session.
void VnlEngineShutdown();
bool VnlEngineStarted();
