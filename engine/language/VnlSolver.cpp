/*
 * Implements the part of the language evaluator shared by every solver: a list of language objects
 * addressed by handle, calls into their members, and static arithmetic and type conversion over
 * TVnlVariant values. Objects are owned as unique_ptr in a vector, where a handle is the position
 * plus one. Freeing an object empties its slot without shifting the others, and CreateObject
 * refills empty slots only once the list has grown past a limit. The arithmetic entry points run
 * through file-local helpers that check overflow and the calendar range explicitly, returning 0 or
 * a negative status. AddOrSubtract and ConvertValue describe a type mismatch in the solver's
 * ErrorText, and Finish clears that text on out-of-range; a null solver records nothing.
 */
#include "engine/language/VnlSolver.h"

#include <bit>
#include <cmath>
#include <limits>

#include "engine/language/EasyObjectClasses.h"
#include "engine/language/UserStackBuilder.h"
#include "engine/storage/VnlDateTime.h"
#include "engine/storage/VnlError.h"
#include "engine/storage/VnlNumberText.h"
#include "engine/storage/VnlVariant.h"

namespace {

// Once the list holds more than this many entries, CreateObject stops appending and reuses a freed
// slot instead; the largest appended handle is therefore 32766, which still fits the int16_t
// handle.
constexpr int kMaxAppendedObjects = 32765;
// A built-in member code packs a class and a member: code / 110 is the offset from etFirstClass
// and code % 110 selects the member; for example, 111 names class 1001 with remainder 1.
constexpr int kBuiltinStride = 110;
// 86400 seconds times 10^7 units per second.
constexpr int64_t kUnitsPerDay = 864000000000;   // 100-ns units
constexpr int64_t kUnitsPerMinute = 600000000;
constexpr int64_t kMinutesPerDay = 1440;
constexpr double kDayCountLimit = 3652426;       // first day count past 9999-12-31

// Status codes of the arithmetic.
constexpr int kTypeMismatch = -44;
constexpr int kOutOfRange = -43;
constexpr int kDivisionByZero = -178;

// Both the generic object kind and any registered class id count as objects.
bool IsObjectKind(int kind) { return kind == etObject || kind >= etFirstClass; }
bool IsNumeric(int kind) { return kind == etInteger || kind == etReal; }

int64_t IntOf(const TVnlVariant& v) { return v.Payload; }
// An integer payload is converted numerically, while a real keeps the bit pattern of its double in
// the 64-bit payload and is reinterpreted with bit_cast.
double RealOf(const TVnlVariant& v) {
  return v.Kind == etInteger ? static_cast<double>(v.Payload) : std::bit_cast<double>(v.Payload);
}
// The date part comes from Word and the time part from the low 32 bits of Payload.
TVnlTimeStamp StampOf(const TVnlVariant& v) { return {v.Word, static_cast<int32_t>(v.Payload)}; }

// Each UTF-16 unit becomes one byte, and any unit above 255 is replaced by '?', so the conversion
// loses characters.
std::string ToAnsi(const std::u16string& t) {
  std::string s;
  s.reserve(t.size());
  for (char16_t c : t) s.push_back(c < 256 ? static_cast<char>(c) : '?');
  return s;
}

// Bytes go through unsigned char so that values of 128 and above map to code units 128–255 instead
// of negative numbers.
std::u16string Widen(const std::string& s) {
  std::u16string w(s.size(), u'\0');
  for (size_t i = 0; i < s.size(); ++i) w[i] = static_cast<unsigned char>(s[i]);
  return w;
}

// The arithmetic's results, with overflow and invalid operations detected
// explicitly instead of through floating-point traps or wrap-around.
int SetReal(TVnlVariant& v, double x) {
  if (!std::isfinite(x)) return kOutOfRange;
  v.SetFloat(false, etReal, x);
  return 0;
}

// 2^63 is exactly representable as a double but not as an int64_t, so the upper bound is exclusive
// while -2^63 is accepted.
bool FitsInt64(double x) { return x >= -9223372036854775808.0 && x < 9223372036854775808.0; }

// Round to nearest, ties to even; false when the result is no 64-bit integer.
bool RoundToInt64(double x, int64_t& out) {
  if (!std::isfinite(x)) return false;
  const double r = std::nearbyint(x);
  if (!FitsInt64(r)) return false;
  out = static_cast<int64_t>(r);
  return true;
}

// Valid day counts lie in [0, 3652426); NaN fails both comparisons.
bool ValidDayCount(double days) { return std::isfinite(days) && days >= 0 && days < kDayCountLimit; }

int SetStampOfDays(TVnlVariant& v, double days) {
  if (!ValidDayCount(days)) return kOutOfRange;
  v.SetDateTime(VnlDaysToTimeStamp(days));
  return 0;
}

// A date moved by a number of days, kept within the calendar.
int SetDateInCalendar(TVnlVariant& v, int64_t dayNumber) {
  if (dayNumber < 0 || dayNumber >= static_cast<int64_t>(kDayCountLimit)) return kOutOfRange;
  v.SetDate(dayNumber);
  return 0;
}

// A time stamp moved by a number of milliseconds, kept within the calendar.
int SetStampShifted(TVnlVariant& v, const TVnlTimeStamp& ts, int64_t ms) {
  const double days = VnlTimeStampToDays(ts) + static_cast<double>(ms) / 86400000.0;
  if (!ValidDayCount(days)) return kOutOfRange;
  v.SetDateTime(VnlIncTimeStamp(ts, ms));
  return 0;
}

// Time of day plus an amount of 100-ns units, wrapped into one day.
int64_t WrapTime(int64_t time, int64_t amount) {
  amount %= kUnitsPerDay;
  int64_t t = (time % kUnitsPerDay + amount) % kUnitsPerDay;
  return (t + kUnitsPerDay) % kUnitsPerDay;
}

// fmod keeps the sign and leaves fewer than 1440 minutes, so the product stays below 8.64e11 and
// fits in int64_t; for example, 1500.5 minutes gives 60.5, which is 36300000000 units.
bool RealMinutesToUnits(double minutes, int64_t& units) {
  if (!std::isfinite(minutes)) return false;
  // Whole days first (exact), so that even a huge amount never leaves the
  // range of the conversion.
  const double withinDay = std::fmod(minutes, static_cast<double>(kMinutesPerDay));
  units = static_cast<int64_t>(std::nearbyint(withinDay * static_cast<double>(kUnitsPerMinute)));
  return true;
}

// Truncates the whole-minute count to 16 bits.
int16_t WholeMinutes16(int64_t time) { return static_cast<int16_t>(VnlTime100nsToWholeMinutes(time)); }

// AddOrSubtract passes B's kind first, so Integer + String records "String->Integer".
void SetMismatch(TVnlSolver* solver, int first, int second) {
  if (solver) solver->ErrorText = EasyTypeName(first) + u"->" + EasyTypeName(second);
}

// Any operator other than '+' or '-' multiplies; on overflow v keeps its old value and -43 is
// returned.
int CheckedInt(TVnlVariant& v, int64_t a, int64_t b, char op) {
  int64_t r;
  bool overflow = false;
  switch (op) {
    case '+': overflow = __builtin_add_overflow(a, b, &r); break;
    case '-': overflow = __builtin_sub_overflow(a, b, &r); break;
    default: overflow = __builtin_mul_overflow(a, b, &r); break;
  }
  if (overflow) return kOutOfRange;
  v.SetInteger(r);
  return 0;
}

// A := A + B (sign 1) or A := A - B (sign -1).
int AddOrSubtract(TVnlSolver* solver, TVnlVariant& a, const TVnlVariant& b, int sign) {
  // A NULL on either side makes the result NULL without any type check.
  if (a.IsNull() || b.IsNull()) {
    a.SetNull();
    return 0;
  }
  const int ka = a.Kind, kb = b.Kind;
  const bool add = sign > 0;
  int r = kTypeMismatch;
  switch (ka) {
    case etInteger: {
      const int64_t x = IntOf(a);
      switch (kb) {
        case etInteger: r = CheckedInt(a, x, IntOf(b), add ? '+' : '-'); break;
        case etReal: r = SetReal(a, add ? static_cast<double>(x) + RealOf(b) : static_cast<double>(x) - RealOf(b)); break;
        // The time is counted in whole minutes and the result stays an Integer; for example, 10 +
        // 01:30 gives 100.
        case etTime: r = CheckedInt(a, x, WholeMinutes16(IntOf(b)), add ? '+' : '-'); break;
        // A date is held as a day number, so Integer ± Date yields a plain Integer rather than a
        // Date.
        case etDate: r = CheckedInt(a, x, IntOf(b), add ? '+' : '-'); break;
        case etDateTime:
          // The integer counts days added to the stamp, and the result becomes a DateTime.
          if (add) {
            r = SetStampOfDays(a, VnlTimeStampToDays(StampOf(b)) + static_cast<double>(x));
          } else {
            // The integer is read as a day count and turned into a stamp, and the stamp difference
            // is stored as an Integer.
            if (!ValidDayCount(static_cast<double>(x))) return kOutOfRange;
            a.SetInteger(VnlTimeStampDiff(VnlDaysToTimeStamp(static_cast<double>(x)), StampOf(b)));
            r = 0;
          }
          break;
        default: break;
      }
      break;
    }
    case etReal: {
      const double x = RealOf(a);
      switch (kb) {
        case etInteger:
        case etReal: r = SetReal(a, add ? x + RealOf(b) : x - RealOf(b)); break;
        // The time enters as fractional minutes.
        case etTime: r = SetReal(a, add ? x + VnlTime100nsToMinutes(IntOf(b)) : x - VnlTime100nsToMinutes(IntOf(b))); break;
        case etDate: r = SetReal(a, add ? x + static_cast<double>(IntOf(b)) : x - static_cast<double>(IntOf(b))); break;
        case etDateTime: {
          const double days = VnlTimeStampToDays(StampOf(b));
          // Real − DateTime computes x − days and must still be a valid day count to become a
          // DateTime.
          r = SetStampOfDays(a, add ? days + x : x - days);
          break;
        }
        default: break;
      }
      break;
    }
    case etString:
      // Strings only concatenate; String − String stays a mismatch.
      if (kb == etString && add) {
        a.Text += b.Text;
        r = 0;
      }
      break;
    case etTime: {
      const int64_t t = IntOf(a);
      switch (kb) {
        case etInteger: {
          // Example: 10:00 + 1500 gives 1500 % 1440 = 60 minutes, which is 11:00; a negative count
          // such as −30 moves the time back and wraps past midnight.
          const int64_t minutes = IntOf(b) % kMinutesPerDay;  // whole days do not move a time of day
          a.SetTime(WrapTime(t, (add ? minutes : -minutes) * kUnitsPerMinute));
          r = 0;
          break;
        }
        case etReal: {
          int64_t units;
          // A non-finite real returns -43 directly; Finish then clears ErrorText.
          if (!RealMinutesToUnits(RealOf(b), units)) return kOutOfRange;
          a.SetTime(WrapTime(t, add ? units : -units));
          r = 0;
          break;
        }
        // Time − Time gives Real minutes, while Time + Time remains a mismatch.
        case etTime:
          if (!add) {
            int64_t diff;  // only times that are no time of day can overflow
            r = __builtin_sub_overflow(t, IntOf(b), &diff) ? kOutOfRange : SetReal(a, VnlTime100nsToMinutes(diff));
          }
          break;
        default: break;
      }
      break;
    }
    case etDate: {
      const int64_t d = IntOf(a);
      switch (kb) {
        // The day number is checked first for int64 overflow and then for the calendar range.
        case etInteger: {
          int64_t n;
          if (add ? __builtin_add_overflow(d, IntOf(b), &n) : __builtin_sub_overflow(d, IntOf(b), &n))
            return kOutOfRange;
          r = SetDateInCalendar(a, n);
          break;
        }
        case etReal: {
          int64_t days, n;
          // A Real day count is rounded to the nearest integer (2.5 becomes 2). INT64_MIN is
          // refused because negating it for subtraction would overflow.
          if (!RoundToInt64(RealOf(b), days) || days == INT64_MIN ||
              __builtin_add_overflow(d, add ? days : -days, &n))
            return kOutOfRange;
          r = SetDateInCalendar(a, n);
          break;
        }
        case etDate:
          // Date − Date gives an Integer day difference; Date + Date remains a mismatch.
          if (!add) r = CheckedInt(a, d, IntOf(b), '-');
          break;
        default: break;
      }
      break;
    }
    case etDateTime: {
      const TVnlTimeStamp ts = StampOf(a);
      switch (kb) {
        case etInteger: {
          int64_t ms;
          // Days become milliseconds; INT64_MIN is refused because the subtraction path negates
          // ms.
          if (__builtin_mul_overflow(IntOf(b), static_cast<int64_t>(kVnlMsPerDay), &ms) || ms == INT64_MIN)
            return kOutOfRange;
          r = SetStampShifted(a, ts, add ? ms : -ms);
          break;
        }
        case etReal: {
          int64_t ms;
          // Fractional days become milliseconds rounded to nearest.
          if (!RoundToInt64(RealOf(b) * kVnlMsPerDay, ms) || ms == INT64_MIN) return kOutOfRange;
          r = SetStampShifted(a, ts, add ? ms : -ms);
          break;
        }
        case etDate:
          // Both DateTime − Date and DateTime − DateTime give Real days.
          if (!add) r = SetReal(a, VnlTimeStampToDays(ts) - static_cast<double>(IntOf(b)));
          break;
        case etDateTime:
          if (!add) r = SetReal(a, VnlTimeStampToDays(ts) - VnlTimeStampToDays(StampOf(b)));
          break;
        default: break;
      }
      break;
    }
    default:
      // Kinds without arithmetic leave A as it is; objects do not add.
      if (!IsObjectKind(ka)) return 0;
      break;
  }
  // Only a mismatch writes ErrorText; range failures are cleared later by Finish.
  if (r == kTypeMismatch) SetMismatch(solver, kb, ka);
  return r;
}

// An overflow or invalid operation leaves no stale argument text behind.
int Finish(TVnlSolver* solver, int result) {
  if (result == kOutOfRange && solver) solver->ErrorText.clear();
  return result;
}

// Shared start of the four operations that need two numbers.
int CheckNumbers(const TVnlVariant& a, const TVnlVariant& b, TVnlVariant& result, bool& done) {
  done = true;
  if (a.IsNull() || b.IsNull()) {
    result.SetNull();
    return 0;
  }
  if (!IsNumeric(a.Kind) || !IsNumeric(b.Kind)) return kTypeMismatch;
  done = false;
  return 0;
}

// Real operands are rounded to integers unless StrictTypes is set, in which case any Real gives a
// mismatch. A Real divisor of exactly 0 gives -178, but one that rounds to 0, such as 0.3, gives
// -43. Division and remainder follow C++ truncation: −7 div 2 is −3 and −7 mod 2 is −1.
int IntDivOrMod(TVnlSolver* solver, const TVnlVariant& a, const TVnlVariant& b, TVnlVariant& result, bool mod) {
  bool done;
  const int check = CheckNumbers(a, b, result, done);
  if (done) return check;
  const bool strict = solver && solver->StrictTypes;
  int64_t x, y;
  if (b.Kind == etInteger) {
    y = IntOf(b);
    if (y == 0) return kDivisionByZero;
    if (a.Kind == etInteger) {
      x = IntOf(a);
    } else {
      if (strict) return kTypeMismatch;
      if (!std::isfinite(RealOf(a))) return kOutOfRange;
      x = VnlRoundToInt(RealOf(a));
    }
  } else {
    if (strict) return kTypeMismatch;
    if (RealOf(b) == 0.0) return kDivisionByZero;
    if (!std::isfinite(RealOf(b))) return kOutOfRange;
    y = VnlRoundToInt(RealOf(b));
    if (y == 0) return kOutOfRange;
    if (a.Kind == etInteger) {
      x = IntOf(a);
    } else {
      if (!std::isfinite(RealOf(a))) return kOutOfRange;
      x = VnlRoundToInt(RealOf(a));
    }
  }
  if (x == INT64_MIN && y == -1) {  // the one quotient that leaves the 64-bit range
    if (!mod) return kOutOfRange;
    // The remainder of INT64_MIN by −1 is 0, so mod can still answer.
    result.SetInteger(0);
    return 0;
  }
  result.SetInteger(mod ? x % y : x / y);
  return 0;
}

}  // namespace

// Kinds 1–8 index the name table, and registered class ids are looked up and widened. Unregistered
// ids and all other kinds give "<Unknown type>".
std::u16string EasyTypeName(int type) {
  static const char16_t* const kNames[] = {u"Integer", u"Real", u"String", u"Time",
                                           u"Date",    u"DateTime", u"Object", u"OleObject"};
  if (type >= 1 && type <= 8) return kNames[type - 1];
  if (type == etNull) return u"Nothing";
  if (type >= etFirstClass) {
    if (const TEasyObjectClass* cls = GetClass(type)) return Widen(cls->Name);
  }
  return u"<Unknown type>";
}

int ColumnTypeToEasyType(int columnType) {
  static const int kTable[22] = {3, 3, 1, 2, 1, 1, 5, 3, 1, 1, 1, 11, 0, 4, 1, 0, 1, 6, 3, 3, 1, 3};
  // −1 maps to the NULL kind; any other index outside 0–21 gives etNone.
  if (columnType == -1) return etNull;
  if (columnType < 0 || columnType > 21) return etNone;
  return kTable[columnType];
}

int EasyTypeToColumnType(int type) {
  // Only the six scalar kinds have a column type; all others give −1.
  switch (type) {
    case etInteger: return 20;
    case etReal: return 3;
    case etString: return 18;
    case etTime: return 13;
    case etDate: return 6;
    case etDateTime: return 17;
    default: return -1;
  }
}

// 0 means no type and kAnyObjectClass becomes the generic object kind; any other id must be at
// least etFirstClass or the precondition fails.
int ClassIdToEasyType(int classId) {
  if (classId == 0) return etNone;
  if (classId == kAnyObjectClass) return etObject;
  QxPrecondition(classId >= etFirstClass, "Invalid class id in ClassIdToEasyType");
  return classId;
}

int EasyTypeToClassId(int type) {
  // Non-object kinds map to class 0.
  if (type == etObject) return kAnyObjectClass;
  return type < etFirstClass ? 0 : type;
}

// One object is created for each registered class whose name starts with ':'. These are the
// built-in objects that FindBuiltinObject later locates by class.
TVnlSolver::TVnlSolver(uint16_t sessionNo) : SessionNo(sessionNo) {
  for (int i = 0; i < ClassCount(); ++i) {
    const TEasyObjectClass* cls = GetClass(etFirstClass + i);
    if (cls && !cls->Name.empty() && cls->Name[0] == ':') CreateObject(etFirstClass + i);
  }
}

// Returns 0 for an unknown class, a full list, or a factory that yields no object. Otherwise the
// returned handle equals the Handle stored on the object.
int TVnlSolver::CreateObject(int classId) {
  TEasyObjectClass* cls = GetClass(classId);
  if (!cls) return 0;
  size_t slot = Objects.size();
  // Below the limit, new objects always append, so freed slots stay empty; past it, the first
  // empty slot is reused.
  if (Objects.size() > static_cast<size_t>(kMaxAppendedObjects)) {
    slot = 0;
    while (slot < Objects.size() && Objects[slot]) ++slot;
    if (slot == Objects.size()) return 0;  // the list is full
  }
  std::unique_ptr<TEasyObject> obj =
      cls->CreateObject(static_cast<int16_t>(SessionNo), static_cast<int16_t>(classId));
  if (!obj) return 0;
  obj->Handle = static_cast<int16_t>(slot + 1);
  if (slot == Objects.size())
    Objects.push_back(std::move(obj));
  else
    Objects[slot] = std::move(obj);
  return static_cast<int>(slot) + 1;
}

void TVnlSolver::FreeObject(int handle) {
  // The slot is kept empty so that every other handle stays valid; invalid handles are ignored.
  if (IsValidObject(handle)) Objects[static_cast<size_t>(handle - 1)].reset();
}

TEasyObject* TVnlSolver::GetObject(int handle) const {
  return IsValidObject(handle) ? Objects[static_cast<size_t>(handle - 1)].get() : nullptr;
}

bool TVnlSolver::IsValidObject(int handle) const {
  // A handle is valid only from 1 to the list size and only if its slot has not been freed.
  return handle > 0 && handle <= static_cast<int>(Objects.size()) && Objects[static_cast<size_t>(handle - 1)];
}

int TVnlSolver::ObjectClassId(int handle) const {
  const TEasyObject* obj = GetObject(handle);
  return obj ? obj->ClassId : 0;
}

TEasyObject* TVnlSolver::FindBuiltinObject(int classId) const {
  // Returns the first match, which is the object with the lowest handle of that class.
  for (const auto& obj : Objects)
    if (obj && obj->ClassId == classId) return obj.get();
  return nullptr;
}

int TVnlSolver::BuiltinObjectHandle(int memberCode) const {
  const TEasyObject* obj = FindBuiltinObject(memberCode / kBuiltinStride + etFirstClass);
  return obj ? obj->Handle : 0;
}

int TVnlSolver::CallBuiltinMember(int memberCode, TUserStackBuilder& stack, int flag) {
  TEasyObject* obj = FindBuiltinObject(memberCode / kBuiltinStride + etFirstClass);
  if (!obj) return -133;
  // Remainder 109 selects member 0 and every other remainder r selects member r + 1; for example,
  // code 111 calls member 2 of class 1001. The object's handle is pushed first so that the member
  // receives its object.
  const int member = memberCode % kBuiltinStride == 109 ? 0 : memberCode % kBuiltinStride + 1;
  stack.PushInteger(obj->Handle);
  return obj->CallMember(member, stack, flag, 0);
}

int TVnlSolver::CallObjectMember(int handle, int memberNo, int flag, TUserStackBuilder& stack) {
  TEasyObject* obj = GetObject(handle);
  return obj ? obj->CallMember(memberNo, stack, flag, 0) : -133;
}

int TVnlSolver::CallObjectMemberStatic(int handle, int memberNo, int flag, TUserStackBuilder& stack) {
  // This differs from CallObjectMember only in passing 1 as the last argument of CallMember.
  TEasyObject* obj = GetObject(handle);
  return obj ? obj->CallMember(memberNo, stack, flag, 1) : -133;
}

bool TVnlSolver::GetMemberAttributes(int memberCode, TMemberAttributes& attributes) const {
  return GetBuiltinMemberAttributes(memberCode, attributes);
}

bool TVnlSolver::GetClassMemberAttributes(int classId, int memberNo, TMemberAttributes& attributes) const {
  return ::GetMemberAttributes(classId, memberNo, attributes);
}

int TVnlSolver::FindClass(const std::string& name) const { return ::FindClass(name); }

// Member 0 is called on a fresh frame, and its string result, if one was pushed, is narrowed with
// '?' for units above 255 and cut to 255 bytes.
std::string TVnlSolver::ObjectToText(int handle) {
  TEasyObject* obj = GetObject(handle);
  if (!obj) return {};
  TUserStackBuilder frame;
  frame.Begin();
  obj->CallMember(0, frame, 0, 0);
  std::string text = frame.Count() > 0 ? ToAnsi(frame.PopString()) : std::string();
  if (text.size() > 255) text.resize(255);
  return text;
}

bool TVnlSolver::SetStrictTypes(bool flag) {
  // The flag is stored as 0 or 1.
  const bool previous = StrictTypes != 0;
  StrictTypes = flag ? 1 : 0;
  return previous;
}

void TVnlSolver::SetRangeOptimization(bool flag) { RangeOptimization = flag ? 1 : 0; }

int TVnlSolver::AddValues(TVnlSolver* solver, TVnlVariant& a, const TVnlVariant& b) {
  return Finish(solver, AddOrSubtract(solver, a, b, 1));
}

int TVnlSolver::SubtractValues(TVnlSolver* solver, TVnlVariant& a, const TVnlVariant& b) {
  return Finish(solver, AddOrSubtract(solver, a, b, -1));
}

// Integer × Integer stays an Integer with an overflow check; any Real operand gives a Real
// product, so 2 × 1.5 gives 3.0.
int TVnlSolver::MultiplyValues(TVnlSolver* solver, const TVnlVariant& a, const TVnlVariant& b,
                               TVnlVariant& result) {
  bool done;
  const int check = CheckNumbers(a, b, result, done);
  if (done) return check;
  if (a.Kind == etInteger && b.Kind == etInteger) return Finish(solver, CheckedInt(result, IntOf(a), IntOf(b), '*'));
  return Finish(solver, SetReal(result, RealOf(a) * RealOf(b)));
}

// The quotient is always Real, even for two Integers: 7 / 2 gives 3.5. A zero divisor returns -178
// without going through Finish, so ErrorText is left as it was.
int TVnlSolver::DivideValues(TVnlSolver* solver, const TVnlVariant& a, const TVnlVariant& b, TVnlVariant& result) {
  bool done;
  const int check = CheckNumbers(a, b, result, done);
  if (done) return check;
  const double divisor = RealOf(b);
  if (divisor == 0.0) return kDivisionByZero;
  return Finish(solver, SetReal(result, RealOf(a) / divisor));
}

int TVnlSolver::IntDivideValues(TVnlSolver* solver, const TVnlVariant& a, const TVnlVariant& b,
                                TVnlVariant& result) {
  return Finish(solver, IntDivOrMod(solver, a, b, result, false));
}

int TVnlSolver::ModValues(TVnlSolver* solver, const TVnlVariant& a, const TVnlVariant& b, TVnlVariant& result) {
  return Finish(solver, IntDivOrMod(solver, a, b, result, true));
}

// Every failure sets dest to NULL through one of the lambdas. mismatch records both type names,
// outOfRange clears the text, and badText stores the unparsable string.
int TVnlSolver::ConvertValue(TVnlSolver* solver, TVnlVariant& dest, const TVnlVariant& source, bool keepNull,
                             int targetType) {
  const TVnlVariant src(source);  // dest may be source
  const int kind = src.Kind;
  auto mismatch = [&] {
    if (solver) solver->ErrorText = EasyTypeName(kind) + u"->" + EasyTypeName(targetType);
    dest.SetNull();
    return kTypeMismatch;
  };
  auto outOfRange = [&] {
    if (solver) solver->ErrorText.clear();
    dest.SetNull();
    return kOutOfRange;
  };
  auto badText = [&](int code) {
    if (solver) solver->ErrorText = src.Text;
    dest.SetNull();
    return code;
  };

  if (kind == etNull) {
    // keepNull keeps the NULL; otherwise dest becomes an empty value of the target kind.
    if (keepNull)
      dest.SetNull();
    else
      dest.SetEmpty(static_cast<uint16_t>(targetType));
    return 0;
  }
  // These kinds are left as they are: 0 is returned and dest is not touched.
  if (kind == etNone || kind == etIntList || kind == etBits || kind == etBytes || kind == etUntyped) return 0;
  if (kind == etOleObject) {
    if (targetType != etOleObject) return mismatch();
    dest.Assign(src);
    return 0;
  }
  if (IsObjectKind(kind)) {
    // The object's handle is held in Word; Integer, Real and String targets all receive the
    // handle, so handle 5 becomes "Object#5".
    const int handle = src.Word;
    if (targetType == etInteger) {
      dest.SetInteger(handle);
      return 0;
    }
    if (targetType == etReal) {
      dest.SetFloat(false, etReal, handle);
      return 0;
    }
    if (targetType == etString) {
      dest.SetString(u"Object#" + Widen(std::to_string(handle)));
      return 0;
    }
    // Handle 0 casts to any object kind. Otherwise the object's class must equal the target class
    // or derive from it, and the generic kind maps to class 32.
    if (IsObjectKind(targetType)) {
      const int objectClass = solver ? solver->ObjectClassId(handle) : 0;
      const int targetClass = EasyTypeToClassId(targetType);
      if (handle == 0 || objectClass == targetClass || IsDerivedFrom(objectClass, targetClass)) {
        dest.SetObject(static_cast<uint16_t>(targetType), handle);
        return 0;
      }
    }
    return mismatch();
  }
  // From here on, only the scalar targets 1–6 remain.
  if (targetType < etInteger || targetType > etDateTime) return mismatch();

  switch (kind) {
    case etInteger: {
      const int64_t x = IntOf(src);
      switch (targetType) {
        case etInteger: dest.SetInteger(x); return 0;
        case etReal: dest.SetFloat(false, etReal, static_cast<double>(x)); return 0;
        case etString: dest.SetString(Widen(std::to_string(x))); return 0;
        case etTime:
          // The integer counts minutes: 90 becomes 01:30, which is 90 × 600000000 units.
          if (x < 0 || x >= kMinutesPerDay) return outOfRange();
          dest.SetTime(x * kUnitsPerMinute);
          return 0;
        case etDate:
          if (x < 0 || x >= static_cast<int64_t>(kDayCountLimit)) return outOfRange();
          dest.SetDate(x);
          return 0;
        // The target here can only be DateTime.
        default:
          if (x < 0 || x >= static_cast<int64_t>(kDayCountLimit)) return outOfRange();
          dest.SetDateTime(VnlDaysToTimeStamp(static_cast<double>(x)));
          return 0;
      }
    }
    case etReal: {
      const double x = RealOf(src);
      switch (targetType) {
        case etInteger: {
          int64_t n;
          if (!RoundToInt64(x, n)) return outOfRange();
          dest.SetInteger(n);
          return 0;
        }
        case etReal: dest.SetFloat(false, etReal, x); return 0;
        case etString:
          if (!std::isfinite(x)) return outOfRange();
          dest.SetString(Widen(VnlFloatToShortStr(x)));
          return 0;
        case etTime:
          // The comparison is written negated so that NaN also fails.
          if (!(x >= 0 && x < kMinutesPerDay)) return outOfRange();
          dest.SetTime(VnlMinutesToTime100ns(x));
          return 0;
        case etDate:
          // The upper bound is the last valid day; the value is rounded to nearest, so 10.5 gives
          // 10.
          if (!(x >= 0 && x <= kDayCountLimit - 1)) return outOfRange();
          dest.SetDate(static_cast<int64_t>(std::nearbyint(x)));
          return 0;
        default:
          if (!ValidDayCount(x)) return outOfRange();
          dest.SetDateTime(VnlDaysToTimeStamp(x));
          return 0;
      }
    }
    case etString: {
      if (targetType == etString) {
        dest.SetString(src.Text);
        return 0;
      }
      // An empty string converts to NULL for every non-string target.
      if (src.Text.empty()) {
        dest.SetNull();
        return 0;
      }
      const std::string ansi = ToAnsi(src.Text);
      switch (targetType) {
        case etInteger: {
          int64_t n;
          // A failed number parse is reported as a mismatch with type names, while the time and
          // date parsers below report the offending text instead.
          if (VnlTryStrToInt64W(src.Text, n) != 0) return mismatch();
          dest.SetInteger(n);
          return 0;
        }
        case etReal: {
          double d;
          if (VnlTryStrToFloatW(src.Text, d) != 0 || !std::isfinite(d)) return mismatch();
          dest.SetFloat(false, etReal, d);
          return 0;
        }
        case etTime: {
          int64_t t;
          if (VnlStrToTime100ns(ansi, t) != 0) return badText(-140);
          dest.SetTime(t);
          return 0;
        }
        case etDate: {
          int32_t date;
          if (VnlStrToDate(ansi, date) != 0) return badText(-137);
          dest.SetDate(VnlDateToDayNumber(date));
          return 0;
        }
        default: {
          TVnlTimeStamp ts;
          if (VnlParseTimeStamp(ansi, ts) != 0) return badText(-158);
          dest.SetDateTime(ts);
          return 0;
        }
      }
    }
    case etTime: {
      const int64_t t = IntOf(src);
      switch (targetType) {
        // The conversion truncates to whole minutes.
        case etInteger: dest.SetInteger(WholeMinutes16(t)); return 0;
        case etReal: dest.SetFloat(false, etReal, VnlTime100nsToMinutes(t)); return 0;
        case etString:
          dest.SetString(Widen(VnlFormatTime100ns(4, t)));
          return 0;
        case etTime: dest.SetTime(t); return 0;
        case etDate: return mismatch();
        default:
          // Exactly one day (kUnitsPerDay) is still accepted.
          if (t < 0 || t > kUnitsPerDay) return outOfRange();  // a damaged value, no time of day
          dest.SetDateTime(VnlTime100nsToTimeStamp(t));
          return 0;
      }
    }
    case etDate: {
      const int64_t n = IntOf(src);
      if (targetType == etTime) return mismatch();
      if (targetType == etInteger) {
        dest.SetInteger(n);
        return 0;
      }
      if (targetType == etReal) {
        dest.SetFloat(false, etReal, static_cast<double>(n));
        return 0;
      }
      if (targetType == etDate) {
        dest.SetDate(n);
        return 0;
      }
      // String and DateTime targets need a calendar date, so only those are range-checked before
      // VnlDayNumberToDate.
      if (n < 0 || n >= static_cast<int64_t>(kDayCountLimit)) return outOfRange();
      const int32_t date = VnlDayNumberToDate(static_cast<int32_t>(n));
      if (targetType == etString)
        dest.SetString(Widen(VnlFormatDateFixed(date)));
      else
        dest.SetDateTime(VnlSetTimeStamp(date, 0));
      return 0;
    }
    case etDateTime: {
      const TVnlTimeStamp ts = StampOf(src);
      switch (targetType) {
        // The time part is dropped.
        case etInteger: dest.SetInteger(VnlDateToDayNumber(ts.Date)); return 0;
        case etReal: dest.SetFloat(false, etReal, VnlTimeStampToDays(ts)); return 0;
        case etString: dest.SetString(Widen(VnlFormatTimeStampFixed(ts, 4))); return 0;
        case etTime: dest.SetTime(VnlMsToTime100ns(ts.Time)); return 0;
        case etDate: dest.SetDate(VnlDateToDayNumber(ts.Date)); return 0;
        default: dest.SetDateTime(ts); return 0;
      }
    }
    default:
      return mismatch();
  }
}
