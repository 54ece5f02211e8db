// Character-level readers of the engine language: names, numbers, paths and
// quoted text, used by the compiler, the interpreter and the SQL layer.
// Every position is 1-based and advanced in place.
#pragma once

#include <cstdint>
#include <string>

class TVnlVariant;

void VnlSkipBlanks(const std::string& text, int& pos);  // short strings
void VnlSkipBlanksStr(const std::string& text, int& pos);
void VnlSkipBlanksW(const std::u16string& text, int& pos);

// Decimal digits into a 16-bit value that stops growing at 6500 or above;
// the position ends behind all digits.
uint16_t VnlScanDigits(const std::string& text, int& pos);
uint16_t VnlScanDigitsStr(const std::string& text, int& pos);

std::u16string VnlScanIdentifierW(const std::u16string& text, int& pos);
std::u16string VnlScanIdentCharsW(const std::u16string& text, char16_t extra, int& pos);
std::string VnlScanNameShort(const std::string& text, int& pos);
std::u16string VnlScanNameW(const std::u16string& text, char16_t extra, int& pos);
std::u16string VnlScanPathW(const std::u16string& text, int& pos);
std::u16string VnlScanNumberText(const std::u16string& text, int& pos);

// Token kinds: 0 other/end, 1 punctuation, 2 name, 3 quoted string, 4 number text.
int VnlNextTokenW(const std::u16string& text, int& pos, std::u16string& value);

// Replaces every name token equal to oldName (case-insensitive) by newText.
std::u16string VnlReplaceIdentifier(const std::u16string& text, const std::u16string& oldName,
                                    const std::u16string& newText);

// Names that may be created: 1..40 characters, a letter first.
bool VnlIsValidIdentifier(const std::u16string& name);

// Number texts: Integer, Real, Date, Time or DateTime; 0 or a negated engine error.
int VnlParseNumberValue(const std::u16string& text, TVnlVariant& value);
// 1: integral result in intValue (integers, dates); 0: realValue (reals, day counts).
int VnlParseNumberText(const std::u16string& text, double& realValue, int64_t& intValue);

std::u16string VnlFormatLinkCondition(const std::u16string& table1, const std::u16string& column1,
                                      const std::u16string& table2, const std::u16string& column2);
int VnlSplitLinkReference(int side, const std::u16string& text, std::u16string& table,
                          std::u16string& column);
