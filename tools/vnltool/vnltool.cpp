// vnltool: inspects what the database engine does, from the command line.
//
// Each command is one entry of kCommands: its name, an argument synopsis, a
// one-line description and the function that runs it. A command function gets
// the arguments after the command name and returns the exit status.
// Engine text is Windows-1252; the terminal speaks UTF-8, so arguments and
// output are converted at this edge.
#include <cstdio>
#include <cstring>
#include <exception>
#include <span>
#include <string>
#include <string_view>
#include <algorithm>
#include <charconv>
#include <vector>

#include "engine/storage/VnlCollation.h"
#include "engine/storage/VnlDateTime.h"
#include "engine/storage/VnlError.h"
#include "engine/storage/VnlNumberText.h"
#include "platform/base/AnsiText.h"
#include "tools/vnltool/TableCommands.h"

namespace {

using Args = std::span<char* const>;

struct Command {
  const char* name;
  const char* synopsis;
  const char* description;
  int (*run)(Args args);
};

int Help(Args args);

void Print(std::string_view AnsiText) {
  std::string utf8 = AnsiToUtf8(AnsiText);
  std::fwrite(utf8.data(), 1, utf8.size(), stdout);
  std::fputc('\n', stdout);
}

int Fail(const std::string& Message) {
  std::fprintf(stderr, "vnltool: %s\n", Message.c_str());
  return 2;
}

bool ParseInt(std::string_view Text, int& Value) {
  auto [end, ec] = std::from_chars(Text.data(), Text.data() + Text.size(), Value);
  return ec == std::errc() && end == Text.data() + Text.size();
}

// message <code> [argument]: the message text of an engine error code, or of
// every code that has one when the code is "all".
int Message(Args args) {
  if (args.empty() || args.size() > 2) return Fail("usage: vnltool message <code>|all [argument]");
  VnlLoadMessages();
  const std::string argument = args.size() == 2 ? Utf8ToAnsi(args[1]) : std::string("%s");
  if (std::strcmp(args[0], "all") == 0) {
    for (int code = 1; code <= VnlMaxErrorCode; ++code) {
      std::string text = VnlFormatErrorMessage(code, argument);
      if (!text.empty()) Print(std::to_string(code) + "\t" + text);
    }
    return 0;
  }
  int code = 0;
  if (!ParseInt(args[0], code)) return Fail("not an error code: " + std::string(args[0]));
  // Accept the negated form that operations return.
  if (code < 0 && code >= -VnlMaxErrorCode) code = -code;
  std::string text = VnlFormatErrorMessage(code, argument);
  if (text.empty()) return Fail("no message for code " + std::to_string(code));
  Print(text);
  return 0;
}

// collate [-c] [-s] <word>...: the words in the engine's collation order;
// "=" marks a word that compares equal to the one before it. -c compares case,
// -s keeps "ß" apart from "ss".
int Collate(Args args) {
  int flags = 0;
  std::vector<std::string> words;
  for (const char* a : args) {
    if (std::strcmp(a, "-c") == 0)
      flags |= kVnlCollateCaseSensitive;
    else if (std::strcmp(a, "-s") == 0)
      flags |= kVnlCollateSharpSNotSS;
    else
      words.push_back(Utf8ToAnsi(a));
  }
  if (words.empty()) return Fail("usage: vnltool collate [-c] [-s] <word>...");
  auto compare = [flags](const std::string& a, const std::string& b) {
    return VnlCollate(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()), flags);
  };
  std::stable_sort(words.begin(), words.end(),
                   [&](const std::string& a, const std::string& b) { return compare(a, b) < 0; });
  for (size_t i = 0; i < words.size(); ++i)
    Print((i > 0 && compare(words[i - 1], words[i]) == 0 ? "= " : "  ") + words[i]);
  return 0;
}

// date <text>: a date, time or time stamp as the engine reads it, and the
// forms the engine derives from it.
int Date(Args args) {
  if (args.size() != 1) return Fail("usage: vnltool date <date>|<time>|<date>_<time>");
  TVnlTimeStamp ts;
  if (VnlParseTimeStamp(Utf8ToAnsi(args[0]), ts) != 0) {
    VnlLoadMessages();
    return Fail(VnlFormatErrorMessage(158, Utf8ToAnsi(args[0])));
  }
  const int32_t day = VnlDateToDayNumber(ts.Date);
  Print("time stamp   " + VnlFormatTimeStampFixed(ts, 4));
  Print("styled       " + VnlFormatTimeStamp(ts, 4));
  Print("packed date  " + std::to_string(ts.Date));
  Print("milliseconds " + std::to_string(ts.Time));
  Print("day number   " + std::to_string(day));
  Print("weekday      " + VnlDayName(day));
  Print("ISO week     " + std::to_string(VnlWeekOfYear(ts.Date)));
  Print("day count    " + VnlFloatToShortStr(VnlTimeStampToDays(ts)));
  return 0;
}

const Command kCommands[] = {
    {"help", "", "this text", Help},
    {"message", "<code>|all [argument]", "message text of an engine error code", Message},
    {"collate", "[-c] [-s] <word>...", "words in the engine's collation order", Collate},
    {"date", "<text>", "a date, time or time stamp and its engine forms", Date},
    {"table-create", "[options] FILE COLUMN...", "create a table file of a level from a column list", TableCreate},
    {"table-dump", "[--hex] FILE", "header and structure of a table file", TableDump},
    {"table-append", "FILE COUNT [VALUE...]", "append test records to a table file", TableAppend},
    {"table-list", "FILE [FIRST [COUNT]]", "list the records of a table file", TableList},
};

int Help(Args) {
  std::puts("usage: vnltool <command> [arguments]\ncommands:");
  for (const auto& c : kCommands) {
    std::string head = std::string(c.name) + (*c.synopsis ? " " : "") + c.synopsis;
    std::printf("  %-32s %s\n", head.c_str(), c.description);
  }
  std::fputs(kTableHelp, stdout);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Help({});
  for (const auto& c : kCommands) {
    if (std::strcmp(argv[1], c.name) != 0) continue;
    // A command reports the errors it expects itself; anything else (an I/O
    // failure deep in the engine, say) still ends with a message, not an abort.
    try {
      return c.run(Args(argv + 2, argv + argc));
    } catch (const std::exception& e) {
      std::fprintf(stderr, "vnltool: %s\n", AnsiToUtf8(e.what()).c_str());
      return 1;
    }
  }
  std::fprintf(stderr, "vnltool: unknown command '%s' (try: vnltool help)\n", argv[1]);
  return 2;
}
