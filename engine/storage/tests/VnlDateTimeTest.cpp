/*
 * Tests the calendar and clock routines: packing and checking dates, day numbers, ISO weeks,
 * parsing and formatting of dates, times and time stamps, comparison and arithmetic on stamps, and
 * conversions to platform and runtime representations. The helpers build stamps from readable
 * parts and put the process-wide display styles back, because the styled formatters read that
 * global state. Each test stands alone, but the formatting test needs every style change undone
 * before the next case or test runs.
 */
#include "engine/storage/VnlDateTime.h"

#include <gtest/gtest.h>

#include <cmath>
#include <tuple>
#include <vector>

#include "engine/storage/VnlError.h"

namespace {

// Builds a stamp whose Date comes from VnlPackDate and whose Time is milliseconds since midnight
// from VnlEncodeTime; the clock parts default to midnight.
TVnlTimeStamp Stamp(int y, int m, int d, int h = 0, int n = 0, int s = 0, int ms = 0) {
  return {VnlPackDate(y, m, d), VnlEncodeTime(h, n, s, ms)};
}

// Restores the start-up styles after a test that changes them.
class StyleGuard {
public:
  // Sets both styles for the guard's lifetime; the destructor puts back 3/3 whatever the test set
  // in between.
  StyleGuard(int16_t date, int16_t time) { VnlSetDateTimeStyle(date, time); }
  ~StyleGuard() { VnlSetDateTimeStyle(3, 3); }
};

TEST(VnlDateTest, PackingAndCalendar) {
  // The expected value works out as 2010*512 + 12*32 + 24.
  EXPECT_EQ(VnlPackDate(2010, 12, 24), 1029528);
  int y, m, d;
  VnlUnpackDate(1029528, y, m, d);
  // Folds the three unpacked parts into one number so that a single comparison checks them all.
  EXPECT_EQ(y * 10000 + m * 100 + d, 20101224);
  VnlUnpackDate(0, y, m, d);
  EXPECT_EQ(y * 10000 + m * 100 + d, 100);
  EXPECT_EQ(VnlEncodeDate(2000, 2, 29), VnlPackDate(2000, 2, 29));
  // Each case is invalid: 1900 is not a leap year, April has 30 days, and year 0 and 10000 fall
  // outside the range, as do month 13 and day 0. Each must give -1, not a packed value.
  for (auto [yy, mm, dd] : {std::tuple{1900, 2, 29}, {2010, 4, 31}, {0, 1, 1}, {10000, 1, 1},
                            {2010, 13, 1}, {2010, 1, 0}})
    EXPECT_EQ(VnlEncodeDate(yy, mm, dd), -1) << yy << "-" << mm << "-" << dd;
  // 23:59:59.999 is the largest encodable time; hour 24 and minute 60 are rejected.
  EXPECT_EQ(VnlEncodeTime(23, 59, 59, 999), 86399999);
  EXPECT_EQ(VnlEncodeTime(24, 0, 0, 0), -1);
  EXPECT_EQ(VnlEncodeTime(0, 60, 0, 0), -1);
  int h, n, s, z, rest;
  // 12:34:56.789 is 45296789 ms; times 10000 gives 100 ns units, and the extra 1234 must come back
  // as the sub-millisecond rest.
  VnlDecodeTime100ns(int64_t{45296789} * 10000 + 1234, h, n, s, z, rest);
  EXPECT_EQ(std::vector<int>({h, n, s, z, rest}), std::vector<int>({12, 34, 56, 789, 1234}));
  EXPECT_TRUE(VnlIsLeapYear(0));
  EXPECT_TRUE(VnlIsLeapYear(2000));
  EXPECT_FALSE(VnlIsLeapYear(1900));
  EXPECT_EQ(VnlDaysInMonth(2024, 2), 29);
  EXPECT_EQ(VnlLeapDaysBefore(0), 0);
  // Year 0 counts as a leap year, so one leap day precedes year 1.
  EXPECT_EQ(VnlLeapDaysBefore(1), 1);
  // Years 0 to 400 hold 101 multiples of four, less 100, 200 and 300, which gives 98.
  EXPECT_EQ(VnlLeapDaysBefore(401), 98);
}

TEST(VnlDateTest, DayNumbers) {
  // Day 1 is 0-01-01 and year 0 has 366 days, so 1-01-01 is day 367.
  EXPECT_EQ(VnlDateToDayNumber(VnlPackDate(1, 1, 1)), 367);
  const int32_t n = VnlDateToDayNumber(VnlPackDate(2024, 1, 1));
  EXPECT_EQ(n, 739252);
  // Day numbers with (n + 4) % 7 == 0 fall on a Monday, which VnlDayName must agree with.
  EXPECT_EQ((n + 4) % 7, 0);  // Monday
  EXPECT_EQ(VnlDayName(n), "Monday");
  EXPECT_EQ(VnlDayName(n + 2), "Wednesday");
  EXPECT_EQ(VnlDateToDayNumber(0), 0);
  EXPECT_EQ(VnlDayNumberToDate(0), 0);
  // Negative inputs are taken by magnitude in both directions, as these two checks show.
  EXPECT_EQ(VnlDayNumberToDate(-367), VnlPackDate(1, 1, 1));
  EXPECT_EQ(VnlDateToDayNumber(-VnlPackDate(1, 1, 1)), 367);
  // Every day from year 0 to beyond 9999 round-trips and advances by one.
  int32_t prev = VnlDayNumberToDate(1);
  EXPECT_EQ(prev, VnlPackDate(0, 1, 1));
  // Years 0 to 9999 hold 3652425 days, so the bound runs about three years past the end and also
  // checks that dates keep increasing beyond 9999.
  for (int32_t day = 2; day < 3653500; ++day) {
    const int32_t date = VnlDayNumberToDate(day);
    ASSERT_GT(date, prev) << day;
    ASSERT_EQ(VnlDateToDayNumber(date), day);
    prev = date;
  }
}

TEST(VnlDateTest, IsoWeeks) {
  struct {
    int y, m, d, week;
  } cases[] = {{2004, 12, 31, 53}, {2008, 12, 29, 1}, {2010, 1, 3, 53}, {2010, 1, 4, 1},
               {2024, 1, 1, 1},    {2021, 1, 3, 53},  {2026, 12, 31, 53}, {2027, 1, 1, 53}};
  // 2004-12-31 and 2027-01-01 belong to week 53 of their ISO year; 2008-12-29 and 2010-01-04
  // already start week 1.
  for (auto c : cases) EXPECT_EQ(VnlWeekOfYear(VnlPackDate(c.y, c.m, c.d)), c.week) << c.y << c.m << c.d;
  // A zero or negative date has no week and yields 0.
  EXPECT_EQ(VnlWeekOfYear(0), 0);
  EXPECT_EQ(VnlWeekOfYear(-5), 0);
}

TEST(VnlDateTest, ParseDates) {
  struct {
    const char* text;
    int16_t status;
    int32_t date;
  } cases[] = {
      {"", 0, 0},
      {"24.12.10", 0, VnlPackDate(2010, 12, 24)},
      {"1/2/99", 0, VnlPackDate(1999, 1, 2)},
      {"2010-02-29", 1, 0},
      {"29.2.2000", 0, VnlPackDate(2000, 2, 29)},
      {"2010-12-24", 0, VnlPackDate(2010, 12, 24)},
      {"31.4.2010", 1, 0},
      {"30.4.2010", 0, VnlPackDate(2010, 4, 30)},
      {"1.1.0029", 0, VnlPackDate(29, 1, 1)},    // four digits: taken as written
      {"1.1.29", 0, VnlPackDate(2029, 1, 1)},
      {"1.1.30", 0, VnlPackDate(1930, 1, 1)},
      {"1.1.", 0, VnlPackDate(2000, 1, 1)},      // no year digits at all
      {"24.12.2010 ", 1, 0},                     // the whole text must be used
      {"24.12.10000", 1, 0},
      {"24-12", 1, 0},
      {"0.1.2000", 1, 0},
      {"1.13.2000", 1, 0},
      {"2010-12-65537", 1, 0},                   // no 16-bit wrap-around to day 1
  };
  for (auto c : cases) {
    // Starting at 77 shows that the parser writes the output on both success and failure: failures
    // expect 0.
    int32_t date = 77;
    EXPECT_EQ(VnlStrToDate(c.text, date), c.status) << c.text;
    EXPECT_EQ(date, c.date) << c.text;
  }
}

TEST(VnlDateTest, ParseTimes) {
  struct {
    const char* text;
    int16_t status;
    int32_t ms;
  } cases[] = {
      {"24:00:00", 0, 86400000}, {"24:00:01", 1, -1},       {"12:30 AM", 0, 30 * 60000},
      {"12:00:00 PM", 0, 43200000}, {"10:00:75 PM", 1, -1}, {"1:02:03.5", 0, 3723005},
      {"1:02:03.500", 0, 3723500}, {"23:59:59.999", 0, 86399999}, {"13:00 PM", 1, -1},
      {"0:00 AM", 1, -1},         {"11:59 pm", 0, 86340000}, {"12:00 XM", 1, -1},
      {"12:00  PM", 1, -1},       {"7", 0, 7 * 3600000},     {"12:60", 1, -1},
      {"1:00:00.1000", 1, -1},
  };
  for (auto c : cases) {
    // The output starts at -1 and failures expect -1, so these checks accept either a written or
    // an untouched value.
    int32_t ms = -1;
    EXPECT_EQ(VnlStrToTime(c.text, ms), c.status) << c.text;
    EXPECT_EQ(ms, c.ms) << c.text;
    int64_t fine = -1;
    // The 100 ns parser must accept exactly the same texts, and give the millisecond result times
    // 10000.
    EXPECT_EQ(VnlStrToTime100ns(c.text, fine), c.status) << c.text;
    EXPECT_EQ(fine, c.status == 0 ? int64_t{c.ms} * 10000 : -1) << c.text;
  }
  size_t pos = 0;
  // At most five digits are read: the value stops at 12345 and pos points at the sixth digit.
  EXPECT_EQ(VnlScanNumber("123456", pos, 0), 12345);
  EXPECT_EQ(pos, 5u);
  pos = 0;
  // Here the digits are not followed by the required ':' terminator, so the scan yields 0 and
  // leaves pos where it was.
  EXPECT_EQ(VnlScanNumber("12", pos, ':'), 0);
  EXPECT_EQ(pos, 0u);
}

TEST(VnlTimeStampTest, ParseTimeStamps) {
  struct {
    const char* text;
    int16_t status;
    TVnlTimeStamp ts;
  } cases[] = {
      {"2010-12-24_13:45", 0, Stamp(2010, 12, 24, 13, 45)},
      {"24.12.2010 13:45", 0, Stamp(2010, 12, 24, 13, 45)},
      {"13:45", 0, Stamp(1, 1, 1, 13, 45)},
      {"2010-12-24", 0, Stamp(2010, 12, 24)},
      {"_13:45", 1, {0, 0}},
      {" 13:45", 1, {0, 0}},
      {"2010-02-30 13:45", 1, {0, 0}},
      {"2010-12-24 25:00", 1, Stamp(2010, 12, 24)},
      {"24.12.2010_1:02:03.004", 0, Stamp(2010, 12, 24, 1, 2, 3, 4)},
      {"2010-12-24 1:00 pm", 0, Stamp(2010, 12, 24, 13)},
      // The midnight that ends a day is the first moment of the next one.
      {"2010-12-31 24:00:00", 0, Stamp(2011, 1, 1)},
      {"24:00", 0, Stamp(1, 1, 2)},
      {"9999-12-31 24:00", 0, {VnlPackDate(9999, 12, 31), 86400000}},
  };
  for (auto c : cases) {
    // Starting from {5, 5} shows that every field is overwritten, including on failure.
    TVnlTimeStamp ts{5, 5};
    EXPECT_EQ(VnlParseTimeStamp(c.text, ts), c.status) << c.text;
    EXPECT_EQ(ts.Date, c.ts.Date) << c.text;
    EXPECT_EQ(ts.Time, c.ts.Time) << c.text;
  }
  TVnlTimeStamp ts{5, 5};
  // A 300-character text is refused outright.
  EXPECT_EQ(VnlParseTimeStamp(std::string(300, '1'), ts), 1);
  // An empty text is accepted as the empty stamp with date 0.
  EXPECT_EQ(VnlStrToTimeStamp(u"", ts), 0);
  EXPECT_EQ(ts.Date, 0);
  EXPECT_EQ(VnlStrToTimeStamp(u"24.12.2010_13:45", ts), 0);
  EXPECT_EQ(ts.Date, VnlPackDate(2010, 12, 24));
  // A trailing character outside the accepted set makes the whole text fail.
  EXPECT_EQ(VnlStrToTimeStamp(u"24.12.2010_13:45\u4E00", ts), 1);
}

TEST(VnlTimeStampTest, EveryParsedStampCompares) {
  // Whatever the parser accepts, the comparison and the conversions accept.
  for (const char* text : {"24:00", "2010-12-31 24:00:00", "9999-12-31 24:00", "0:00", "23:59:59.999"}) {
    TVnlTimeStamp ts;
    ASSERT_EQ(VnlParseTimeStamp(text, ts), 0) << text;
    // A parsed 24:00 on the last date keeps Time 86400000, which must not trip the precondition in
    // the comparison.
    EXPECT_NO_THROW(CompareTimeStamps(ts, Stamp(2000, 1, 1))) << text;
    EXPECT_EQ(CompareTimeStamps(VnlDaysToTimeStamp(VnlTimeStampToDays(ts)), ts), 0) << text;
    EXPECT_NO_THROW(VnlFormatTimeStamp(ts, 4)) << text;
  }
  int32_t ms;
  ASSERT_EQ(VnlStrToTime("24:00:00", ms), 0);
  const TVnlTimeStamp endOfDay{VnlPackDate(2010, 12, 24), ms};
  // Time 86400000 on one date compares equal to midnight on the next date and later than the last
  // millisecond of the same date.
  EXPECT_EQ(CompareTimeStamps(endOfDay, Stamp(2010, 12, 25)), 0);
  EXPECT_EQ(CompareTimeStamps(endOfDay, Stamp(2010, 12, 24, 23, 59, 59, 999)), 1);
  EXPECT_EQ(CompareTimeStamps(Stamp(2010, 12, 25, 0, 0, 0, 1), endOfDay), 1);
  // Formatting keeps the end-of-day value as 24:00:00 rather than rolling it over.
  EXPECT_EQ(VnlFormatTimeStyled(ms, 3), "24:00:00");
}

TEST(VnlTimeStampTest, Compare) {
  EXPECT_EQ(CompareTimeStamps(Stamp(2010, 1, 1, 5), Stamp(2010, 1, 1, 5)), 0);
  EXPECT_EQ(CompareTimeStamps(Stamp(2010, 1, 1, 23), Stamp(2010, 1, 2)), -1);
  EXPECT_EQ(CompareTimeStamps(Stamp(2010, 1, 1, 6), Stamp(2010, 1, 1, 5)), 1);
  // The empty stamp {0, 0} orders before the first real date.
  EXPECT_EQ(CompareTimeStamps({0, 0}, Stamp(1, 1, 1)), -1);
  // -1 and 86400001 lie just outside 0..86400000, the range the comparison accepts.
  for (int32_t bad : {-1, 86400001}) {
    try {
      CompareTimeStamps({VnlPackDate(2010, 1, 1), bad}, Stamp(2010, 1, 1));
      ADD_FAILURE() << bad;
    } catch (const EqxPreconditionFailed& e) {
      EXPECT_EQ(e.Message(), "Invalid time stamp in CompareTimeStamps");
    }
  }
}

TEST(VnlTimeStampTest, Arithmetic) {
  const TVnlTimeStamp last = Stamp(2010, 12, 31, 23, 59, 59, 999);
  // One millisecond past 23:59:59.999 carries into the next day and the next year.
  auto next = VnlIncTimeStamp(last, 1);
  EXPECT_EQ(next.Date, VnlPackDate(2011, 1, 1));
  EXPECT_EQ(next.Time, 0);
  auto back = VnlIncTimeStamp(last, -86400000);
  EXPECT_EQ(back.Date, VnlPackDate(2010, 12, 30));
  EXPECT_EQ(back.Time, 86399999);
  auto before = VnlIncTimeStamp(Stamp(2011, 3, 1), -1);
  EXPECT_EQ(before.Date, VnlPackDate(2011, 2, 28));
  // The difference is in milliseconds and signed as first minus second.
  EXPECT_EQ(VnlTimeStampDiff(Stamp(2011, 2, 1), Stamp(2011, 1, 31)), 86400000);
  const TVnlTimeStamp pairs[][2] = {{Stamp(2011, 2, 1, 1), Stamp(1999, 7, 31, 23, 1, 2, 3)},
                                    {Stamp(1, 1, 1), Stamp(9999, 12, 31, 23, 59, 59, 999)}};
  for (auto& p : pairs) {
    const auto r = VnlIncTimeStamp(p[1], VnlTimeStampDiff(p[0], p[1]));
    EXPECT_EQ(r.Date, p[0].Date);
    EXPECT_EQ(r.Time, p[0].Time);
  }
  // An increment that leaves the date range throws instead of wrapping.
  EXPECT_THROW(VnlIncTimeStamp(last, INT64_MAX), Exception);
}

TEST(VnlTimeStampTest, Slots) {
  const TVnlTimeStamp origin = Stamp(2010, 1, 1);
  const TVnlTimeStamp at = Stamp(2010, 1, 1, 0, 20);
  const int32_t expected[] = {VnlEncodeTime(0, 15, 0, 0), VnlEncodeTime(0, 22, 30, 0),
                              VnlEncodeTime(0, 30, 0, 0)};
  for (int mode = 0; mode < 3; ++mode) {
    // 900000 ms is a 15-minute slot, so 00:20 lies in the 00:15 to 00:30 slot. Modes 0, 1 and 2
    // give its start, middle (00:22:30) and end.
    const auto r = VnlTimeStampSlot(at, mode, origin, 900000);
    EXPECT_EQ(r.Date, origin.Date);
    EXPECT_EQ(r.Time, expected[mode]) << mode;
  }
  // A zero slot length throws ERangeError, and a slot end that overflows throws as well.
  EXPECT_THROW(VnlTimeStampSlot(at, 0, origin, 0), ERangeError);
  EXPECT_THROW(VnlTimeStampSlot(at, 2, origin, INT64_MAX), Exception);
}

TEST(VnlTimeStampTest, PlatformConversions) {
  const TVnlTimeStamp ts = Stamp(2010, 12, 24, 6);
  // The day count is the day number plus the fraction of the day, and 06:00 adds 0.25.
  EXPECT_DOUBLE_EQ(VnlTimeStampToDays(ts), VnlDateToDayNumber(ts.Date) + 0.25);
  auto r = VnlDaysToTimeStamp(VnlTimeStampToDays(ts));
  EXPECT_EQ(r.Date, ts.Date);
  EXPECT_EQ(r.Time, ts.Time);
  // The fraction lies within a millisecond of a whole day, so the result rounds to the following
  // midnight, not to 23:59:59.999.
  r = VnlDaysToTimeStamp(367.99999999999);  // rounds up to the next midnight
  EXPECT_EQ(r.Date, VnlPackDate(1, 1, 2));
  EXPECT_EQ(r.Time, 0);
  // As with day numbers, a negative day count is taken by magnitude: day 367 plus half a day.
  r = VnlDaysToTimeStamp(-367.5);
  EXPECT_EQ(r.Date, VnlPackDate(1, 1, 1));
  EXPECT_EQ(r.Time, 43200000);
  r = VnlDaysToTimeStamp(0.0);  // the zero value of a DateTime
  EXPECT_EQ(r.Date, 0);
  EXPECT_EQ(r.Time, 0);
  // Values outside the date range, and NaN, throw instead of producing a stamp.
  EXPECT_THROW(VnlDaysToTimeStamp(1e300), ERangeError);
  EXPECT_THROW(VnlDaysToTimeStamp(std::nan("")), ERangeError);

  // Platform date-time: days since 1899-12-30.
  EXPECT_DOUBLE_EQ(VnlTimeStampToDateTime(ts), 40536.25);
  r = VnlDateTimeToTimeStamp(40536.25);
  EXPECT_EQ(r.Date, ts.Date);
  EXPECT_EQ(r.Time, ts.Time);
  // For negative platform values the whole part counts days back and the fraction still runs
  // forward: -1.25 is the day before the epoch at 06:00.
  r = VnlDateTimeToTimeStamp(-1.25);
  EXPECT_EQ(r.Date, VnlPackDate(1899, 12, 29));
  EXPECT_EQ(r.Time, 6 * 3600000);
  EXPECT_DOUBLE_EQ(VnlTimeStampToDateTime(r), -1.25);
  // Date 0 is treated as the epoch day, so only the half-day fraction remains.
  EXPECT_DOUBLE_EQ(VnlTimeStampToDateTime({0, 43200000}), 0.5);

  const TRtlTimeStamp rtl = VnlTimeStampToRtl(ts);
  // Runtime dates are day numbers shifted down by 366, and a date of 0 maps to runtime day 1.
  EXPECT_EQ(rtl.Date, VnlDateToDayNumber(ts.Date) - 366);
  EXPECT_EQ(VnlTimeStampToRtl({0, 5}).Date, 1);
  // The initializer order is time then date. With rounding on, 86399600 ms rounds up to a whole
  // day and rolls the date forward.
  r = VnlRtlToTimeStamp({86399600, rtl.Date}, true);
  EXPECT_EQ(r.Date, VnlPackDate(2010, 12, 25));
  EXPECT_EQ(r.Time, 0);
  // Rounding goes to whole seconds, 1499 ms giving 1000; without it the milliseconds are kept.
  r = VnlRtlToTimeStamp({1499, rtl.Date}, true);
  EXPECT_EQ(r.Time, 1000);
  r = VnlRtlToTimeStamp({1499, rtl.Date}, false);
  EXPECT_EQ(r.Date, ts.Date);
  EXPECT_EQ(r.Time, 1499);
  // A day number inside year 0 maps to runtime day 1.
  EXPECT_EQ(VnlDayNumberToRtlDate(100), 1);
  EXPECT_EQ(VnlRtlDateToDayNumber(1), 367);

  // A full day of 100 ns units carries into the date.
  auto m = VnlMakeTimeStamp(367, int64_t{86400000} * 10000);
  EXPECT_EQ(m.Date, VnlPackDate(1, 1, 2));
  EXPECT_EQ(m.Time, 0);
  // The conversions to coarser units truncate: 123456789 units give 12345 ms, and 39999 give 3 ms.
  EXPECT_EQ(VnlTime100nsToTimeStamp(123456789).Time, 12345);
  EXPECT_EQ(VnlTime100nsToWholeMinutes(int64_t{90} * 600000000 + 5), 90);
  EXPECT_DOUBLE_EQ(VnlTime100nsToMinutes(900000000), 1.5);
  EXPECT_EQ(VnlMinutesToTime100ns(1.5), 900000000);
  EXPECT_EQ(VnlMsToTime100ns(3), 30000);
  EXPECT_EQ(VnlTime100nsToMs(39999), 3);
  const int64_t now = VnlNowTime100ns();
  EXPECT_GE(now, 0);
  // The current clock time is in 100 ns units since midnight, so it stays within one day (86400 s
  // times 10^7).
  EXPECT_LE(now, int64_t{864000000000});
  EXPECT_GT(VnlToday(), VnlPackDate(2000, 1, 1));
}

TEST(VnlFormatTest, StyledDatesAndTimes) {
  const TVnlTimeStamp ts = Stamp(2010, 12, 24, 13, 45, 10, 7);
  struct {
    int16_t dateStyle, timeStyle;
    int precision;
    const char* date;
    const char* time;
    const char* stamp;
  } cases[] = {
      {0, 0, 3, "24.12.2010", "13:45:10", "24.12.2010_13:45:10"},
      {3, 3, 3, "2010-12-24", "13:45:10", "2010-12-24 13:45:10"},
      {1, 1, 4, "24.12.10", "13:45:10,007", "24.12.10 13:45:10,007"},
      {2, 2, 2, "12/24/10", "1:45 pm", "12/24/10 1:45 pm"},
      {0, 3, 1, "24.12.2010", "13", "24.12.2010 13"},
      {-1, -1, 3, "2010-12-24", "13:45:10", "2010-12-24 13:45:10"},
      {-1, -1, 2, "2010-12-24", "13:45", "2010-12-24 13:45"},
      {9, 9, 3, "24.12.2010", "13:45:10", "24.12.2010 13:45:10"},  // unknown styles
  };
  for (auto c : cases) {
    // A new guard in each iteration resets the styles at the end of every case.
    StyleGuard guard(c.dateStyle, c.timeStyle);
    SCOPED_TRACE(std::to_string(c.dateStyle) + "/" + std::to_string(c.timeStyle));
    EXPECT_EQ(VnlFormatDate(ts.Date), c.date);
    EXPECT_EQ(VnlFormatTimeStyled(ts.Time, c.precision), c.time);
    EXPECT_EQ(VnlFormatTimeStamp(ts, c.precision), c.stamp);
  }
  {
    StyleGuard guard(2, 2);
    // On the 12-hour clock, hours 0 and 12 show as 12, with am or pm.
    EXPECT_EQ(VnlFormatTimeStyled(VnlEncodeTime(0, 5, 0, 0), 2), "12:05 am");
    EXPECT_EQ(VnlFormatTimeStyled(VnlEncodeTime(12, 0, 0, 0), 1), "12 pm");
    std::string f = "kept";
    // After switching to style 7, GetTimeFormat leaves its output unchanged and times go back to a
    // zero-padded 24-hour form. The guard's destructor then resets the styles to 3.
    VnlSetDateTimeStyle(7, 7);
    VnlGetTimeFormat(2, f);
    EXPECT_EQ(f, "kept");
    EXPECT_EQ(VnlFormatTimeStyled(VnlEncodeTime(9, 5, 0, 0), 2), "09:05");
  }
  // Style 3 is back in force here, so this is its date pattern with quoted literal separators.
  EXPECT_EQ(VnlGetDateFormat(), "yyyy\"-\"mm\"-\"dd");
  EXPECT_EQ(VnlFormatDate(0), "");
  // An impossible date, or a stamp with no date, formats as an empty string instead of failing.
  EXPECT_EQ(VnlFormatDate(VnlPackDate(2010, 4, 31)), "");
  EXPECT_EQ(VnlFormatTimeStamp({0, 5}, 3), "");
  // A time beyond one day throws EConvertError.
  EXPECT_THROW(VnlFormatTimeStyled(86400001, 3), EConvertError);
}

TEST(VnlFormatTest, FixedFormats) {
  // The fixed date format always uses dd.mm.yyyy with a four-digit, zero-padded year, whatever the
  // style.
  EXPECT_EQ(VnlFormatDateFixed(VnlPackDate(2010, 1, 2)), "02.01.2010");
  EXPECT_EQ(VnlFormatDateFixed(VnlPackDate(33, 11, 30)), "30.11.0033");
  EXPECT_EQ(VnlFormatDateFixed(0), "");
  const int32_t t = VnlEncodeTime(3, 4, 5, 6);
  EXPECT_EQ(VnlFormatTime(t, 1), "03");
  EXPECT_EQ(VnlFormatTime(t, 2), "03:04");
  EXPECT_EQ(VnlFormatTime(t, 3), "03:04:05");
  // Precision 4 in the fixed format uses '.' before the milliseconds.
  EXPECT_EQ(VnlFormatTime(t, 4), "03:04:05.006");
  // A precision above 4 still stops at milliseconds, and the sub-millisecond rest is dropped.
  EXPECT_EQ(VnlFormatTime100ns(9, int64_t{t} * 10000 + 9999), "03:04:05.006");
  EXPECT_EQ(VnlFormatTime100ns(3, -1), "");
  EXPECT_EQ(VnlFormatTimeStampFixed(Stamp(2010, 12, 24, 13, 45), 2), "24.12.2010_13:45");
  // Without a date the fixed stamp format gives only the time.
  EXPECT_EQ(VnlFormatTimeStampFixed({0, t}, 3), "03:04:05");
  // What the engine writes, it reads back.
  TVnlTimeStamp back;
  const TVnlTimeStamp ts = Stamp(2010, 12, 24, 13, 45, 10, 7);
  // Both the fixed and the styled output at millisecond precision must parse back to an equal
  // stamp.
  ASSERT_EQ(VnlParseTimeStamp(VnlFormatTimeStampFixed(ts, 4), back), 0);
  EXPECT_EQ(CompareTimeStamps(back, ts), 0);
  ASSERT_EQ(VnlParseTimeStamp(VnlFormatTimeStamp(ts, 4), back), 0);
  EXPECT_EQ(CompareTimeStamps(back, ts), 0);
}

}  // namespace
