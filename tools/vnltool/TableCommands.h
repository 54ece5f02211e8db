// vnltool commands on table files: create, dump, append, list.
#pragma once

#include <span>

using VnlToolArgs = std::span<char* const>;

int TableCreate(VnlToolArgs args);
int TableDump(VnlToolArgs args);
int TableAppend(VnlToolArgs args);
int TableList(VnlToolArgs args);

// Usage text of the table commands (column lists, options).
extern const char* const kTableHelp;
