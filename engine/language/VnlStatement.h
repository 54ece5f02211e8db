// The statement interface through which the client layer runs SQL text:
// parsing reports its errors to the session services and answers 197;
// preparing binds the parsed commands.
#pragma once

#include <string>

class TVnlStatement {
public:
  virtual ~TVnlStatement() = default;
  // 0, or 197 after the parser's error was reported with its position.
  virtual int Parse(const std::u16string& text) = 0;
  // 0 or a negated engine error.
  virtual int Prepare() = 0;
};
