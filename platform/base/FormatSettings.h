// The system's own format settings: what a locale would otherwise provide to
// number and date texts. They never follow the process locale; the values are
// fixed defaults, the same on every machine.
#pragma once

#include <array>
#include <string>

struct TFormatSettings {
  char DecimalSeparator = '.';
  // Date-time format syntax: d dd m mm yy yyyy h hh n nn s ss z zzz am/pm,
  // text in double quotes is literal.
  std::string ShortDateFormat = "yyyy\"-\"mm\"-\"dd";
  std::string ShortTimeFormat = "hh\":\"nn";
  std::string LongTimeFormat = "hh\":\"nn\":\"ss";
  // Monday first.
  std::array<std::string, 7> LongDayNames = {"Monday", "Tuesday",  "Wednesday", "Thursday",
                                             "Friday", "Saturday", "Sunday"};
  std::array<std::string, 12> LongMonthNames = {"January", "February", "March",     "April",
                                                "May",     "June",     "July",      "August",
                                                "September", "October", "November", "December"};
};

// The process-wide settings (read-only).
const TFormatSettings& FormatSettings();
