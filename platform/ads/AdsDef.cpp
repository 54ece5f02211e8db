/*
 * Converts AMS NetIds between six bytes and dotted decimal text, with each of the six parts from 0
 * to 255.
 */
#include "platform/ads/AdsDef.h"

#include <charconv>

std::optional<TAmsNetId> AmsNetIdFromString(const std::string& text) {
  TAmsNetId id;
  const char* p = text.data();
  const char* end = p + text.size();
  for (size_t i = 0; i < 6; ++i) {
    if (i > 0) {
      if (p == end || *p != '.') return std::nullopt;
      ++p;
    }
    unsigned value = 0;
    auto [next, ec] = std::from_chars(p, end, value);
    // from_chars accepts no sign and no leading space, and a part such as "256" parses but is
    // refused here rather than wrapped to a byte.
    if (ec != std::errc() || next == p || value > 255) return std::nullopt;
    id.b[i] = static_cast<uint8_t>(value);
    p = next;
  }
  // Anything after the sixth part, such as a seventh ".1", makes the whole text invalid.
  if (p != end) return std::nullopt;
  return id;
}

std::string AmsNetIdToString(const TAmsNetId& netId) {
  std::string s;
  for (size_t i = 0; i < 6; ++i) {
    if (i > 0) s += '.';
    s += std::to_string(netId.b[i]);
  }
  return s;
}
