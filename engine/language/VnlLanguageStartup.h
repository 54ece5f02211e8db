// Start-up of the language units: the class registry with the built-in
// routine signatures, and the interpreter's own classes.
#pragma once

// Registers the language's "Exception" class.
void RegisterCoreSolverClasses();
void UnregisterCoreSolverClasses();

// Installs the language's steps into the engine's start-up order.
void VnlInstallLanguageStartup();
