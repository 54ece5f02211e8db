// Table of the external procedures of a session's engine language.
//
// Nothing in this system declares an external procedure: the table is
// created empty and stays empty, so every lookup by name fails. Libraries are
// never loaded from it.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "engine/language/EasyObjectClasses.h"

class TFunctionList {
public:
  struct TEntry {
    std::string Name;
    TMemberAttributes Attributes;
    int LibraryNo = 0;
    void* Address = nullptr;
  };

  explicit TFunctionList(uint8_t opcode) : Opcode(opcode) {}

  uint8_t Opcode;
  std::map<std::string, int> Names;  // exact name -> procedure number (1-based)
  std::vector<TEntry> Entries;
  std::vector<std::string> Libraries;
};

class TExternalCalls {
public:
  struct TLoadedDllEntry {
    std::string FileName;
    void* Module = nullptr;
  };

  TExternalCalls() : Declarations(231) {}
  TExternalCalls(const TExternalCalls&) = delete;
  TExternalCalls& operator=(const TExternalCalls&) = delete;
  ~TExternalCalls() {
    for (TFunctionList::TEntry& e : Declarations.Entries) e.Address = nullptr;
    LoadedDlls.clear();
  }

  void SetDllDirectory(const std::string& directory) {
    DllDirectory = directory;
    if (DllDirectory.empty() || (DllDirectory.back() != '/' && DllDirectory.back() != '\\'))
      DllDirectory.push_back('/');
  }

  // Exact (case-sensitive) lookup of a declared procedure.
  bool FindExternalByName(const std::string& name, uint16_t& number, TMemberAttributes& attributes) const {
    const auto it = Declarations.Names.find(name);
    if (it == Declarations.Names.end()) return false;
    number = static_cast<uint16_t>(it->second);
    return GetExternalAttributes(number, attributes);
  }

  bool GetExternalAttributes(int number, TMemberAttributes& attributes) const {
    if (number < 1 || number > static_cast<int>(Declarations.Entries.size())) return false;
    attributes = Declarations.Entries[static_cast<size_t>(number - 1)].Attributes;
    return true;
  }

  std::string DllDirectory;
  TFunctionList Declarations;
  std::vector<TLoadedDllEntry> LoadedDlls;
};
