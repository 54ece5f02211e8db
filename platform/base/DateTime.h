// The platform's date-time values, as the engine exchanges them with the
// dataset layer and the language.
#pragma once

#include <cstdint>

// Days since 1899-12-30 with the time of day as fraction. Before that day the
// value is negative and the fraction's magnitude still is the time of day:
// -1.25 is 1899-12-29 06:00.
using TDateTime = double;

// The platform's time stamp: milliseconds of the day, and days counted from 1
// for 0001-01-01.
struct TRtlTimeStamp {
  int32_t Time = 0;
  int32_t Date = 0;
};
