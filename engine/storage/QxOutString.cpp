/*
 * Holds one form of text at a time, marked by FKind. Each allocation empties the other form, and
 * each getter trims its own form at the first zero or converts from the other form.
 */
#include "engine/storage/QxOutString.h"

#include "platform/base/AnsiText.h"

char* TqxOutString::AllocString(int N) {
  FWideString.clear();
  FString.assign(static_cast<size_t>(N < 0 ? 0 : N), '\0');
  FKind = TKind::Ansi;
  return FString.data();
}

char16_t* TqxOutString::AllocWideString(int N) {
  FString.clear();
  FWideString.assign(static_cast<size_t>(N < 0 ? 0 : N), u'\0');
  FKind = TKind::Wide;
  return FWideString.data();
}

std::string TqxOutString::GetString() {
  if (FKind == TKind::Ansi) {
    const size_t zero = FString.find('\0');
    // The cut is made in place, so later calls and conversions see the trimmed text.
    if (zero != std::string::npos) FString.resize(zero);
    return FString;
  }
  if (FKind == TKind::Wide) return WideToAnsi(GetWideString());
  return {};
}

std::u16string TqxOutString::GetWideString() {
  if (FKind == TKind::Wide) {
    const size_t zero = FWideString.find(u'\0');
    if (zero != std::u16string::npos) FWideString.resize(zero);
    return FWideString;
  }
  if (FKind == TKind::Ansi) return AnsiToWide(GetString());
  return {};
}
