/*
 * Wires the language into the engine's start-up. One step starts and stops the language classes
 * with EasyParsInitialize and EasyParsFinalize. A second step registers and unregisters the
 * "Exception" class.
 */
#include "engine/language/VnlLanguageStartup.h"

#include "engine/language/EasyObjectClasses.h"
#include "engine/language/ErrorEasyObject.h"
#include "engine/storage/VnlEngineStartup.h"

void RegisterCoreSolverClasses() { RegisterClass(std::make_unique<TExceptionObjectClass>()); }

void UnregisterCoreSolverClasses() { UnregisterClass("Exception"); }

void VnlInstallLanguageStartup() {
  VnlSetStartupStep(vssLanguageClasses, EasyParsInitialize, EasyParsFinalize);
  VnlSetStartupStep(vssInterpreterClasses, RegisterCoreSolverClasses, UnregisterCoreSolverClasses);
}
