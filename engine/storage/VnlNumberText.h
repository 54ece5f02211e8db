// Numbers as text and back, locale-free (the point is the decimal separator
// unless a routine takes another one), and rounding.
#pragma once

#include <cstdint>
#include <string>

// Nearest integer, ties to even, limited to -2147483647..2147483647.
int32_t VnlRoundToInt(double x);
// Rounds half away from zero at n decimals on the decimal text of x, so that
// 2.675 becomes 2.68 although its binary value lies below the tie.
void VnlRoundTo(double& x, int n);
// Shortest text: whole numbers without decimals, others with 15 significant
// integer-plus-fraction digits and no trailing zeros.
std::string VnlFloatToShortStr(double x);
// Fixed notation with n decimals; n below 0 gives QxFloatToText.
std::string VnlFloatToStrDec(double x, int n);
// Fixed notation with 15 decimals, cut to size - 1 characters and terminated.
void VnlFloatToPChar(double x, char* buf, int size);
// Fixed notation with at most 11 decimals, optional thousands separator (0
// for none), the given decimal character, filled on the left to the width
// (at most 80) with the fill character.
std::string VnlFormatNumber(int width, int decimals, char thousands, char decimalChar, char fill,
                            double x);
// 0 and the value, or -1 when the whole text is not a number.
int VnlTryStrToInt64W(const std::u16string& s, int64_t& value);
int VnlTryStrToFloatW(const std::u16string& s, double& value);
// The digits of |n| as digit words joined by "*": -305 gives three*zero*five.
std::string VnlSpellDigits(int64_t n);
int VnlProgressStep(int total);  // total div 100, at least 1
std::string VnlRandomLowerString(int n);
