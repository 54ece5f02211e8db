// TqxOutString: a text buffer that a callee fills, either as ANSI or as wide
// text. The caller allocates N characters, the callee writes into them
// (possibly fewer, ending with a zero character), and the caller reads the
// text cut at its first zero character in either form.
#pragma once

#include <string>

class TqxOutString {
public:
  // Sets the ANSI text to N characters (zeros) and returns them for filling.
  char* AllocString(int N);
  // The same for the wide text.
  char16_t* AllocWideString(int N);
  // The ANSI text cut at its first zero, else the wide text converted, else "".
  std::string GetString();
  // The wide text cut at its first zero, else the ANSI text converted, else "".
  std::u16string GetWideString();

private:
  enum class TKind { None, Ansi, Wide };
  TKind FKind = TKind::None;
  std::string FString;
  std::u16string FWideString;
};
