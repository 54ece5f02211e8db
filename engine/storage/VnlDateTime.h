// Dates, times of day and time stamps in the engine's integer forms.
//
// Packed date: year shl 9 or month shl 5 or day; 0 is "no date"; packed dates
// compare in calendar order. Time of day: milliseconds since midnight. Fine
// time: 100-ns units since midnight. Day number: days of the proleptic
// Gregorian calendar with a leap year 0, 0001-01-01 being day 367.
//
// Texts never depend on the process locale: the date and time styles choose
// among fixed formats, and style -1 takes the system's own format settings.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/base/DateTime.h"

struct TVnlTimeStamp {
  int32_t Date = 0;  // packed date
  int32_t Time = 0;  // milliseconds of the day
};

constexpr int32_t kVnlMsPerDay = 86400000;
constexpr int64_t kVnl100nsPerMs = 10000;

int32_t VnlPackDate(int year, int month, int day);
void VnlUnpackDate(int32_t date, int& year, int& month, int& day);
// Packed date, or -1 unless the date exists in years 1..9999.
int32_t VnlEncodeDate(int year, int month, int day);
// Milliseconds of the day, or -1 unless 0..23, 0..59, 0..59, 0..999.
int32_t VnlEncodeTime(int hour, int minute, int second, int ms);
void VnlDecodeTime(int32_t time, int& hour, int& minute, int& second, int& ms);
void VnlDecodeTime100ns(int64_t fine, int& hour, int& minute, int& second, int& ms, int& rest);
bool VnlIsLeapYear(int year);
int VnlDaysInMonth(int year, int month);
int VnlLeapDaysBefore(int year);
int32_t VnlDateToDayNumber(int32_t date);
int32_t VnlDayNumberToDate(int32_t dayNumber);
int32_t VnlToday();
int32_t VnlThursdayOfWeek(int32_t dayNumber);
int VnlWeekOfYear(int32_t date);  // ISO 8601; 0 for a date of 0 or below
std::string VnlDayName(int32_t dayNumber);

TVnlTimeStamp VnlSetTimeStamp(int32_t date, int32_t time);
TVnlTimeStamp VnlMakeTimeStamp(int32_t dayNumber, int64_t fine);
TVnlTimeStamp VnlTime100nsToTimeStamp(int64_t fine);
int VnlTimeStampHour(const TVnlTimeStamp& ts);
int VnlTimeStampMinute(const TVnlTimeStamp& ts);
int VnlTimeStampSecond(const TVnlTimeStamp& ts);
int VnlTimeStampMillisecond(const TVnlTimeStamp& ts);
// -1, 0, 1. A time field of 86400000 (24:00:00) is the midnight that ends its
// day. Raises EqxPreconditionFailed for a time field outside 0..86400000.
int CompareTimeStamps(const TVnlTimeStamp& a, const TVnlTimeStamp& b);
TVnlTimeStamp VnlIncTimeStamp(const TVnlTimeStamp& ts, int64_t ms);
int64_t VnlTimeStampDiff(const TVnlTimeStamp& a, const TVnlTimeStamp& b);  // ms from b to a
// Mode 0 start, 1 middle, 2 end of the width-wide slot (counted from origin)
// that holds ts. A width of 0 or below raises ERangeError.
TVnlTimeStamp VnlTimeStampSlot(const TVnlTimeStamp& ts, int mode, const TVnlTimeStamp& origin,
                               int64_t width);
double VnlTimeStampToDays(const TVnlTimeStamp& ts);
TVnlTimeStamp VnlDaysToTimeStamp(double days);
TVnlTimeStamp VnlDateTimeToTimeStamp(TDateTime dt);
TDateTime VnlTimeStampToDateTime(const TVnlTimeStamp& ts);
TRtlTimeStamp VnlTimeStampToRtl(const TVnlTimeStamp& ts);
TVnlTimeStamp VnlRtlToTimeStamp(const TRtlTimeStamp& rtl, bool roundToSeconds);
int32_t VnlRtlDateToDayNumber(int32_t rtlDays);
int32_t VnlDayNumberToRtlDate(int32_t dayNumber);

int64_t VnlMsToTime100ns(int64_t ms);
int64_t VnlTime100nsToMs(int64_t fine);
int64_t VnlTime100nsToWholeMinutes(int64_t fine);
double VnlTime100nsToMinutes(int64_t fine);
int64_t VnlMinutesToTime100ns(double minutes);
int64_t VnlNowTime100ns();

// Styles: date 0 dd.mm.yyyy, 1 d.mm.yy, 2 m/d/yy, 3 yyyy-mm-dd, -1 system
// settings; time 0 hh, 1 h with "," before ms, 2 h am/pm, 3 h, -1 system
// settings. Both are 3 at start-up.
void VnlSetDateTimeStyle(int16_t dateStyle, int16_t timeStyle);
int16_t VnlDateStyle();
int16_t VnlTimeStyle();
std::string VnlGetDateFormat();
// Format of the current time style for precision 1..4; a style outside
// -1..3 leaves format unchanged.
void VnlGetTimeFormat(int precision, std::string& format);

std::string VnlFormatDate(int32_t date);
std::string VnlFormatDateFixed(int32_t date);  // dd.mm.yyyy
// Raises EConvertError for a time outside 0..86400000.
std::string VnlFormatTimeStyled(int32_t time, int precision);
std::string VnlFormatTime100ns(int precision, int64_t fine);
std::string VnlFormatTime(int32_t time, int precision);
std::string VnlFormatTimeStamp(const TVnlTimeStamp& ts, int precision);
std::string VnlFormatTimeStampFixed(const TVnlTimeStamp& ts, int precision);

// The number reader of the parsers: with a separator (0 for none) that is not
// at pos, 0 without moving; else up to five digits from pos on.
uint16_t VnlScanNumber(std::string_view text, size_t& pos, char separator);
// Parsers: 0 success, 1 error.
int16_t VnlStrToDate(std::string_view text, int32_t& date);
int16_t VnlStrToTime(std::string_view text, int32_t& time);
int16_t VnlStrToTime100ns(std::string_view text, int64_t& fine);
int16_t VnlParseTimeStamp(std::string_view text, TVnlTimeStamp& ts);
int16_t VnlStrToTimeStamp(std::u16string_view text, TVnlTimeStamp& ts);
