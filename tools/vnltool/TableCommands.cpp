/*
 * Implements the vnltool subcommands table-create, table-dump, table-append and table-list on
 * table files. Each command loads the engine messages, parses the shared options with
 * ParseOptions, and builds a TTable through MakeTable, which OpenTable wraps for existing files.
 * Records are read and written one field at a time by FieldText and PutField, which map each
 * column type to its VnlField get or put call and use "NULL" for a missing value. Command-line
 * text is treated as UTF-8 and turned into ANSI on the way in, and Out turns it back on the way
 * out. Column numbers start at 1 everywhere.
 */
#include "tools/vnltool/TableCommands.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "engine/storage/QxMemory.h"
#include "engine/storage/QxOSFileSystem.h"
#include "engine/storage/QxText.h"
#include "engine/storage/VnlClientStorage.h"
#include "engine/storage/VnlColumnType.h"
#include "engine/storage/VnlDataFile1.h"
#include "engine/storage/VnlDateTime.h"
#include "engine/storage/VnlError.h"
#include "engine/storage/VnlFieldCodec.h"
#include "engine/storage/VnlNamedDef.h"
#include "engine/storage/VnlPageManager.h"
#include "platform/base/AnsiText.h"
#include "platform/base/Exception.h"
#include "platform/base/Guid.h"

const char* const kTableHelp =
    "table commands:\n"
    "  FILE is a table file (\"name.dat\"); the password of an enciphered table comes from\n"
    "  -p PASSWORD or, better, from the environment variable VNLTOOL_PASSWORD.\n"
    "  table-create [-l LEVEL] [-c CIPHER] [-p PASSWORD] [-k KEY] [-x NAME=CONDITION] FILE COLUMN...\n"
    "    LEVEL 1..5 (default 5); CIPHER none|password|classic|fast|blowfish|rijndael;\n"
    "    KEY is a candidate key: [!]NAME=COL,COL... ('!' marks the primary key; level 4 and 5);\n"
    "    -x adds a check constraint (level 4 and 5).\n"
    "    COLUMN is NAME:TYPE[:SIZE][:OPTION]... with TYPE one of Char String SmallInt Float Byte\n"
    "    Boolean Date Memo Enum RecordId Link Blob Relation Time LongInt TimeStamp WideString\n"
    "    WideMemo HugeInt Guid; SIZE is the length of String and WideString, the decimals of\n"
    "    Float, the precision (1-4) of Time, the first id of RecordId; OPTION is one of\n"
    "    null (NULL allowed), default=TEXT, range=MIN;MAX, values=A|B|C (Enum),\n"
    "    target=TABLE (Link, Relation), unindexed (Link).\n"
    "  table-dump [--hex] FILE         header, columns, keys and checks of a table file;\n"
    "    --hex adds the header bytes as they lie in the file\n"
    "  table-append FILE COUNT [VALUE...]\n"
    "    appends COUNT records: generated test values, or the given values (one per column,\n"
    "    NULL for no value, {n} stands for the running record number)\n"
    "  table-list FILE [FIRST [COUNT]] records as tab-separated text\n";

namespace {

// Indexed by type code up to VnlMaxColumnType, so the order must follow the engine's codes;
// TypeCode never returns the codes of ctDirect and ctHLine.
const char* const kTypeNames[] = {"Char",     "String",   "SmallInt", "Float",    "Byte",      "Boolean",
                                  "Date",     "Memo",     "Enum",     "RecordId", "Link",      "Blob",
                                  "Relation", "Time",     "<Direct>", "<HLine>",  "LongInt",   "TimeStamp",
                                  "WideString", "WideMemo", "HugeInt", "Guid"};
// Entry 0 is empty so that kind 0 in TableCreate means "no match"; indexes 1 to 6 are the values
// stored as CipherKind.
const char* const kCipherNames[] = {"", "none", "password", "classic", "fast", "blowfish", "rijndael"};

// Usage and input errors exit with 2, while commands return 1 after an error the engine already
// printed.
int Fail(const std::string& message) {
  std::fprintf(stderr, "vnltool: %s\n", message.c_str());
  return 2;
}

void Out(const std::string& ansi) {
  std::string utf8 = AnsiToUtf8(ansi);
  std::fwrite(utf8.data(), 1, utf8.size(), stdout);
  std::fputc('\n', stdout);
}

// The whole text must be a decimal int with an optional minus; empty text, a plus sign or trailing
// characters fail.
bool ParseInt(std::string_view text, int& value) {
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return !text.empty() && ec == std::errc() && end == text.data() + text.size();
}

// Case-insensitive, so "string" and "STRING" both give the String code; -1 means unknown.
int TypeCode(const std::string& name) {
  for (int t = 0; t <= VnlMaxColumnType; ++t)
    if (t != ctDirect && t != ctHLine && strcasecmp(name.c_str(), kTypeNames[t]) == 0) return t;
  return -1;
}

std::string TypeName(int type) { return type >= 0 && type <= VnlMaxColumnType ? kTypeNames[type] : "?"; }

// A table file in a folder of its own file system and page cache.
struct TTable {
  TVnlPageManager manager;
  std::unique_ptr<TqxOSFileSystem> fs;
  std::unique_ptr<TVnlDataFile1> file;
};

// Splits the path into folder and file name: "a/b.dat" gives folder "a", "/b.dat" gives "/", and
// "b.dat" gives ".". Nothing is opened or created yet.
std::unique_ptr<TTable> MakeTable(const std::string& path, const std::string& password) {
  auto t = std::make_unique<TTable>();
  const size_t slash = path.find_last_of('/');
  const std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  t->fs = std::make_unique<TqxOSFileSystem>(folder);
  auto storage = std::make_unique<TVnlClientStorage>(&t->manager, 1, t->fs.get());
  storage->FileName = AnsiToWide(Utf8ToAnsi(name));
  t->file = std::make_unique<TVnlDataFile1>(
      std::move(storage),
      [](TVnlServices*, int16_t code, const std::string& text) {
        std::fprintf(stderr, "vnltool: error %d: %s\n", code,
                     AnsiToUtf8(VnlFormatErrorMessage(code, text)).c_str());
      },
      nullptr);
  // Set before any Open or Create call, which needs it for an enciphered table.
  t->file->Password = AnsiToWide(Utf8ToAnsi(password));
  return t;
}

// Options common to the commands; returns the remaining arguments.
struct TOptions {
  int level = 5;
  std::string cipher = "none";
  std::string password;
  std::vector<std::string> keys;
  std::vector<std::string> checks;
  std::vector<std::string> rest;
};

// The environment password is read first, so a -p option overrides it. Arguments that are not
// options, "--hex" among them, go to rest in their order. Every command accepts every option, and
// the cipher name is checked only by TableCreate.
bool ParseOptions(VnlToolArgs args, TOptions& o, std::string& error) {
  if (const char* env = std::getenv("VNLTOOL_PASSWORD")) o.password = env;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string a = args[i];
    // Takes the next argument as the option's value and moves i past it, so a value that looks
    // like an option is not parsed again.
    auto value = [&](std::string& out) {
      if (i + 1 >= args.size()) {
        error = "option " + a + " needs a value";
        return false;
      }
      out = args[++i];
      return true;
    };
    std::string v;
    if (a == "-l") {
      if (!value(v)) return false;
      if (!ParseInt(v, o.level) || o.level < 1 || o.level > 5) {
        error = "level must be 1 to 5";
        return false;
      }
    } else if (a == "-c") {
      if (!value(o.cipher)) return false;
    } else if (a == "-p") {
      if (!value(o.password)) return false;
    } else if (a == "-k") {
      if (!value(v)) return false;
      o.keys.push_back(v);
    } else if (a == "-x") {
      if (!value(v)) return false;
      o.checks.push_back(v);
    } else {
      o.rest.push_back(a);
    }
  }
  return true;
}

// Opens a table file for reading or writing; prints the error and returns null on failure.
std::unique_ptr<TTable> OpenTable(const std::string& path, const std::string& password, bool readOnly,
                                  TVnlNamedDefs* keys = nullptr, TVnlNamedDefs* fks = nullptr) {
  auto t = MakeTable(path, password);
  try {
    t->file->Open(readOnly, false, keys, fks);
  } catch (const EVnlEngine& e) {
    std::fprintf(stderr, "vnltool: error %d: %s\n", e.ErrorCode(),
                 AnsiToUtf8(VnlFormatErrorMessage(e.ErrorCode(), WideToAnsi(e.Description()))).c_str());
    return nullptr;
  }
  return t;
}

// Each flag name carries its own leading space, so the result can be appended straight after a
// column name.
std::string FlagsText(uint32_t flags) {
  std::string s;
  if (flags & dcfDefault) s += " default";
  if (flags & dcfRange) s += " range";
  if (flags & dcfNullFlag) s += " null-byte";
  if (flags & dcfAllowsNull) s += " null";
  if (flags & dcfUnindexedLink) s += " unindexed";
  return s;
}

std::string FloatText(double v) { return QxFloatToText(v); }

std::string Hex(const uint8_t* p, size_t n) {
  static const char digits[] = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < n; ++i) {
    s += digits[p[i] >> 4];
    s += digits[p[i] & 15];
  }
  return s;
}

// Values are separated by newlines: "a\nb" gives {"a", "b"}, "a\n" gives {"a", ""}, and an empty
// text gives no values.
std::vector<std::string> EnumValueList(const TColumnDefinition& c) {
  std::vector<std::string> values;
  const std::string all = WideToAnsi(c.EnumValues);
  size_t pos = 0;
  while (!all.empty() && pos <= all.size()) {
    size_t end = all.find('\n', pos);
    if (end == std::string::npos) end = all.size();
    values.push_back(all.substr(pos, end - pos));
    pos = end + 1;
  }
  return values;
}

// One field of a record as text.
std::string FieldText(const TVnlDataFile1& f, int column, const uint8_t* record) {
  const TColumnDefinition& c = f.Column(column);
  const int32_t at = f.ColumnOffset(column);
  const int32_t size = c.ByteSize();
  const bool nb = (c.Flags & dcfNullFlag) != 0;
  const int16_t level = f.Level;
  bool present = true;
  std::string text;
  switch (c.Type) {
    case ctChar: {
      char ch;
      present = VnlFieldGetChar(record, at, size, ch, level, nb);
      // A zero character prints as an empty field rather than a NUL byte.
      text = ch ? std::string(1, ch) : "";
      break;
    }
    case ctString:
      present = VnlFieldGetString(record, at, size, text, level, nb);
      break;
    case ctSmallInt: {
      int16_t v;
      present = VnlFieldGetSmallInt(record, at, size, v, level, nb);
      text = std::to_string(v);
      break;
    }
    case ctFloat: {
      double v;
      present = VnlFieldGetFloat(record, at, size, v, level, nb);
      text = FloatText(v);
      break;
    }
    case ctByte:
    case ctBoolean: {
      uint8_t v;
      present = VnlFieldGetByte(record, at, size, v, level, nb);
      text = c.Type == ctBoolean ? (v ? "true" : "false") : std::to_string(v);
      break;
    }
    case ctEnum: {
      uint8_t v;
      present = VnlFieldGetEnum(record, at, size, v, level, nb);
      const std::vector<std::string> values = EnumValueList(c);
      text = v >= 1 && v <= values.size() ? values[v - 1u] : std::to_string(v);
      break;
    }
    case ctDate: {
      int32_t v;
      present = VnlFieldGetInteger(record, at, size, v, level, nb) && v != 0;
      text = VnlFormatDateFixed(v);
      break;
    }
    case ctLink: {
      int32_t v;
      present = VnlFieldGetLink(record, at, size, v, level, nb);
      text = std::to_string(v);
      break;
    }
    case ctMemo:
    case ctBlob:
    case ctWideMemo:
    case ctRecordId:
    case ctLongInt: {
      int32_t v;
      present = VnlFieldGetInteger(record, at, size, v, level, nb);
      text = std::to_string(v);
      break;
    }
    case ctTime: {
      int64_t v;
      present = VnlFieldGetTime(record, at, size, v, level, nb);
      text = VnlFormatTime100ns(c.Parameter > 0 ? c.Parameter : 3, v);
      break;
    }
    case ctTimeStamp: {
      TVnlTimeStamp ts;
      present = VnlFieldGetTimeStamp(record, at, size, ts, level, nb);
      text = VnlFormatTimeStampFixed(ts, 4);
      break;
    }
    case ctWideString: {
      std::u16string w;
      present = VnlFieldGetWideString(record, at, size, w, level, nb);
      text = WideToAnsi(w);
      break;
    }
    case ctHugeInt: {
      int64_t v;
      present = VnlFieldGetInt64(record, at, size, v, level, nb);
      text = std::to_string(v);
      break;
    }
    case ctGuid:
      text = Hex(record + at, 16);
      present = !nb || record[at + size - 1] != 0;
      break;
    default:
      text = "-";
      break;
  }
  return present ? text : "NULL";
}

// Writes one field from text; false when the text does not fit the type.
bool PutField(const TVnlDataFile1& f, int column, uint8_t* record, const std::string& text) {
  const TColumnDefinition& c = f.Column(column);
  const int32_t at = f.ColumnOffset(column);
  const int32_t size = c.ByteSize();
  const bool nb = (c.Flags & dcfNullFlag) != 0;
  const int16_t level = f.Level;
  const bool isNull = text == "NULL";
  int number = 0;
  const bool isNumber = ParseInt(text, number);
  try {
    switch (c.Type) {
      case ctChar:
        VnlFieldPutChar(record, at, size, isNull, text.empty() ? '\0' : text[0], level, nb);
        return true;
      case ctString:
        VnlFieldPutString(record, at, size, isNull, text, level, nb);
        return true;
      case ctSmallInt:
        // The range check keeps the int16_t cast from wrapping: 40000 is refused instead of being
        // stored as a negative number.
        if (!isNull && (!isNumber || number < -32768 || number > 32767)) return false;
        VnlFieldPutSmallInt(record, at, size, isNull, static_cast<int16_t>(number), level, nb);
        return true;
      case ctFloat:
        VnlFieldPutFloat(record, at, size, isNull, isNull ? 0 : QxStrToFloat(text), level, nb);
        return true;
      case ctByte:
      case ctBoolean:
        // A Boolean takes "true" or "false", or like a Byte any number from 0 to 255.
        if (c.Type == ctBoolean && (text == "true" || text == "false")) number = text == "true";
        else if (!isNull && (!isNumber || number < 0 || number > 255)) return false;
        VnlFieldPutByte(record, at, size, isNull, static_cast<uint8_t>(number), level, nb);
        return true;
      case ctEnum: {
        // A name is looked up in the value list and stored as its 1-based position, so with values
        // a|b|c the text "b" stores 2; numeric text is stored as given.
        if (!isNumber && !isNull) {
          const std::vector<std::string> values = EnumValueList(c);
          auto it = std::find(values.begin(), values.end(), text);
          if (it == values.end()) return false;
          number = static_cast<int>(it - values.begin()) + 1;
        }
        VnlFieldPutByte(record, at, size, isNull, static_cast<uint8_t>(isNull ? 0 : number), level, nb);
        return true;
      }
      case ctDate: {
        int32_t date = 0;
        if (!isNull && VnlStrToDate(text, date) != 0) return false;
        VnlFieldPutInteger(record, at, size, isNull, date, level, nb);
        return true;
      }
      case ctTime: {
        int64_t fine = 0;
        if (!isNull && VnlStrToTime100ns(text, fine) != 0) return false;
        VnlFieldPutTime(record, at, size, isNull, fine, level, nb);
        return true;
      }
      case ctTimeStamp: {
        TVnlTimeStamp ts;
        if (!isNull && VnlParseTimeStamp(text, ts) != 0) return false;
        VnlFieldPutTimeStamp(record, at, size, isNull, ts, level, nb);
        return true;
      }
      case ctMemo:
      case ctBlob:
      case ctWideMemo:
      case ctRecordId:
      case ctLink:
      case ctLongInt:
        if (!isNull && !isNumber) return false;
        VnlFieldPutInteger(record, at, size, isNull, number, level, nb);
        return true;
      case ctHugeInt: {
        long long v = 0;
        if (!isNull) {
          // Parsed separately because ParseInt only covers int, and a HugeInt needs the full
          // 64-bit range.
          auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
          if (ec != std::errc() || end != text.data() + text.size()) return false;
        }
        VnlFieldPutInt64(record, at, size, isNull, v, level, nb);
        return true;
      }
      case ctWideString:
        VnlFieldPutWideString(record, at, size, isNull, AnsiToWide(text), level, nb);
        return true;
      case ctGuid: {
        TGUID g;
        if (!isNull) {
          // Exactly 32 hex digits are needed; byte k comes from digits 2k and 2k+1 and is copied
          // into the GUID in that byte order.
          if (text.size() != 32) return false;
          uint8_t b[16];
          for (int k = 0; k < 16; ++k) {
            unsigned v = 0;
            auto [end, ec] = std::from_chars(text.data() + 2 * k, text.data() + 2 * k + 2, v, 16);
            if (ec != std::errc() || end != text.data() + 2 * k + 2) return false;
            b[k] = static_cast<uint8_t>(v);
          }
          std::memcpy(&g, b, 16);
        }
        VnlFieldPutGuid(record, at, size, isNull, g, level, nb);
        return true;
      }
      default:
        return true;
    }
  } catch (const Exception&) {
    return false;
  }
}

// A generated test value of record N for a column.
std::string TestValue(const TColumnDefinition& c, int n) {
  switch (c.Type) {
    case ctChar:
      return std::string(1, static_cast<char>('A' + n % 26));
    case ctString:
      return "text " + std::to_string(n);
    case ctWideString:
      return "wide " + std::to_string(n);
    case ctSmallInt:
      return std::to_string(n % 30000);
    case ctFloat:
      return QxFloatToText(n * 0.25);
    case ctByte:
      return std::to_string(n % 256);
    case ctBoolean:
      return n % 2 ? "true" : "false";
    case ctEnum: {
      int values = 1;
      for (char16_t ch : c.EnumValues) values += ch == u'\n';
      return c.EnumValues.empty() ? "NULL" : std::to_string(1 + n % values);
    }
    case ctDate:
      return std::to_string(1 + n % 28) + ".01.2026";
    case ctTime:
      return std::to_string(n / 60 % 24) + ":" + std::to_string(n % 60);
    case ctTimeStamp:
      return "2026-01-" + std::to_string(1 + n % 28) + "_12:" + std::to_string(n % 60);
    case ctLongInt:
      return std::to_string(n);
    case ctHugeInt:
      return std::to_string(static_cast<long long>(n) * 1000000007LL);
    case ctGuid: {
      char b[33];
      std::snprintf(b, sizeof b, "%032x", n);
      return b;
    }
    default:  // record ids are handed out, blocks and links stay empty
      return "0";
  }
}

std::string WideText(const std::u16string& w) { return WideToAnsi(w); }

}  // namespace

// Parses every column spec and key and check option into the data file's definitions, then creates
// the file once with all of them. It returns 2 for input errors and 1 when the engine refuses a
// definition or the creation.
int TableCreate(VnlToolArgs args) {
  VnlLoadMessages();
  TOptions o;
  std::string error;
  if (!ParseOptions(args, o, error)) return Fail(error);
  if (o.rest.size() < 2) return Fail("usage: vnltool table-create [options] FILE COLUMN... (see vnltool help)");
  int kind = 0;
  // The search starts at 1, so the empty name at index 0 can never match.
  for (int k = 1; k <= 6; ++k)
    if (o.cipher == kCipherNames[k]) kind = k;
  if (kind == 0) return Fail("unknown cipher: " + o.cipher);
  auto t = MakeTable(o.rest[0], o.password);
  TVnlDataFile1& f = *t->file;
  f.Level = static_cast<int16_t>(o.level);
  f.CipherKind = static_cast<uint8_t>(kind);
  for (size_t i = 1; i < o.rest.size(); ++i) {
    std::vector<std::string> parts;
    const std::string spec = Utf8ToAnsi(o.rest[i]);
    size_t pos = 0;
    while (true) {
      size_t colon = spec.find(':', pos);
      // Option texts may hold colons themselves (times, conditions).
      if (parts.size() >= 2 && spec.compare(pos, 8, "default=") == 0) colon = std::string::npos;
      parts.push_back(spec.substr(pos, colon == std::string::npos ? std::string::npos : colon - pos));
      if (colon == std::string::npos) break;
      pos = colon + 1;
    }
    if (parts.size() < 2) return Fail("column needs NAME:TYPE: " + o.rest[i]);
    const int type = TypeCode(parts[1]);
    if (type < 0) return Fail("unknown column type: " + parts[1]);
    int size = 0;
    uint32_t flags = 0;
    std::string target;
    std::u16string extra;
    for (size_t k = 2; k < parts.size(); ++k) {
      const std::string& p = parts[k];
      int n = 0;
      // Only the third part can be a size, as in "name:String:30"; a number later in the spec is
      // an unknown option.
      if (k == 2 && ParseInt(p, n)) {
        size = n;
      } else if (p == "null") {
        flags |= dcfAllowsNull;
      } else if (p == "unindexed") {
        flags |= dcfUnindexedLink;
      } else if (p.rfind("default=", 0) == 0) {
        flags |= dcfDefault;
        extra = AnsiToWide(p.substr(8));
      } else if (p.rfind("range=", 0) == 0) {
        // Below level 4 a range also sets the default flag. Range and default share the extra
        // text, so the later of the two in the spec wins.
        flags |= dcfRange | (o.level < 4 ? uint32_t{dcfDefault} : 0u);
        extra = AnsiToWide(p.substr(6));
      } else if (p.rfind("values=", 0) == 0) {
        // Enum values travel in the target argument with '|' turned into ','.
        target = p.substr(7);
        for (char& ch : target)
          if (ch == '|') ch = ',';
      } else if (p.rfind("target=", 0) == 0) {
        target = p.substr(7);
      } else {
        return Fail("unknown column option: " + p);
      }
    }
    // A nonzero result ends the command with 1 without printing a message of its own.
    if (f.AddColumnDef(parts[0], static_cast<int16_t>(type), size, flags, target, extra) != 0) return 1;
  }
  TVnlNamedDefs keys;
  for (const std::string& k : o.keys) {
    std::string text = Utf8ToAnsi(k);
    // A leading '!' marks the primary key and is removed before the name is split off at the first
    // '='.
    const bool primary = !text.empty() && text[0] == '!';
    if (primary) text.erase(0, 1);
    const size_t eq = text.find('=');
    if (eq == std::string::npos) return Fail("key needs NAME=COLUMNS: " + k);
    keys.Add(new TVnlCandidateKeyDef(text.substr(0, eq), primary, text.substr(eq + 1)));
  }
  for (const std::string& x : o.checks) {
    const std::string text = Utf8ToAnsi(x);
    const size_t eq = text.find('=');
    if (eq == std::string::npos) return Fail("check needs NAME=CONDITION: " + x);
    f.AddConstraint(text.substr(0, eq), AnsiToWide(text.substr(eq + 1)));
  }
  // Keys are passed only here, and checks were already added to the file, so both take effect with
  // the creation.
  if (f.Create(&keys, nullptr) != 0) return 1;
  Out("created " + o.rest[0] + ": level " + std::to_string(f.Level) + ", " + std::to_string(f.ColumnCount()) +
      " columns, record size " + std::to_string(f.RecordSize) + ", first record at " + std::to_string(f.DataStart));
  return 0;
}

// Opens the table read-only and prints its header fields, columns, ranges, keys, checks, foreign
// keys and indication key. With --hex it also prints the raw header bytes.
int TableDump(VnlToolArgs args) {
  VnlLoadMessages();
  TOptions o;
  std::string error;
  if (!ParseOptions(args, o, error)) return Fail(error);
  bool hex = false;
  // --hex is recognised only as the first argument after the options.
  if (!o.rest.empty() && o.rest[0] == "--hex") {
    hex = true;
    o.rest.erase(o.rest.begin());
  }
  if (o.rest.size() != 1) return Fail("usage: vnltool table-dump [--hex] FILE");
  TVnlNamedDefs keys, fks;
  // Open fills keys and fks with the file's candidate and foreign key definitions for the listing
  // below.
  auto t = OpenTable(o.rest[0], o.password, true, &keys, &fks);
  if (!t) return 1;
  TVnlDataFile1& f = *t->file;
  Out("file            " + o.rest[0]);
  Out("level           " + std::to_string(f.Level));
  Out("cipher          " + std::to_string(f.CipherKind) + " (" +
      (f.CipherKind >= 1 && f.CipherKind <= 6 ? kCipherNames[f.CipherKind] : "?") + ")");
  Out("records         " + std::to_string(f.RecordCount()));
  Out("record size     " + std::to_string(f.RecordSize));
  Out("columns         " + std::to_string(f.ColumnCount()));
  Out("data start      " + std::to_string(f.DataStart));
  Out("data end        " + std::to_string(f.DataEnd()));
  Out("max records     " + std::to_string(f.MaxRecordCount));
  Out("language driver \"" + f.LanguageDriverName + "\"");
  Out("record-id       " + (f.HasRecordIdColumn ? "column " + std::to_string(f.RecordIdColumn) + ", next id " +
                                                       std::to_string(f.ReadIdCounter())
                                                 : std::string("none")));
  Out("index names     " + std::to_string(f.IndexNames.size()));
  for (const auto& n : f.IndexNames) Out("  " + n);
  Out("#   offset size param type        flags       name");
  for (int k = 1; k <= f.ColumnCount(); ++k) {
    const TColumnDefinition& c = f.Column(k);
    char line[160];
    std::snprintf(line, sizeof line, "%-3d %6d %4d %5d %-11s 0x%08x ", k, f.ColumnOffset(k), c.ByteSize(),
                  c.Parameter, TypeName(c.Type).c_str(), c.Flags);
    std::string s = line + c.Name + FlagsText(c.Flags);
    if (!c.LinkTable.empty()) s += " -> " + c.LinkTable;
    if (!c.DefaultText.empty()) s += " default \"" + WideText(c.DefaultText) + "\"";
    if (!c.EnumValues.empty()) {
      std::string v = WideText(c.EnumValues);
      for (char& ch : v)
        if (ch == '\n') ch = '|';
      s += " values " + v;
    }
    if (!c.FormatText.empty()) s += " format \"" + c.FormatText + "\"";
    Out(s);
  }
  for (const auto& r : f.Ranges())
    Out("range           column " + std::to_string(r.Column) + ": " + FloatText(r.Minimum) + " .. " +
        FloatText(r.Maximum));
  for (int k = 0; k < keys.GetCount(); ++k) {
    auto* key = static_cast<TVnlCandidateKeyDef*>(keys.GetItem(k));
    Out(std::string(key->IsPrimary ? "primary key     " : "unique key      ") + key->Name() + " (" +
        WideToAnsi(key->GetColumnsDisplayText()) + ")");
  }
  for (const auto& c : f.Checks) Out("check           " + c.Name + ": " + WideText(c.Condition));
  for (int k = 0; k < fks.GetCount(); ++k) {
    auto* fk = static_cast<TVnlForeignKeyConstraintDef*>(fks.GetItem(k));
    Out("foreign key     " + fk->Name() + " (" + WideToAnsi(fk->GetChildColumnsDisplayText()) + ") -> " +
        fk->ParentTableName + " (" + WideToAnsi(fk->GetParentColumnsDisplayText()) + ") update " +
        std::to_string(fk->UpdateAction) + " delete " + std::to_string(fk->DeleteAction));
  }
  // The indication key is read as ten entries of five bytes each: a column word, a byte count word
  // and a type byte. Entries with column 0 are skipped.
  uint8_t key[VnlKeyDescriptionSize];
  f.GetIndicationKey(key);
  for (int e = 0; e < 10; ++e) {
    const uint16_t column = TqxMemory::ReadWord(key, 5 * e);
    if (column == 0) continue;
    Out("indication key  column " + std::to_string(column) + ", " + std::to_string(TqxMemory::ReadWord(key, 5 * e + 2)) +
        " bytes, " + TypeName(key[5 * e + 4]));
  }
  if (hex) {
    // The header bytes as they lie in the file (a level-5 structure block
    // stays enciphered), without the zero padding in front of the records.
    std::ifstream in(o.rest[0], std::ios::binary);
    // Reads up to DataStart bytes, and gcount shrinks the buffer when the file is shorter than
    // that.
    std::string bytes(static_cast<size_t>(f.DataStart), '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    bytes.resize(static_cast<size_t>(in.gcount()));
    size_t end = bytes.size();
    while (end > 0 && bytes[end - 1] == '\0') --end;
    for (size_t at = 0; at < end; at += 16) {
      char line[96];
      int n = std::snprintf(line, sizeof line, "%08zx ", at);
      std::string ascii;
      for (size_t k = at; k < at + 16; ++k) {
        if (k < bytes.size()) {
          const auto c = static_cast<unsigned char>(bytes[k]);
          n += std::snprintf(line + n, sizeof line - static_cast<size_t>(n), " %02x", c);
          ascii += c >= 32 && c < 127 ? static_cast<char>(c) : '.';
        }
      }
      // The width 57 is an offset of 8 characters, a space and 16 bytes of 3 characters each, so
      // the ASCII column lines up even on a short last line.
      std::printf("%-57s %s\n", line, ascii.c_str());
    }
    if (end < bytes.size()) std::printf("%08zx  (zeros up to the first record at %zx)\n", end, bytes.size());
  }
  return 0;
}

// Values are given either for every column or for none, in which case TestValue generates them. n
// is the number the next record will get, so "{n}" in a value becomes that number: "item {n}" is
// stored as "item 3" in the third record. Each record buffer is zeroed before its fields are
// written. Record ids are assigned before appending, and one Flush follows the last append.
int TableAppend(VnlToolArgs args) {
  VnlLoadMessages();
  TOptions o;
  std::string error;
  if (!ParseOptions(args, o, error)) return Fail(error);
  int count = 0;
  if (o.rest.size() < 2 || !ParseInt(o.rest[1], count) || count < 0)
    return Fail("usage: vnltool table-append FILE COUNT [VALUE...]");
  auto t = OpenTable(o.rest[0], o.password, false);
  if (!t) return 1;
  TVnlDataFile1& f = *t->file;
  const size_t given = o.rest.size() - 2;
  // One value per column, or none at all; any other count is refused before anything is written.
  if (given != 0 && given != static_cast<size_t>(f.ColumnCount()))
    return Fail("give one value per column (" + std::to_string(f.ColumnCount()) + ")");
  std::vector<uint8_t> record(f.RecordSize);
  for (int i = 0; i < count; ++i) {
    const int n = f.RecordCount() + 1;
    std::fill(record.begin(), record.end(), 0);
    for (int k = 1; k <= f.ColumnCount(); ++k) {
      std::string text = given ? Utf8ToAnsi(o.rest[1 + k]) : TestValue(f.Column(k), n);
      // Replaces every "{n}"; the loop ends because the number put in its place holds no braces.
      for (size_t p; (p = text.find("{n}")) != std::string::npos;) text.replace(p, 3, std::to_string(n));
      if (!PutField(f, k, record.data(), text))
        return Fail("value \"" + text + "\" does not fit column " + f.Column(k).Name);
    }
    // A record id is assigned only when the table has a record-id column.
    if (f.RecordIdColumn != 0 && f.AssignRecordId(record.data()) < 0) return 1;
    if (f.AppendRecord(record.data()) < 0) return Fail("cannot append record " + std::to_string(n));
  }
  if (f.Flush() < 0) return 1;
  Out("appended " + std::to_string(count) + ", records " + std::to_string(f.RecordCount()));
  return 0;
}

// Prints a header line of column names and then each record as tab-separated fields. A FIRST below
// 1 starts at record 1. COUNT 0 prints only the header, and any negative COUNT, -1 being the
// default, lists to the last record, because the counter never reaches 0.
int TableList(VnlToolArgs args) {
  VnlLoadMessages();
  TOptions o;
  std::string error;
  if (!ParseOptions(args, o, error)) return Fail(error);
  int first = 1;
  int count = -1;
  if (o.rest.empty() || o.rest.size() > 3 || (o.rest.size() >= 2 && !ParseInt(o.rest[1], first)) ||
      (o.rest.size() == 3 && !ParseInt(o.rest[2], count)))
    return Fail("usage: vnltool table-list FILE [FIRST [COUNT]]");
  auto t = OpenTable(o.rest[0], o.password, true);
  if (!t) return 1;
  TVnlDataFile1& f = *t->file;
  std::string head = "#";
  for (int k = 1; k <= f.ColumnCount(); ++k) head += "\t" + f.Column(k).Name;
  Out(head);
  std::vector<uint8_t> record(f.RecordSize);
  for (int n = std::max(first, 1); n <= f.RecordCount() && count != 0; ++n, --count) {
    // A failed read stops the listing with exit code 2 after the lines already printed.
    if (f.ReadRecord(n, record.data()) < 0) return Fail("cannot read record " + std::to_string(n));
    std::string line = std::to_string(n);
    for (int k = 1; k <= f.ColumnCount(); ++k) line += "\t" + FieldText(f, k, record.data());
    Out(line);
  }
  return 0;
}
