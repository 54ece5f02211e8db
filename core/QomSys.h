// System utilities of the measurement core: the program's path, the
// performance-counter timebase, the message pump and the waits that keep the
// calling thread's windows served.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

// Set once before main runs.
extern std::string AppPath;       // full path of the running program file
extern std::string AppDir;        // the program directory, without a trailing separator
extern std::string AppName;       // file name of the program
extern int64_t PerfFrequency;     // performance-counter ticks per second
extern double MsPerTick;          // milliseconds per performance-counter tick
extern int32_t LanguageOffset;    // language choice x 1000; 0 at start

// Performance counter (monotonic, PerfFrequency ticks per second).
int64_t QueryPerfCounter();
// Millisecond tick count (monotonic, 64 bits: it does not wrap).
uint64_t TickCountMs();

// Removes at most one pending message of the calling thread's queue and
// dispatches it; returns at once when the queue is empty. A pump hook, when
// set, runs as well (a GUI toolkit hands its own events through it).
void QomPumpMessages();
// Sets the hook that QomPumpMessages calls on every pass (nullptr removes it).
void SetPumpMessagesHook(std::function<void()> Hook);

// Waits until more than N milliseconds have passed on the tick count, pumping
// the calling thread's messages meanwhile. Every wait measures from its own
// start, also when one wait runs inside another through a pumped message.
void WaitMs(uint32_t N);
// The same on the performance counter: returns once (elapsed ticks) x
// MsPerTick exceeds N milliseconds.
void WaitPrecise(int64_t N);
