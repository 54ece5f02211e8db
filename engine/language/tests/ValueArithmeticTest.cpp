/*
 * Exercises the value arithmetic, conversions, object handles and number parsing that TVnlSolver
 * offers as static functions taking a solver. TFakeSolver supplies only the error fields and the
 * object list. Small builders make typed TVnlVariant values. Show turns a result into a text such
 * as "I:5" or "D:2020-02-29", so each case fits one table row. Apply routes an operation to its
 * solver function: Add and Subtract change the left operand in place, while the other operations
 * write a separate result.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "engine/language/EasyObjectClasses.h"
#include "engine/language/ErrorEasyObject.h"
#include "engine/language/UserStackBuilder.h"
#include "engine/language/VnlScanRoutines.h"
#include "engine/language/tests/FakeSolver.h"
#include "engine/storage/VnlDateTime.h"
#include "engine/storage/VnlError.h"

namespace {

TVnlVariant I(int64_t x) {
  TVnlVariant v;
  v.SetInteger(x);
  return v;
}
TVnlVariant R(double x) {
  TVnlVariant v;
  v.SetFloat(false, kVnlKindReal, x);
  return v;
}
TVnlVariant S(const std::u16string& s) {
  TVnlVariant v;
  v.SetString(s);
  return v;
}
// A time of day is held in units of 10,000,000 per second: 10:30 gives 630 * 60 * 10000000 =
// 378000000000.
TVnlVariant T(int h, int m, int s = 0) {  // time of day
  TVnlVariant v;
  v.SetTime(((h * 60 + m) * 60 + s) * 10000000LL);
  return v;
}
TVnlVariant TimeUnits(int64_t units) {
  TVnlVariant v;
  v.SetTime(units);
  return v;
}
// Day number of a calendar date, so date differences come out as integers, such as the 366 days of
// 2020.
int64_t DayNo(int y, int m, int d) { return VnlDateToDayNumber(VnlPackDate(y, m, d)); }
TVnlVariant D(int y, int m, int d) {
  TVnlVariant v;
  v.SetDate(DayNo(y, m, d));
  return v;
}
TVnlVariant DT(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
  TVnlVariant v;
  // A time stamp keeps the packed date apart from the millisecond of the day: 18:00 gives
  // 64800000.
  v.SetDateTime(VnlSetTimeStamp(VnlPackDate(y, mo, d), ((h * 60 + mi) * 60 + s) * 1000));
  return v;
}
TVnlVariant N() {
  TVnlVariant v;
  v.SetNull();
  return v;
}

// Text form of a value for comparing results.
std::string Show(const TVnlVariant& v) {
  // Each kind gets a short prefix, and any kind without a case shows as "K:" with its number.
  switch (v.Kind) {
    case kVnlKindInteger: return "I:" + std::to_string(v.Payload);
    case kVnlKindReal: {
      char buf[64];
      std::snprintf(buf, sizeof buf, "R:%.10g", v.AsFloat());
      return buf;
    }
    case kVnlKindString: return "S:" + std::string(v.Text.begin(), v.Text.end());
    case kVnlKindTime: {
      // Integer division drops the part below one second, so times are shown to the second.
      const int64_t s = v.Payload / 10000000;
      char buf[32];
      std::snprintf(buf, sizeof buf, "T:%02lld:%02lld:%02lld", static_cast<long long>(s / 3600),
                    static_cast<long long>(s / 60 % 60), static_cast<long long>(s % 60));
      return buf;
    }
    case kVnlKindDate: {
      int y, m, d;
      VnlUnpackDate(VnlDayNumberToDate(static_cast<int32_t>(v.Payload)), y, m, d);
      char buf[32];
      std::snprintf(buf, sizeof buf, "D:%04d-%02d-%02d", y, m, d);
      return buf;
    }
    case kVnlKindDateTime: {
      int y, m, d;
      VnlUnpackDate(v.Word, y, m, d);
      // Payload holds the millisecond of the day, split into hours, minutes, seconds and
      // milliseconds: 37815250 gives 10:30:15.250.
      const int ms = static_cast<int32_t>(v.Payload);
      char buf[48];
      std::snprintf(buf, sizeof buf, "DT:%04d-%02d-%02d %02d:%02d:%02d.%03d", y, m, d, ms / 3600000,
                    ms / 60000 % 60, ms / 1000 % 60, ms % 1000);
      return buf;
    }
    case kVnlKindNull: return "NULL";
    case kVnlKindEmpty: return "EMPTY";
    default: return "K:" + std::to_string(v.Kind);
  }
}

enum TOp { Add, Sub, Mul, Div, IDiv, Mod };

// One row: the operation, both operands, the expected return code and, for code 0, the expected
// Show text.
struct TCase {
  TOp Op;
  TVnlVariant A, B;
  int Result;
  std::string Value;  // expected value when Result is 0
};

// AddValues and SubtractValues rewrite a and return only a code, so their result is copied to out;
// the other operations take out directly.
int Apply(TVnlSolver* solver, TOp op, TVnlVariant& a, const TVnlVariant& b, TVnlVariant& out) {
  switch (op) {
    case Add: {
      const int r = TVnlSolver::AddValues(solver, a, b);
      out = a;
      return r;
    }
    case Sub: {
      const int r = TVnlSolver::SubtractValues(solver, a, b);
      out = a;
      return r;
    }
    case Mul: return TVnlSolver::MultiplyValues(solver, a, b, out);
    case Div: return TVnlSolver::DivideValues(solver, a, b, out);
    case IDiv: return TVnlSolver::IntDivideValues(solver, a, b, out);
    default: return TVnlSolver::ModValues(solver, a, b, out);
  }
}

// These drive the overflow rows. kMax + 1, kMin - 1, kMax * 2 and kMin div -1 all fail with -43,
// while kMin mod -1 yields 0.
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();

}  // namespace

TEST(ValueArithmetic, OperationTable) {
  TFakeSolver solver(1);
  const TCase cases[] = {
      // NULL takes part: NULL, without a division error
      {Add, N(), I(5), 0, "NULL"},
      {Sub, I(5), N(), 0, "NULL"},
      {Div, N(), I(0), 0, "NULL"},
      {IDiv, I(1), N(), 0, "NULL"},
      {Mul, S(u"x"), N(), 0, "NULL"},
      // numbers
      {Add, I(2), I(3), 0, "I:5"},
      {Add, I(2), R(0.5), 0, "R:2.5"},
      {Sub, R(2), I(3), 0, "R:-1"},
      {Mul, I(6), I(7), 0, "I:42"},
      {Mul, I(2), R(1.25), 0, "R:2.5"},
      {Div, I(7), I(2), 0, "R:3.5"},
      {Div, I(7), I(0), -178, ""},
      {Div, R(7), R(0.0), -178, ""},
      {IDiv, I(7), I(2), 0, "I:3"},
      {IDiv, I(-7), I(2), 0, "I:-3"},
      {Mod, I(-7), I(2), 0, "I:-1"},
      {Mod, I(7), I(-2), 0, "I:1"},
      {IDiv, I(7), I(0), -178, ""},
      {Mod, I(7), I(0), -178, ""},
      {IDiv, I(7), R(0.4), -43, ""},  // the divisor rounds to 0
      {IDiv, I(7), R(0.0), -178, ""},
      {IDiv, R(7.5), I(2), 0, "I:4"},  // 7.5 rounds to 8
      {IDiv, R(8.5), I(2), 0, "I:4"},  // ties to even
      {IDiv, I(7), R(2.5), 0, "I:3"},
      {Mod, R(9.4), R(4.6), 0, "I:4"},
      // overflow and invalid operations are reported, never wrapped
      {Add, I(kMax), I(1), -43, ""},
      {Sub, I(kMin), I(1), -43, ""},
      {Mul, I(kMax), I(2), -43, ""},
      {IDiv, I(kMin), I(-1), -43, ""},
      {Mod, I(kMin), I(-1), 0, "I:0"},
      {Mul, R(1e308), R(10), -43, ""},
      {Add, R(1e308), R(1e308), -43, ""},
      {Div, R(1e308), R(1e-308), -43, ""},
      {IDiv, R(std::numeric_limits<double>::quiet_NaN()), I(2), -43, ""},
      // strings
      {Add, S(u"ab"), S(u"cd"), 0, "S:abcd"},
      {Sub, S(u"ab"), S(u"cd"), -44, ""},
      {Mul, S(u"2"), I(2), -44, ""},
      {Div, I(2), S(u"2"), -44, ""},
      // times of day wrap into one day
      {Add, T(23, 30), I(60), 0, "T:00:30:00"},
      {Sub, T(0, 10), I(20), 0, "T:23:50:00"},
      {Add, T(10, 0), I(1440 * 3 + 1), 0, "T:10:01:00"},
      {Add, T(10, 0), R(2.5), 0, "T:10:02:30"},
      {Sub, T(10, 0), T(9, 30), 0, "R:30"},
      {Sub, TimeUnits(kMin), TimeUnits(kMax), -43, ""},  // damaged times
      {Add, I(5), T(1, 30), 0, "I:95"},
      {Add, R(0.5), T(0, 1), 0, "R:1.5"},
      {Add, T(1, 0), T(1, 0), -44, ""},
      {Add, T(10, 0), R(std::ldexp(1440.0, 1000)), 0, "T:10:00:00"},  // whole days, however many
      {Sub, T(10, 0), R(std::ldexp(1440.0, 1000) + 0.0), 0, "T:10:00:00"},
      // dates
      {Add, D(2020, 2, 28), I(1), 0, "D:2020-02-29"},
      {Add, D(2020, 2, 28), R(1.5), 0, "D:2020-03-01"},
      {Sub, D(2020, 3, 1), I(1), 0, "D:2020-02-29"},
      {Sub, D(2021, 1, 1), D(2020, 1, 1), 0, "I:366"},
      {Add, I(1), D(2020, 1, 1), 0, "I:" + std::to_string(DayNo(2020, 1, 1) + 1)},
      {Add, D(2020, 1, 1), D(2020, 1, 1), -44, ""},
      {Sub, D(2020, 1, 1), I(kMin), -43, ""},
      {Add, D(2020, 1, 1), I(kMin), -43, ""},
      {Add, D(9999, 12, 31), I(1), -43, ""},  // past the calendar
      {Sub, D(1, 1, 1), R(400), -43, ""},
      {Add, D(2020, 1, 1), I(3000000), -43, ""},
      // time stamps
      {Add, DT(2020, 12, 31, 18), I(1), 0, "DT:2021-01-01 18:00:00.000"},
      {Add, DT(2020, 12, 31, 18), R(0.25), 0, "DT:2021-01-01 00:00:00.000"},
      {Sub, DT(2021, 1, 1, 6), R(0.5), 0, "DT:2020-12-31 18:00:00.000"},
      {Add, I(2), DT(2020, 1, 1, 12), 0, "DT:2020-01-03 12:00:00.000"},
      {Add, R(0.5), DT(2020, 1, 1, 12), 0, "DT:2020-01-02 00:00:00.000"},
      {Sub, DT(2020, 1, 2, 12), DT(2020, 1, 1), 0, "R:1.5"},
      {Sub, DT(2020, 1, 2, 6), D(2020, 1, 1), 0, "R:1.25"},
      {Add, DT(9999, 12, 31), I(1), -43, ""},  // past the calendar
      {Add, DT(2020, 1, 1), I(kMax), -43, ""},
  };
  for (const TCase& c : cases) {
    // Each case works on its own copy of A, because Add and Sub overwrite it.
    TVnlVariant a = c.A, out;
    const int r = Apply(&solver, c.Op, a, c.B, out);
    EXPECT_EQ(r, c.Result) << "op " << c.Op << " " << Show(c.A) << " " << Show(c.B);
    // The value is compared only when both the actual and the expected code are 0, so a wrong code
    // reports a single failure.
    if (r == 0 && c.Result == 0) {
      EXPECT_EQ(Show(out), c.Value) << "op " << c.Op << " " << Show(c.A) << " " << Show(c.B);
    }
  }
}

// A -43 failure clears ErrorText rather than keeping what an earlier failure left. This holds
// across the integer, real, date, time stamp and infinity cases.
TEST(ValueArithmetic, OutOfRangeLeavesNoStaleErrorText) {
  TFakeSolver solver(1);
  const TCase cases[] = {
      {Add, I(kMax), I(1), -43, ""},
      {Add, DT(2020, 1, 1), I(kMax), -43, ""},
      {Sub, D(2020, 1, 1), I(kMin), -43, ""},
      {Mul, R(1e308), R(10), -43, ""},
      {Mul, I(kMax), I(2), -43, ""},
      {Div, R(1e308), R(1e-308), -43, ""},
      {IDiv, I(7), R(0.4), -43, ""},
      {Mod, R(std::numeric_limits<double>::infinity()), I(2), -43, ""},
  };
  for (const TCase& c : cases) {
    solver.ErrorText = u"Integer->String";  // left by an earlier failure
    TVnlVariant a = c.A, out;
    EXPECT_EQ(Apply(&solver, c.Op, a, c.B, out), -43) << "op " << c.Op << " " << Show(c.A) << " " << Show(c.B);
    EXPECT_EQ(solver.ErrorText, u"") << "op " << c.Op << " " << Show(c.A) << " " << Show(c.B);
  }
}

// With strict types on, integer division and modulo refuse a real operand with -44 even when it is
// whole, as 2.0 is, while integer operands still work. The results of the two SetStrictTypes calls
// match the setting in force before each call.
TEST(ValueArithmetic, StrictTypesRefuseRealsInIntegerDivision) {
  TFakeSolver solver(1);
  EXPECT_FALSE(solver.SetStrictTypes(true));
  TVnlVariant out;
  EXPECT_EQ(TVnlSolver::IntDivideValues(&solver, R(7.5), I(2), out), -44);
  EXPECT_EQ(TVnlSolver::ModValues(&solver, I(7), R(2.0), out), -44);
  EXPECT_EQ(TVnlSolver::IntDivideValues(&solver, I(7), I(2), out), 0);
  EXPECT_TRUE(solver.SetStrictTypes(false));
}

// For -44 the text names the right operand's type before the arrow and the left operand's type
// after it: "x" + 1 gives "Integer->String".
TEST(ValueArithmetic, MismatchNamesTheTypes) {
  TFakeSolver solver(1);
  TVnlVariant a = S(u"x");
  EXPECT_EQ(TVnlSolver::AddValues(&solver, a, I(1)), -44);
  EXPECT_EQ(solver.ErrorText, u"Integer->String");
  a = I(1);
  EXPECT_EQ(TVnlSolver::AddValues(&solver, a, S(u"x")), -44);
  EXPECT_EQ(solver.ErrorText, u"String->Integer");
  a = T(1, 0);
  EXPECT_EQ(TVnlSolver::SubtractValues(&solver, a, DT(2020, 1, 1)), -44);
  EXPECT_EQ(solver.ErrorText, u"DateTime->Time");
  // Kinds without arithmetic stay as they are.
  TVnlVariant untyped;
  // An empty left operand stays empty and the call succeeds, while an object on the left fails
  // with -44.
  untyped.SetEmpty(kVnlKindEmpty);
  EXPECT_EQ(TVnlSolver::AddValues(&solver, untyped, I(1)), 0);
  EXPECT_TRUE(untyped.IsEmpty());
  TVnlVariant obj;
  obj.SetObject(kVnlKindObject, 1);
  EXPECT_EQ(TVnlSolver::AddValues(&solver, obj, I(1)), -44);
  // Without a solver the arithmetic still answers.
  a = I(1);
  EXPECT_EQ(TVnlSolver::AddValues(nullptr, a, S(u"x")), -44);
}

// Integers and reals converted to a time count minutes: 1439 is 23:59, while 1440 and -1 are
// refused with -43. Reals round half to even to integers, so 2.5 becomes 2 and 3.5 becomes 4. A
// real's fraction becomes the time of a time stamp, so .5 is 12:00. Times converted to an integer
// drop their seconds, so 10:30:15 gives 630.
TEST(ValueConversion, Table) {
  TFakeSolver solver(1);
  struct Case {
    TVnlVariant Source;
    int Target;
    int Result;
    std::string Value;
  } cases[] = {
      {I(42), 1, 0, "I:42"},
      {I(42), 2, 0, "R:42"},
      {I(-42), 3, 0, "S:-42"},
      {I(1439), 4, 0, "T:23:59:00"},
      {I(1440), 4, -43, "NULL"},
      {I(-1), 4, -43, "NULL"},
      {I(DayNo(2010, 12, 24)), 5, 0, "D:2010-12-24"},
      {I(3652426), 5, -43, "NULL"},
      {I(DayNo(2010, 12, 24)), 6, 0, "DT:2010-12-24 00:00:00.000"},
      {R(2.5), 1, 0, "I:2"},
      {R(3.5), 1, 0, "I:4"},
      {R(-2.5), 1, 0, "I:-2"},
      {R(1e300), 1, -43, "NULL"},
      {R(2.5), 3, 0, "S:2.5"},
      {R(3.0), 3, 0, "S:3"},
      {R(90.5), 4, 0, "T:01:30:30"},
      {R(1440.0), 4, -43, "NULL"},
      {R(DayNo(2010, 12, 24) + 0.5), 6, 0, "DT:2010-12-24 12:00:00.000"},
      {R(DayNo(2010, 12, 24) + 0.4), 5, 0, "D:2010-12-24"},
      {S(u""), 5, 0, "NULL"},
      {S(u""), 1, 0, "NULL"},
      {S(u"12"), 1, 0, "I:12"},
      {S(u"abc"), 1, -44, "NULL"},  // the language's conversion error
      {S(u"1.5"), 2, 0, "R:1.5"},
      {S(u"x1"), 2, -44, "NULL"},
      {S(u"24.12.2010"), 5, 0, "D:2010-12-24"},
      {S(u"31.02.2020"), 5, -137, "NULL"},
      {S(u"10:30"), 4, 0, "T:10:30:00"},
      {S(u"25:00"), 4, -140, "NULL"},
      {S(u"24.12.2010_10:30:15"), 6, 0, "DT:2010-12-24 10:30:15.000"},
      {S(u"24.12.2010_99:00"), 6, -158, "NULL"},
      {S(u"abc"), 3, 0, "S:abc"},
      {T(10, 30, 15), 1, 0, "I:630"},
      {T(10, 30, 30), 2, 0, "R:630.5"},
      {T(10, 30, 15), 3, 0, "S:10:30:15.000"},
      {T(10, 30), 5, -44, "NULL"},
      {T(10, 30), 6, 0, "DT:0000-01-00 10:30:00.000"},
      {TimeUnits(std::numeric_limits<int64_t>::max()), 6, -43, "NULL"},  // damaged: no time of day
      {TimeUnits(-1), 6, -43, "NULL"},
      {D(2010, 12, 24), 1, 0, "I:" + std::to_string(DayNo(2010, 12, 24))},
      {D(2010, 12, 24), 3, 0, "S:24.12.2010"},
      {D(2010, 12, 24), 4, -44, "NULL"},
      {D(2010, 12, 24), 6, 0, "DT:2010-12-24 00:00:00.000"},
      {DT(2010, 12, 24, 10, 30), 1, 0, "I:" + std::to_string(DayNo(2010, 12, 24))},
      {DT(2010, 12, 24, 6), 2, 0, "R:" + std::to_string(DayNo(2010, 12, 24)) + ".25"},
      {DT(2010, 12, 24, 10, 30, 5), 3, 0, "S:24.12.2010_10:30:05.000"},
      {DT(2010, 12, 24, 10, 30), 4, 0, "T:10:30:00"},
      {DT(2010, 12, 24, 10, 30), 5, 0, "D:2010-12-24"},
      {I(1), 9, -44, "NULL"},
  };
  for (const Case& c : cases) {
    // Starting from 777 shows that a failing conversion overwrites the destination with NULL
    // rather than leaving it as it was.
    TVnlVariant dest = I(777);
    const int r = TVnlSolver::ConvertValue(&solver, dest, c.Source, false, c.Target);
    EXPECT_EQ(r, c.Result) << Show(c.Source) << " -> " << c.Target;
    EXPECT_EQ(Show(dest), c.Value) << Show(c.Source) << " -> " << c.Target;
  }
}

TEST(ValueConversion, ErrorTextsNullsAndInPlace) {
  TFakeSolver solver(1);
  TVnlVariant dest;
  // An impossible date leaves the source text in ErrorText, a type mismatch writes the type names,
  // and 5000 minutes, past one day, leaves ErrorText empty.
  EXPECT_EQ(TVnlSolver::ConvertValue(&solver, dest, S(u"31.02.2020"), false, 5), -137);
  EXPECT_EQ(solver.ErrorText, u"31.02.2020");
  EXPECT_EQ(TVnlSolver::ConvertValue(&solver, dest, S(u"abc"), false, 1), -44);
  EXPECT_EQ(solver.ErrorText, u"String->Integer");
  EXPECT_EQ(TVnlSolver::ConvertValue(&solver, dest, I(5000), false, 4), -43);
  EXPECT_EQ(solver.ErrorText, u"");

  // With the fourth argument true, a NULL source gives NULL. With false it gives the target kind's
  // zero value: 0 for target 1 and an empty text for target 3.
  EXPECT_EQ(TVnlSolver::ConvertValue(&solver, dest, N(), true, 1), 0);
  EXPECT_TRUE(dest.IsNull());
  EXPECT_EQ(TVnlSolver::ConvertValue(&solver, dest, N(), false, 1), 0);
  EXPECT_EQ(Show(dest), "I:0");
  EXPECT_EQ(TVnlSolver::ConvertValue(&solver, dest, N(), false, 3), 0);
  EXPECT_EQ(Show(dest), "S:");

  TVnlVariant v = S(u"41");
  EXPECT_EQ(TVnlSolver::ConvertValue(&solver, v, v, false, 1), 0);  // dest is the source
  EXPECT_EQ(Show(v), "I:41");

  TVnlVariant untouched = I(9), untyped;
  untyped.SetEmpty(kVnlKindEmpty);
  // An empty source leaves the destination untouched and reports success.
  EXPECT_EQ(TVnlSolver::ConvertValue(&solver, untouched, untyped, false, 1), 0);
  EXPECT_EQ(Show(untouched), "I:9");
}

// Objects convert to their handle as an integer and to "Object#" followed by the handle as text. A
// value of the general object kind converts to its own object's class but not to another class,
// unless its handle is 0.
TEST(ValueConversion, Objects) {
  VnlLoadMessages();
  EasyParsInitialize();
  // RegisterClass returns the new class id, which also serves as the object kind given to
  // SetObject below.
  const int id = RegisterClass(std::make_unique<TExceptionObjectClass>());
  {
    TFakeSolver solver(1);
    const int handle = solver.CreateObject(id);
    ASSERT_EQ(handle, 1);
    TVnlVariant obj, dest;
    obj.SetObject(static_cast<uint16_t>(id), handle);
    EXPECT_EQ(TVnlSolver::ConvertValue(&solver, dest, obj, false, 1), 0);
    EXPECT_EQ(Show(dest), "I:1");
    EXPECT_EQ(TVnlSolver::ConvertValue(&solver, dest, obj, false, 3), 0);
    EXPECT_EQ(Show(dest), "S:Object#1");
    EXPECT_EQ(TVnlSolver::ConvertValue(&solver, dest, obj, false, kVnlKindObject), 0);  // any class
    EXPECT_EQ(dest.Kind, kVnlKindObject);
    TVnlVariant any;
    any.SetObject(kVnlKindObject, handle);
    EXPECT_EQ(TVnlSolver::ConvertValue(&solver, dest, any, false, id), 0);  // its own class
    EXPECT_EQ(dest.Kind, id);
    EXPECT_EQ(TVnlSolver::ConvertValue(&solver, dest, any, false, 4), -44);
    EXPECT_EQ(TVnlSolver::ConvertValue(&solver, dest, any, false, 1005), -44);  // another class
    TVnlVariant none;
    none.SetObject(kVnlKindObject, 0);
    EXPECT_EQ(TVnlSolver::ConvertValue(&solver, dest, none, false, 1005), 0);  // handle 0 fits every class
  }
  EasyParsFinalize();
}

TEST(SolverObjects, HandlesBuiltinObjectsAndLimit) {
  class TBuiltin : public TEasyObjectClass {
  public:
    explicit TBuiltin(const char* name) : TEasyObjectClass(name, {}) {}
    std::unique_ptr<TEasyObject> CreateObject(int16_t s, int16_t c) override {
      return std::make_unique<TEasyObject>(c, s);
    }
  };
  VnlLoadMessages();
  EasyParsInitialize();
  const int exception = RegisterClass(std::make_unique<TExceptionObjectClass>());
  const int builtin = RegisterClass(std::make_unique<TBuiltin>(":System"));
  {
    TFakeSolver solver(3);
    ASSERT_EQ(solver.Objects.size(), 1u);  // one object of each built-in class, first handles
    EXPECT_EQ(solver.ObjectClassId(1), builtin);
    EXPECT_EQ(solver.FindBuiltinObject(builtin)->Handle, 1);
    // The built-in handle is found through a code derived from the class id, (builtin - 1000) *
    // 110 + 4; for a class id of 1001 that code is 114.
    EXPECT_EQ(solver.BuiltinObjectHandle((builtin - 1000) * 110 + 4), 1);
    const int h = solver.CreateObject(exception);
    EXPECT_EQ(h, 2);
    EXPECT_TRUE(solver.IsValidObject(h));
    // The new object carries the solver's session number, 3.
    EXPECT_EQ(solver.GetObject(h)->SessionNo, 3);
    TUserStackBuilder frame;
    frame.Begin();
    // With error 178 and no text set, calling member 3 pushes the message for 178 onto the frame,
    // where PopString reads it back.
    static_cast<TErrorEasyObject*>(solver.GetObject(h))->SetError(178, u"");
    EXPECT_EQ(solver.CallObjectMember(h, 3, 0, frame), 0);
    EXPECT_EQ(frame.PopString(), u"Division by zero");
    // An unknown handle fails with -133.
    EXPECT_EQ(solver.CallObjectMember(99, 1, 0, frame), -133);
    solver.FreeObject(h);
    EXPECT_FALSE(solver.IsValidObject(h));
    EXPECT_EQ(solver.ObjectClassId(h), 0);
    EXPECT_EQ(solver.CreateObject(12345), 0);  // no such class

    // After 32766 objects with none freed the list is full.
    while (static_cast<int>(solver.Objects.size()) < 32766) ASSERT_NE(solver.CreateObject(exception), 0);
    EXPECT_EQ(solver.CreateObject(exception), 2);  // the freed slot is reused
    // With the list at its limit and no free slot left, creation answers 0.
    EXPECT_EQ(solver.CreateObject(exception), 0);
  }
  EasyParsFinalize();
}

// Type names, column types and class ids map into each other through fixed tables. Unknown type
// codes get "<Unknown type>", and column -1 maps to 255, the type named "Nothing". A type without
// a column gives -1, and ids 1001 and 1003 pass through unchanged. ClassIdToEasyType throws
// EqxPreconditionFailed for id 5.
TEST(TypeCodes, NamesAndMappings) {
  EXPECT_EQ(EasyTypeName(1), u"Integer");
  EXPECT_EQ(EasyTypeName(8), u"OleObject");
  EXPECT_EQ(EasyTypeName(255), u"Nothing");
  EXPECT_EQ(EasyTypeName(9), u"<Unknown type>");
  EXPECT_EQ(EasyTypeName(1500), u"<Unknown type>");
  EXPECT_EQ(ColumnTypeToEasyType(0), 3);
  EXPECT_EQ(ColumnTypeToEasyType(11), 11);
  EXPECT_EQ(ColumnTypeToEasyType(17), 6);
  EXPECT_EQ(ColumnTypeToEasyType(21), 3);
  EXPECT_EQ(ColumnTypeToEasyType(-1), 255);
  EXPECT_EQ(EasyTypeToColumnType(1), 20);
  EXPECT_EQ(EasyTypeToColumnType(6), 17);
  EXPECT_EQ(EasyTypeToColumnType(7), -1);
  EXPECT_EQ(ClassIdToEasyType(0), 0);
  EXPECT_EQ(ClassIdToEasyType(32), 7);
  EXPECT_EQ(ClassIdToEasyType(1003), 1003);
  EXPECT_THROW(ClassIdToEasyType(5), EqxPreconditionFailed);
  EXPECT_EQ(EasyTypeToClassId(7), 32);
  EXPECT_EQ(EasyTypeToClassId(3), 0);
  EXPECT_EQ(EasyTypeToClassId(1001), 1001);
}

// VnlParseNumberValue picks the kind from the shape of the text: two dots make a date, '_' joins a
// date to a time, ':' marks a time, digits alone make an integer and one dot makes a real.
// Impossible dates and times give -158, too many dots give -41, and trailing letters give -46.
TEST(NumberValues, Classification) {
  struct Case {
    std::u16string Text;
    int Result;
    std::string Value;
  } cases[] = {
      {u"24.12.2010", 0, "D:2010-12-24"},
      {u"24.12.2010_10:30:15.250", 0, "DT:2010-12-24 10:30:15.250"},
      {u"10:30", 0, "T:10:30:00"},
      {u"12345678901", 0, "I:12345678901"},
      {u"12.5", 0, "R:12.5"},
      {u"1.2.3.4", -41, ""},
      {u"31.02.2010", -158, ""},
      {u"25:61", -158, ""},
      {u"12a", -46, ""},
  };
  for (const Case& c : cases) {
    TVnlVariant v;
    EXPECT_EQ(VnlParseNumberValue(c.Text, v), c.Result) << std::string(c.Text.begin(), c.Text.end());
    if (c.Result == 0) {
      EXPECT_EQ(Show(v), c.Value);
    }
  }
  double real = 0;
  int64_t whole = 0;
  // VnlParseNumberText returns 1 with whole set for integer-valued texts, where a date gives its
  // day number. Otherwise it returns 0 with real set, and a time counts as a fraction of a day:
  // 06:00 is 0.25, and a date at 12:00 is its day number plus 0.5.
  EXPECT_EQ(VnlParseNumberText(u"24.12.2010", real, whole), 1);
  EXPECT_EQ(whole, DayNo(2010, 12, 24));
  EXPECT_EQ(VnlParseNumberText(u"24.12.2010_12:00", real, whole), 0);
  EXPECT_DOUBLE_EQ(real, DayNo(2010, 12, 24) + 0.5);
  EXPECT_EQ(VnlParseNumberText(u"06:00", real, whole), 0);
  EXPECT_DOUBLE_EQ(real, 0.25);
  EXPECT_EQ(VnlParseNumberText(u"42", real, whole), 1);
  EXPECT_EQ(whole, 42);
  EXPECT_EQ(VnlParseNumberText(u"0.5", real, whole), 0);
  EXPECT_DOUBLE_EQ(real, 0.5);
  EXPECT_EQ(VnlParseNumberText(u"1..2", real, whole), -158);
}
