// A length-prefixed short string of at most N characters, as it appears in
// binary layouts: one length byte, then the characters, N + 1 bytes in all.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/base/Exception.h"

template <std::size_t N>
class TShortString {
  static_assert(N <= 255, "a short string holds at most 255 characters");

public:
  static constexpr std::size_t Capacity = N;
  static constexpr std::size_t ByteSize = N + 1;

  TShortString() = default;
  // Longer texts are cut to N characters, as an assignment to a short string does.
  TShortString(std::string_view s) { Assign(s); }  // NOLINT: implicit like the type it models

  TShortString& operator=(std::string_view s) {
    Assign(s);
    return *this;
  }
  TShortString& operator=(const std::string& s) { return *this = std::string_view(s); }
  TShortString& operator=(const char* s) { return *this = std::string_view(s); }

  void Assign(std::string_view s) {
    len_ = static_cast<uint8_t>(s.size() < N ? s.size() : N);
    std::memcpy(chars_, s.data(), len_);
  }
  std::string Str() const { return std::string(chars_, len_); }
  std::string_view View() const { return std::string_view(chars_, len_); }
  std::size_t Length() const { return len_; }
  bool Empty() const { return len_ == 0; }

  // Writes the N + 1 bytes; unused character bytes are 0.
  void Encode(uint8_t* out) const {
    out[0] = len_;
    std::memcpy(out + 1, chars_, len_);
    std::memset(out + 1 + len_, 0, N - len_);
  }
  // Reads N + 1 bytes; a length byte above N is refused (false, nothing changed).
  bool Decode(const uint8_t* in) {
    if (in[0] > N) return false;
    len_ = in[0];
    std::memcpy(chars_, in + 1, len_);
    return true;
  }

  friend bool operator==(const TShortString& a, const TShortString& b) { return a.View() == b.View(); }

private:
  uint8_t len_ = 0;
  char chars_[N] = {};
};
