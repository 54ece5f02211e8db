// Splits script text into tokens with their row and column.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace script {

enum class Tok : uint8_t { End, Ident, Keyword, Int, Real, Str, Sym };

struct Token {
  Tok kind = Tok::End;
  std::string text;  // identifiers and keywords in lower case; symbols as written
  std::string orig;  // identifier as written
  int64_t ival = 0;
  double rval = 0;
  std::string sval;
  int row = 1, col = 1;
};

struct LexError {
  std::string msg;
  int row, col;
};

// Tokenizes the whole text; throws LexError.
std::vector<Token> Tokenize(const std::string& src);

}  // namespace script
