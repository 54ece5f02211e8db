// The vocabulary of the engine language: reserved words, operators and the
// names of the built-in routines, German and English side by side.
//
// The table is the contract between compiler and interpreter: a built-in
// routine is called in byte code by its group and code byte from this table.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

struct TVnlResWord {
  const char* Name;         // ANSI (Windows-1252), at most 15 characters
  uint8_t Code;             // byte of the word in byte code
  uint8_t Group;            // 0 keyword/operator, 200..209 routine groups, 227 aggregates
  uint8_t Language;         // 1 German, 2 English
  int32_t Kind;             // 0 undocumented, 1 function, 2 operator/aggregate, 3 procedure
  const char* Parameters;   // declaration-style parameter list, empty for none
  int32_t RequiredArguments;  // 0: all arguments are required
  const char* Result;       // result type name, empty for none
  const char* Description;
};

constexpr int VnlReservedWordCount = 297;

// The constant table, sorted by Name in the engine collation (case-insensitive).
extern const TVnlResWord VnlReservedWords[VnlReservedWordCount];

// Builds / releases the run-time copy that the lookups by index read.
void VnlLoadReservedWords();
void VnlUnloadReservedWords();

// Row of a 1-based index (1..297) of the run-time copy; nullptr outside.
const TVnlResWord* VnlReservedWordAt(int index);

// Bisection lookup of a name (ANSI); false when the name is no reserved word.
bool VnlLookupReservedWord(std::string_view name, uint8_t& group, uint8_t& code);
bool VnlLookupReservedWord(std::u16string_view name, uint8_t& group, uint8_t& code);

// 1-based index of the first row with that group and code; -1 when none.
int VnlFindReservedWord(uint8_t group, uint8_t code);
// English name of the first row with that group and code; empty when none.
std::string VnlReservedWordName(uint8_t group, uint8_t code);

int VnlRoutineArgumentCount(int index);
int VnlRoutineMinArguments(int index);
std::string VnlRoutineSignature(int index);
int VnlRoutineKind(int index);
