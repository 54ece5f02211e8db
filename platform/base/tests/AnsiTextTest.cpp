#include "platform/base/AnsiText.h"

#include <gtest/gtest.h>

TEST(AnsiTextTest, EveryByteRoundTripsThroughWideAndUtf8) {
  std::string all;
  for (int c = 0; c < 256; ++c) all += static_cast<char>(c);
  EXPECT_EQ(WideToAnsi(AnsiToWide(all)), all);
  EXPECT_EQ(Utf8ToAnsi(AnsiToUtf8(all)), all);
}

TEST(AnsiTextTest, KnownCharacters) {
  EXPECT_EQ(AnsiToWide("\x80\xE4\x9F"), u"\u20AC\u00E4\u0178");
  EXPECT_EQ(AnsiToUtf8("\x80\xE4"), "\xE2\x82\xAC\xC3\xA4");
  // Characters outside Windows-1252 become '?'; a surrogate pair is one character.
  EXPECT_EQ(WideToAnsi(u"a\u0100b\U0001F600c"), "a?b?c");
}

TEST(AnsiTextTest, BrokenUtf8DoesNotReadPastTheEnd) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"ab\xC3", "ab?"},           // truncated sequence at the end
      {"\xE2\x82", "??"},          // truncated three-byte sequence
      {"\xFF" "a", "?a"},          // invalid lead byte
      {"\xC3" "a", "?a"},          // missing continuation
      {"\xF0\x9F\x98\x80", "?"},  // outside the 16-bit range
  };
  for (const auto& c : cases) EXPECT_EQ(Utf8ToAnsi(c.in), c.out) << c.in;
}
