// Compiles script text into a Program: parses, checks types and builds the
// operation nodes in one pass.
#pragma once

#include "platform/script/PSScriptDebugger.h"
#include "platform/script/ScriptProgram.h"

#include <memory>
#include <string>
#include <vector>

namespace script {

class CompilerImpl;

class Compiler {
public:
  explicit Compiler(Program& program);
  ~Compiler();
  // Host items, registered before CompileText.
  bool AddHostFunc(const std::string& declaration, TPSHostProc proc);
  int AddExtVar(const std::string& name, const std::string& typeName);
  bool CompileText(const std::string& text, std::vector<TPSCompilerMessage>& messages);

private:
  std::unique_ptr<CompilerImpl> impl;
};

}  // namespace script
