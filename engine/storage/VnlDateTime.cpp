/*
 * Converts between packed calendar dates, day numbers, millisecond times of day and 100-nanosecond
 * tick counts, and joins a date and a time into a time stamp. Day numbers count from 1 January of
 * year 0, which is day 1 and is treated as a leap year. Fixed offsets from day numbers reach the
 * RTL day count and TDateTime values. A time stamp may hold 24:00:00, which comparison and parsing
 * treat as midnight of the next day. Formatting follows process-wide date and time styles held in
 * atomics, and parsing reads dotted, slashed or dashed dates plus 24-hour or am/pm times,
 * returning 0 on success and 1 on failure.
 */
#include "engine/storage/VnlDateTime.h"

#include <time.h>

#include <atomic>
#include <cmath>
#include <cstdlib>

#include "engine/storage/VnlError.h"
#include "platform/base/AnsiText.h"
#include "platform/base/Checked.h"
#include "platform/base/Exception.h"
#include "platform/base/FormatSettings.h"

namespace {

// Days per month in a common year; VnlDaysInMonth adds February's leap day.
constexpr int kMonthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

// Process-wide styles read by the formatters: -1 selects the format settings, 0 to 3 index the
// tables below, and any other value falls back to fixed formats. The two values are stored
// separately, so a reader may see one updated before the other.
std::atomic<int16_t> gDateStyle{3};
std::atomic<int16_t> gTimeStyle{3};

// Indexed by date style; FormatFields copies the quoted separators literally.
constexpr const char* kDateFormats[4] = {
    "dd\".\"mm\".\"yyyy",
    "d\".\"mm\".\"yy",
    "m\"/\"d\"/\"yy",
    "yyyy\"-\"mm\"-\"dd",
};

// Indexed by time style, then by precision minus one: precision 1 shows hours only, and 4 adds
// milliseconds.
constexpr const char* kTimeFormats[4][4] = {
    {"hh", "hh\":\"nn", "hh\":\"nn\":\"ss", "hh\":\"nn\":\"ss\".\"zzz"},
    {"h", "h\":\"nn", "h\":\"nn\":\"ss", "h\":\"nn\":\"ss\",\"zzz"},
    {"h am/pm", "h\":\"nn am/pm", "h\":\"nn\":\"ss am/pm", "h\":\"nn\":\"ss\".\"zzz am/pm"},
    {"h", "h\":\"nn", "h\":\"nn\":\"ss", "h\":\"nn\":\"ss\".\"zzz"},
};

// 1899-12-30, day 0 of the platform's date-time values.
constexpr int32_t kDateTimeEpoch = 693960;

// Broken-down date and time handed to FormatFields; parts that are not set stay 0.
struct Fields {
  int year = 0, month = 0, day = 0;
  int hour = 0, minute = 0, second = 0, ms = 0;
};

// Writes the magnitude padded with zeros to minDigits, with any minus sign in front, so -5 at two
// digits gives "-05".
void AppendNumber(std::string& out, long long v, int minDigits) {
  std::string d = std::to_string(v < 0 ? -v : v);
  if (v < 0) out += '-';
  if (static_cast<int>(d.size()) < minDigits) out.append(static_cast<size_t>(minDigits) - d.size(), '0');
  out += d;
}

// Only s is folded to lower case, so what must already be lower case; pos must not exceed
// s.size().
bool StartsWithNoCase(std::string_view s, size_t pos, std::string_view what) {
  if (s.size() - pos < what.size()) return false;
  for (size_t i = 0; i < what.size(); ++i) {
    char c = s[pos + i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    if (c != what[i]) return false;
  }
  return true;
}

// Renders fields in the date-time format syntax used by the styles and the
// format settings.
std::string FormatFields(std::string_view format, const Fields& f) {
  // The whole format switches to a 12-hour clock if an am/pm marker appears anywhere, even after
  // the hour.
  const bool twelveHour = format.find("am/pm") != std::string_view::npos ||
                          format.find("AM/PM") != std::string_view::npos;
  std::string out;
  size_t i = 0;
  while (i < format.size()) {
    const char c = format[i];
    // Quoted text is copied without its quotes; a quote that is never closed runs to the end of
    // the format.
    if (c == '"' || c == '\'') {
      const size_t end = format.find(c, i + 1);
      const size_t stop = end == std::string_view::npos ? format.size() : end;
      out.append(format.substr(i + 1, stop - i - 1));
      i = stop == format.size() ? stop : stop + 1;
      continue;
    }
    // The marker's case follows its first letter only. Hour 24 counts as am, matching the 12 that
    // the h case prints for it.
    if (StartsWithNoCase(format, i, "am/pm")) {
      const bool upper = format[i] == 'A';
      const bool pm = f.hour >= 12 && f.hour < 24;
      out += upper ? (pm ? "PM" : "AM") : (pm ? "pm" : "am");
      i += 5;
      continue;
    }
    const char lc = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
    // A run of the same letter in either case forms one field, so "MM" and "mm" both mean a
    // two-digit month. Minutes use n because m is always the month here.
    size_t run = 1;
    while (i + run < format.size() && (format[i + run] | 0x20) == lc) ++run;
    switch (lc) {
      case 'd': AppendNumber(out, f.day, run >= 2 ? 2 : 1); break;
      case 'm': AppendNumber(out, f.month, run >= 2 ? 2 : 1); break;
      // One or two y give the last two digits, and three or more give the full year at least four
      // wide, so 2024 prints as 24 or 2024.
      case 'y':
        if (run <= 2)
          AppendNumber(out, f.year % 100, 2);
        else
          AppendNumber(out, f.year, 4);
        break;
      case 'h': {
        int h = f.hour;
        if (twelveHour) {
          h %= 12;
          if (h == 0) h = 12;
        }
        AppendNumber(out, h, run >= 2 ? 2 : 1);
        break;
      }
      case 'n': AppendNumber(out, f.minute, run >= 2 ? 2 : 1); break;
      case 's': AppendNumber(out, f.second, run >= 2 ? 2 : 1); break;
      // Three or more z pad milliseconds to three digits, so 7 ms prints as 007.
      case 'z': AppendNumber(out, f.ms, run >= 3 ? 3 : 1); break;
      // Any other character is copied unchanged, as many times as it repeats.
      default: out.append(run, c); break;
    }
    i += run;
  }
  return out;
}

int32_t ToInt32(int64_t v) { return CheckedNarrow<int32_t>(v); }

// The inclusive upper bound admits 24:00:00 as a valid end-of-day time.
bool ValidTimeField(int32_t t) { return t >= 0 && t <= kVnlMsPerDay; }

// The stamp with a 24:00:00 time written as 00:00 of the next day.
TVnlTimeStamp EndOfDayAsNextMidnight(const TVnlTimeStamp& ts) {
  // Goes through day numbers so month and year ends carry: 2024-12-31 24:00 becomes 2025-01-01
  // 00:00.
  if (ts.Time != kVnlMsPerDay) return ts;
  return {VnlDayNumberToDate(ToInt32(int64_t{VnlDateToDayNumber(ts.Date)} + 1)), 0};
}

// Carries a 24:00:00 time into the next day where that day can be written.
TVnlTimeStamp NormaliseEndOfDay(const TVnlTimeStamp& ts) {
  // Packed dates compare in calendar order because the year sits in the highest bits. From
  // 9999-12-31 on, the next day would need year 10000, so the stamp keeps its 24:00.
  if (ts.Time != kVnlMsPerDay || ts.Date >= VnlPackDate(9999, 12, 31)) return ts;
  return EndOfDayAsNextMidnight(ts);
}

// Time fields as read from text, before any range check.
struct TimeParts {
  uint16_t hour = 0, minute = 0, second = 0, ms = 0;
};

// Reads h[:m[:s[.ms]]], where a missing part counts as 0, so "7" is 07:00:00.000 and empty text is
// midnight.
bool ParseTimeParts(std::string_view text, TimeParts& p) {
  size_t pos = 0;
  p.hour = VnlScanNumber(text, pos, 0);
  p.minute = VnlScanNumber(text, pos, ':');
  p.second = VnlScanNumber(text, pos, ':');
  p.ms = VnlScanNumber(text, pos, '.');
  // When all the text is used, the result must be a 24-hour time, or exactly 24:00:00.000 as the
  // end of the day.
  if (pos == text.size()) {
    if (p.hour <= 23 && p.minute <= 59 && p.second <= 59 && p.ms < 1000) return true;
    return p.hour == 24 && p.minute == 0 && p.second == 0 && p.ms == 0;
  }
  // Otherwise only a space and a two-letter am or pm may follow.
  if (text.size() - pos != 3 || text[pos] != ' ') return false;
  const bool am = StartsWithNoCase(text, pos + 1, "am");
  const bool pm = StartsWithNoCase(text, pos + 1, "pm");
  if (!am && !pm) return false;
  if (p.hour < 1 || p.hour > 12 || p.minute >= 60 || p.second >= 60 || p.ms >= 1000) return false;
  // 12 am becomes hour 0 and 12 pm stays 12, while 1 pm becomes 13.
  if (p.hour == 12) p.hour = 0;
  if (pm) p.hour = static_cast<uint16_t>(p.hour + 12);
  return true;
}

}  // namespace

// Day sits in bits 0-4, month in bits 5-8 and the year above them, so 2024-03-05 packs to 2024*512
// + 3*32 + 5 = 1036389.
int32_t VnlPackDate(int year, int month, int day) {
  // Shifted as unsigned: an out-of-range year wraps instead of overflowing.
  return static_cast<int32_t>((static_cast<uint32_t>(year) << 9) | (static_cast<uint32_t>(month) << 5) |
                              static_cast<uint32_t>(day));
}

void VnlUnpackDate(int32_t date, int& year, int& month, int& day) {
  // Date 0 means no date and yields year 0, which VnlFormatDate and VnlFormatDateFixed turn into
  // empty text.
  if (date == 0) {
    year = 0;
    month = 1;
    day = 0;
    return;
  }
  year = date >> 9;
  month = (date >> 5) & 15;
  day = date & 31;
}

bool VnlIsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int VnlDaysInMonth(int year, int month) {
  if (month < 1 || month > 12) return 0;
  return month == 2 && VnlIsLeapYear(year) ? 29 : kMonthDays[month - 1];
}

// Counts leap years from year 0 up to year - 1, with year 0 counted as leap. For 2000, y = 1999
// gives 499 - 19 + 4 + 1 = 485.
int VnlLeapDaysBefore(int year) {
  if (year == 0) return 0;
  const int y = year - 1;
  return y / 4 - y / 100 + y / 400 + 1;
}

// Returns -1 for anything outside 0001-01-01 to 9999-12-31, and for a day past the month's end
// such as 2023-02-29.
int32_t VnlEncodeDate(int year, int month, int day) {
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 ||
      day > VnlDaysInMonth(year, month))
    return -1;
  return VnlPackDate(year, month, day);
}

// Milliseconds since midnight, or -1 when a field is out of range; 13:45:30.250 gives 49530250.
// 24:00 cannot be encoded here.
int32_t VnlEncodeTime(int hour, int minute, int second, int ms) {
  if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 || ms < 0 ||
      ms > 999)
    return -1;
  return ((hour * 60 + minute) * 60 + second) * 1000 + ms;
}

// Inverse of VnlEncodeTime; 86400000 decodes as 24:00:00.000.
void VnlDecodeTime(int32_t time, int& hour, int& minute, int& second, int& ms) {
  hour = time / 3600000;
  minute = time / 60000 % 60;
  second = time % 60000 / 1000;
  ms = time % 1000;
}

// rest holds the ticks below one millisecond, which the other fields drop.
void VnlDecodeTime100ns(int64_t fine, int& hour, int& minute, int& second, int& ms, int& rest) {
  rest = static_cast<int>(fine % kVnl100nsPerMs);
  const int64_t t = fine / kVnl100nsPerMs;
  hour = static_cast<int>(t / 3600000);
  minute = static_cast<int>(t / 60000 % 60);
  second = static_cast<int>(t % 60000 / 1000);
  ms = static_cast<int>(t % 1000);
}

// 0001-01-01 gives 1 leap day + 365 + day 1 = 367, because year 0 has 366 days. A negative packed
// date is negated first, so it gives the same day number as its positive form.
int32_t VnlDateToDayNumber(int32_t date) {
  if (date == 0) return 0;
  const int32_t d = date < 0 ? static_cast<int32_t>(0u - static_cast<uint32_t>(date)) : date;
  int y, m, day;
  VnlUnpackDate(d, y, m, day);
  int64_t n = int64_t{VnlLeapDaysBefore(y)} + 365 * int64_t{y} + day;
  // The i <= 12 bound stops the loop for month values up to 15, which bits 5-8 can hold.
  for (int i = 1; i < m && i <= 12; ++i) n += VnlDaysInMonth(y, i);
  return static_cast<int32_t>(n);
}

// Starts from the year n / 365, which is never too small, then steps back a year at a time while
// the day within the year is not positive. For 367: y = 1 and d = 2 - 1 = 1, giving 0001-01-01.
// For 366 the loop steps back to day 366 of year 0, 31 December. A negative day number maps like
// its absolute value.
int32_t VnlDayNumberToDate(int32_t dayNumber) {
  if (dayNumber == 0) return 0;
  const int64_t n = std::llabs(int64_t{dayNumber});
  int y = static_cast<int>(n / 365);
  int64_t d = n % 365 - VnlLeapDaysBefore(y);
  while (d <= 0) {
    d += VnlIsLeapYear(y - 1) ? 366 : 365;
    --y;
  }
  int m = 1;
  while (m < 12 && d > VnlDaysInMonth(y, m)) {
    d -= VnlDaysInMonth(y, m);
    ++m;
  }
  return VnlPackDate(y, m, static_cast<int>(d));
}

// Today's local calendar date, packed.
int32_t VnlToday() {
  const time_t now = ::time(nullptr);
  struct tm tm;
  ::localtime_r(&now, &tm);
  return VnlPackDate(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
}

// Day number n has weekday (n + 4) mod 7, where 0 is the day three before Thursday; the double
// modulo keeps it non-negative for negative n. The result is the Thursday of the Monday-to-Sunday
// week holding n.
int32_t VnlThursdayOfWeek(int32_t n) {
  const int32_t dow = static_cast<int32_t>(((int64_t{n} + 4) % 7 + 7) % 7);
  return n - dow + 3;
}

// ISO 8601 week number: the Thursday of the week fixes the year, and week 1 is the week holding 4
// January. Dates that are not positive give 0.
int VnlWeekOfYear(int32_t date) {
  if (date <= 0) return 0;
  const int32_t thursday = VnlThursdayOfWeek(VnlDateToDayNumber(date));
  int y, m, d;
  VnlUnpackDate(VnlDayNumberToDate(thursday), y, m, d);
  const int32_t firstThursday = VnlThursdayOfWeek(VnlDateToDayNumber(VnlPackDate(y, 1, 4)));
  return (thursday - firstThursday) / 7 + 1;
}

// Uses the same weekday index as VnlThursdayOfWeek, so LongDayNames is read from 0 at the day
// three before Thursday. Names are cut to 10 characters.
std::string VnlDayName(int32_t dayNumber) {
  const int dow = static_cast<int>(((int64_t{dayNumber} + 4) % 7 + 7) % 7);
  return FormatSettings().LongDayNames[static_cast<size_t>(dow)].substr(0, 10);
}

TVnlTimeStamp VnlSetTimeStamp(int32_t date, int32_t time) { return {date, time}; }

// Ticks below a millisecond are truncated.
TVnlTimeStamp VnlMakeTimeStamp(int32_t dayNumber, int64_t fine) {
  const int64_t ms = fine / kVnl100nsPerMs;
  if (ms >= 0 && ms < kVnlMsPerDay) return {VnlDayNumberToDate(dayNumber), static_cast<int32_t>(ms)};
  // 24:00:00 and beyond carry into the following days.
  return VnlIncTimeStamp({VnlDayNumberToDate(dayNumber), 0}, ms);
}

// Date 0 marks a time with no date; fine is truncated to whole milliseconds.
TVnlTimeStamp VnlTime100nsToTimeStamp(int64_t fine) {
  return {0, ToInt32(fine / kVnl100nsPerMs)};
}

int VnlTimeStampHour(const TVnlTimeStamp& ts) { return ts.Time / 3600000; }
int VnlTimeStampMinute(const TVnlTimeStamp& ts) { return ts.Time / 60000 % 60; }
int VnlTimeStampSecond(const TVnlTimeStamp& ts) { return ts.Time % 60000 / 1000; }
int VnlTimeStampMillisecond(const TVnlTimeStamp& ts) { return ts.Time % 1000; }

// 24:00 of one day compares equal to 00:00 of the next. Both sides are rewritten only when one of
// them uses 24:00.
int CompareTimeStamps(const TVnlTimeStamp& a, const TVnlTimeStamp& b) {
  QxPrecondition(ValidTimeField(a.Time) && ValidTimeField(b.Time),
                 "Invalid time stamp in CompareTimeStamps");
  TVnlTimeStamp x = a, y = b;
  if (x.Time == kVnlMsPerDay || y.Time == kVnlMsPerDay) {
    x = EndOfDayAsNextMidnight(x);
    y = EndOfDayAsNextMidnight(y);
  }
  if (x.Date != y.Date) return x.Date < y.Date ? -1 : 1;
  if (x.Time != y.Time) return x.Time < y.Time ? -1 : 1;
  return 0;
}

// Floor division splits the sum into whole days and a time in [0, one day). From 01:00, adding -2
// h gives -3600000, which borrows a day and lands on the previous day at 23:00.
TVnlTimeStamp VnlIncTimeStamp(const TVnlTimeStamp& ts, int64_t ms) {
  const int64_t total = CheckedAdd<int64_t>(ts.Time, ms);
  int64_t rem = total % kVnlMsPerDay;
  int64_t days = total / kVnlMsPerDay;
  if (rem < 0) {
    rem += kVnlMsPerDay;
    --days;
  }
  const int32_t day = ToInt32(CheckedAdd<int64_t>(VnlDateToDayNumber(ts.Date), days));
  return {VnlDayNumberToDate(day), static_cast<int32_t>(rem)};
}

// a minus b in milliseconds, computed through day numbers so month and year lengths count.
int64_t VnlTimeStampDiff(const TVnlTimeStamp& a, const TVnlTimeStamp& b) {
  const int64_t days = int64_t{VnlDateToDayNumber(a.Date)} - VnlDateToDayNumber(b.Date);
  return days * kVnlMsPerDay + (int64_t{a.Time} - b.Time);
}

// Finds the width-wide slot holding ts, counted from origin. Mode 1 returns the slot's middle,
// mode 2 its end and any other mode its start. With origin 00:00 and a 15 min width, 00:37 falls
// in slot 2, giving 00:30, 00:37:30 or 00:45. The division truncates toward zero, so a ts before
// origin lands on the slot boundary nearer origin.
TVnlTimeStamp VnlTimeStampSlot(const TVnlTimeStamp& ts, int mode, const TVnlTimeStamp& origin,
                               int64_t width) {
  if (width <= 0) throw ERangeError("Invalid slot width");
  const int64_t k = VnlTimeStampDiff(ts, origin) / width;
  int64_t offset = CheckedMul(k, width);
  if (mode == 1)
    offset = CheckedAdd(offset, width / 2);
  else if (mode == 2)
    offset = CheckedAdd(offset, width);
  return VnlIncTimeStamp(origin, offset);
}

// The whole day number plus the time as a fraction of a day.
double VnlTimeStampToDays(const TVnlTimeStamp& ts) {
  return VnlDateToDayNumber(ts.Date) + static_cast<double>(ts.Time) / kVnlMsPerDay;
}

TVnlTimeStamp VnlDaysToTimeStamp(double days) {
  // A negative count stands for its absolute value, as in VnlDayNumberToDate.
  const double a = std::fabs(days);
  // The bound keeps the whole part inside int32_t.
  if (!std::isfinite(a) || a >= 2147483647.0) throw ERangeError("Day count out of range");
  const double whole = std::trunc(a);
  // Rounding can reach a full day of milliseconds, which VnlMakeTimeStamp then carries into the
  // next date.
  const int64_t ms = std::llround((a - whole) * kVnlMsPerDay);
  return VnlMakeTimeStamp(static_cast<int32_t>(whole), ms * kVnl100nsPerMs);
}

// TDateTime counts days from 1899-12-30, and its fraction is always a forward time of day, even
// for negative values. So -1.25 is 1899-12-29 06:00, which is why the fraction's absolute value is
// used.
TVnlTimeStamp VnlDateTimeToTimeStamp(TDateTime dt) {
  // The bound keeps whole + kDateTimeEpoch inside int32_t.
  if (!std::isfinite(dt) || std::fabs(dt) >= 2147483647.0 - kDateTimeEpoch)
    throw EConvertError("Invalid date-time value");
  const double whole = std::trunc(dt);
  const int64_t ms = std::llround(std::fabs(dt - whole) * kVnlMsPerDay);
  return VnlMakeTimeStamp(static_cast<int32_t>(whole) + kDateTimeEpoch, ms * kVnl100nsPerMs);
}

// Inverse of VnlDateTimeToTimeStamp. Before the epoch the time is subtracted, so 1899-12-29 06:00
// gives -1 - 0.25 = -1.25. A stamp without a date returns just the fraction.
TDateTime VnlTimeStampToDateTime(const TVnlTimeStamp& ts) {
  const double time = static_cast<double>(ts.Time) / kVnlMsPerDay;
  if (ts.Date <= 0) return time;
  const double days = double(VnlDateToDayNumber(ts.Date)) - kDateTimeEpoch;
  return days >= 0 ? days + time : days - time;
}

// The time comes first, then the RTL day count.
TRtlTimeStamp VnlTimeStampToRtl(const TVnlTimeStamp& ts) {
  return {ts.Time, VnlDayNumberToRtlDate(VnlDateToDayNumber(ts.Date))};
}

TVnlTimeStamp VnlRtlToTimeStamp(const TRtlTimeStamp& rtl, bool roundToSeconds) {
  int64_t ms = rtl.Time;
  // Rounds half up to whole seconds, so 12:00:00.500 becomes 12:00:01.
  if (roundToSeconds) ms = (ms + 500) / 1000 * 1000;
  const int32_t day = VnlRtlDateToDayNumber(rtl.Date);
  if (ms >= 0 && ms < kVnlMsPerDay) return {VnlDayNumberToDate(day), static_cast<int32_t>(ms)};
  // Rounding up the last half second of a day reaches the next day.
  return VnlIncTimeStamp({VnlDayNumberToDate(day), 0}, ms);
}

// RTL day 1 is 0001-01-01, which is day number 367.
int32_t VnlRtlDateToDayNumber(int32_t rtlDays) { return ToInt32(int64_t{rtlDays} + 366); }

// Dates before 0001-01-01, including no date, clamp to RTL day 1.
int32_t VnlDayNumberToRtlDate(int32_t dayNumber) { return dayNumber - 366 < 1 ? 1 : dayNumber - 366; }

int64_t VnlMsToTime100ns(int64_t ms) { return CheckedMul(ms, kVnl100nsPerMs); }
int64_t VnlTime100nsToMs(int64_t fine) { return fine / kVnl100nsPerMs; }
int64_t VnlTime100nsToWholeMinutes(int64_t fine) { return fine / kVnl100nsPerMs / 60000; }
// One minute is 10000 * 60000 ticks.
double VnlTime100nsToMinutes(int64_t fine) { return static_cast<double>(fine) / 10000.0 / 60000.0; }

int64_t VnlMinutesToTime100ns(double minutes) {
  // One minute is 600000000 ticks.
  const double v = std::round(minutes * 600000000.0);
  // The negated test also rejects NaN, and the limit stays below the int64_t maximum.
  if (!(std::fabs(v) < 9.2e18)) throw ERangeError();
  return static_cast<int64_t>(v);
}

// Local time of day in 100 ns ticks; the date is dropped.
int64_t VnlNowTime100ns() {
  struct timespec now;
  ::clock_gettime(CLOCK_REALTIME, &now);
  struct tm tm;
  ::localtime_r(&now.tv_sec, &tm);
  const int64_t seconds = (int64_t{tm.tm_hour} * 60 + tm.tm_min) * 60 + tm.tm_sec;
  // Adding 50 rounds nanoseconds to the nearest tick.
  return seconds * 10000000 + (now.tv_nsec + 50) / 100;
}

void VnlSetDateTimeStyle(int16_t dateStyle, int16_t timeStyle) {
  gDateStyle.store(dateStyle, std::memory_order_relaxed);
  gTimeStyle.store(timeStyle, std::memory_order_relaxed);
}

int16_t VnlDateStyle() { return gDateStyle.load(std::memory_order_relaxed); }
int16_t VnlTimeStyle() { return gTimeStyle.load(std::memory_order_relaxed); }

std::string VnlGetDateFormat() {
  const int style = VnlDateStyle();
  if (style == -1) return FormatSettings().ShortDateFormat;
  if (style >= 0 && style <= 3) return kDateFormats[style];
  return {};
}

// Precision is clamped to 1..4. For an unknown style, format keeps what the caller put there, so
// VnlFormatTimeStyled preloads a default.
void VnlGetTimeFormat(int precision, std::string& format) {
  const int style = VnlTimeStyle();
  const int p = precision < 1 ? 1 : (precision > 4 ? 4 : precision);
  if (style == -1)
    format = p <= 2 ? FormatSettings().ShortTimeFormat : FormatSettings().LongTimeFormat;
  else if (style >= 0 && style <= 3)
    format = kTimeFormats[style][p - 1];
}

// Invalid dates and date 0 give empty text; the output is cut to 10 characters.
std::string VnlFormatDate(int32_t date) {
  Fields f;
  VnlUnpackDate(date, f.year, f.month, f.day);
  if (f.year == 0 || VnlEncodeDate(f.year, f.month, f.day) < 0) return {};
  std::string format = VnlGetDateFormat();
  if (format.empty()) return VnlFormatDateFixed(date);
  return FormatFields(format, f).substr(0, 10);
}

// Always dd.mm.yyyy with exactly four year digits, whatever the styles; a year above 9999 keeps
// only its last four digits. Only years that are not positive give empty text.
std::string VnlFormatDateFixed(int32_t date) {
  int y, m, d;
  VnlUnpackDate(date, y, m, d);
  if (y <= 0) return {};
  const char text[10] = {char('0' + d / 10 % 10),   char('0' + d % 10),      '.',
                         char('0' + m / 10 % 10),   char('0' + m % 10),      '.',
                         char('0' + y / 1000 % 10), char('0' + y / 100 % 10), char('0' + y / 10 % 10),
                         char('0' + y % 10)};
  return std::string(text, 10);
}

// Throws for times outside 00:00 to 24:00; the output is cut to 20 characters.
std::string VnlFormatTimeStyled(int32_t time, int precision) {
  if (!ValidTimeField(time)) throw EConvertError("Invalid time value");
  // An unknown style keeps the fixed format of the precision.
  std::string format = kTimeFormats[0][precision < 1 ? 0 : (precision > 4 ? 3 : precision - 1)];
  VnlGetTimeFormat(precision, format);
  Fields f;
  VnlDecodeTime(time, f.hour, f.minute, f.second, f.ms);
  return FormatFields(format, f).substr(0, 20);
}

// A fixed 24-hour form that ignores the styles: precision 1 gives HH, 2 gives HH:MM, 3 gives
// HH:MM:SS, and 4 or more adds .zzz. Negative counts give empty text.
std::string VnlFormatTime100ns(int precision, int64_t fine) {
  if (fine < 0) return {};
  Fields f;
  int rest;
  VnlDecodeTime100ns(fine, f.hour, f.minute, f.second, f.ms, rest);
  std::string out;
  AppendNumber(out, f.hour, 2);
  if (precision >= 2) {
    out += ':';
    AppendNumber(out, f.minute, 2);
  }
  if (precision >= 3) {
    out += ':';
    AppendNumber(out, f.second, 2);
  }
  if (precision > 3) {
    out += '.';
    AppendNumber(out, f.ms, 3);
  }
  return out.substr(0, 20);
}

std::string VnlFormatTime(int32_t time, int precision) {
  return VnlFormatTime100ns(precision, int64_t{time} * kVnl100nsPerMs);
}

// '_' separates the parts only when both styles are 0, and a space does otherwise;
// VnlParseTimeStamp splits on either.
std::string VnlFormatTimeStamp(const TVnlTimeStamp& ts, int precision) {
  const std::string date = VnlFormatDate(ts.Date);
  if (date.empty()) return {};
  const char sep = VnlDateStyle() == 0 && VnlTimeStyle() == 0 ? '_' : ' ';
  return (date + sep + VnlFormatTimeStyled(ts.Time, precision)).substr(0, 30);
}

// The fixed form, such as 05.03.2024_13:45:30, which VnlParseTimeStamp reads back; without a date
// only the time is written.
std::string VnlFormatTimeStampFixed(const TVnlTimeStamp& ts, int precision) {
  const std::string date = VnlFormatDateFixed(ts.Date);
  const std::string time = VnlFormatTime(ts.Time, precision);
  return (date.empty() ? time : date + "_" + time).substr(0, 30);
}

// If its separator is absent, the part reads as 0 and pos stays put, which is how omitted fields
// default. Otherwise the separator is consumed even if no digits follow.
uint16_t VnlScanNumber(std::string_view text, size_t& pos, char separator) {
  if (separator != 0) {
    if (pos >= text.size() || text[pos] != separator) return 0;
    ++pos;
  }
  // Read as a wider number and kept at most 65535: five digits never wrap
  // around into a small, valid-looking value.
  uint32_t v = 0;
  // Reading stops once the value reaches 10000. Any digits left make pos fall short of the end,
  // which the parsers here reject.
  while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9' && v < 10000) {
    v = v * 10 + static_cast<uint32_t>(text[pos] - '0');
    ++pos;
  }
  return static_cast<uint16_t>(v > 65535 ? 65535 : v);
}

// The separator decides the order: '.' reads d.m.y, '/' reads m/d/y, and anything else reads
// y-m-d. Empty text means no date and succeeds.
int16_t VnlStrToDate(std::string_view text, int32_t& date) {
  if (text.empty()) {
    date = 0;
    return 0;
  }
  char sep = '-';
  if (text.find('.') != std::string_view::npos)
    sep = '.';
  else if (text.find('/') != std::string_view::npos)
    sep = '/';
  size_t pos = 0;
  // Reads one part and counts its digits.
  auto part = [&](char separator, size_t& digits) {
    const bool stepsOver = separator != 0 && pos < text.size() && text[pos] == separator;
    const size_t before = pos + (stepsOver ? 1 : 0);
    const int v = VnlScanNumber(text, pos, separator);
    digits = pos > before ? pos - before : 0;
    return v;
  };
  size_t d1, d2, d3;
  const int first = part(0, d1);
  const int second = part(sep, d2);
  const int third = part(sep, d3);
  int day, month, year;
  size_t yearDigits;
  if (sep == '.') {
    day = first, month = second, year = third, yearDigits = d3;
  } else if (sep == '/') {
    month = first, day = second, year = third, yearDigits = d3;
  } else {
    year = first, month = second, day = third, yearDigits = d1;
  }
  // date stays 0 on every failure below.
  date = 0;
  if (pos != text.size() || year > 9999) return 1;
  // Years written with at most two digits fall in 1930..2029, so 24 becomes 2024 and 85 becomes
  // 1985. A missing year reads as 0 and so becomes 2000, while a four-digit 0024 stays year 24.
  if (yearDigits <= 2) {
    if (year < 30)
      year += 2000;
    else if (year < 100)
      year += 1900;
  }
  if (day < 1 || day > 31 || month < 1 || month > 12) return 1;
  if (day > VnlDaysInMonth(year, month)) return 1;
  date = VnlPackDate(year, month, day);
  return 0;
}

int16_t VnlStrToTime(std::string_view text, int32_t& time) {
  TimeParts p;
  if (!ParseTimeParts(text, p)) return 1;
  // Hour 24 comes only as exactly 24:00:00.000, which gives one full day.
  time = p.hour * 3600000 + p.minute * 60000 + p.second * 1000 + p.ms;
  return 0;
}

int16_t VnlStrToTime100ns(std::string_view text, int64_t& fine) {
  TimeParts p;
  if (!ParseTimeParts(text, p)) return 1;
  fine = (int64_t{p.hour} * 3600000 + p.minute * 60000 + p.second * 1000 + p.ms) * kVnl100nsPerMs;
  return 0;
}

// Splits at the first '_', or else at the first space. Text with no split but a ':' is a time
// alone and gets the date 0001-01-01; other text with no split is a date at 00:00.
int16_t VnlParseTimeStamp(std::string_view text, TVnlTimeStamp& ts) {
  if (text.size() > 255) {
    ts = {0, 0};
    return 1;
  }
  size_t split = text.find('_');
  if (split == std::string_view::npos) split = text.find(' ');
  if (split == 0) {
    ts = {0, 0};
    return 1;
  }
  const bool hasSplit = split != std::string_view::npos;
  const bool timeAlone = !hasSplit && text.find(':') != std::string_view::npos;
  const bool dateAlone = !hasSplit && !timeAlone;
  int32_t date = VnlPackDate(1, 1, 1);
  if (!timeAlone && VnlStrToDate(hasSplit ? text.substr(0, split) : text, date) != 0) {
    ts = {0, 0};
    return 1;
  }
  ts = {date, 0};
  if (dateAlone) return 0;
  int32_t time = 0;
  if (VnlStrToTime(timeAlone ? text : text.substr(split + 1), time) != 0) return 1;
  // 24:00 moves to the next day unless that would pass 9999-12-31.
  ts = NormaliseEndOfDay({date, time});
  return 0;
}

// Empty text means no time stamp and succeeds.
int16_t VnlStrToTimeStamp(std::u16string_view text, TVnlTimeStamp& ts) {
  if (text.empty()) {
    ts = {0, 0};
    return 0;
  }
  // No locale conversion comes first: the engine's own forms are read
  // directly, so the result never depends on the machine's settings.
  return VnlParseTimeStamp(WideToAnsi(text), ts);
}
