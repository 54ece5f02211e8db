/*
 * Checks how CommaTextSplit treats blanks, quotes, doubled quotes, and empty and unterminated
 * items. Also checks that CommaTextJoin quotes items that would split apart and round-trips
 * through the split.
 */
#include <gtest/gtest.h>

#include "platform/base/CommaText.h"

using Items = std::vector<std::string>;

TEST(CommaText, SplitsLikeAStringList) {
  struct Case {
    const char* Text;
    Items Expected;
  };
  for (const Case& c : {
           Case{"", {}},
           Case{"a,b,c", {"a", "b", "c"}},
           Case{" a , b ", {"a", "b"}},
           Case{"a b", {"a", "b"}},  // blanks split outside quotes
           Case{"\"a b\",c", {"a b", "c"}},
           Case{"\"say \"\"hi\"\"\",x", {"say \"hi\"", "x"}},
           Case{"a,,b", {"a", "", "b"}},
           Case{"a,", {"a", ""}},
           Case{"\"\"", {""}},
           Case{"\"unterminated", {"unterminated"}},
       }) {
    EXPECT_EQ(CommaTextSplit(c.Text), c.Expected) << c.Text;
  }
}

TEST(CommaText, JoinQuotesWhatSplitWouldBreakAndRoundTrips) {
  EXPECT_EQ(CommaTextJoin({"$x", "$y"}), "$x,$y");
  EXPECT_EQ(CommaTextJoin({"a b", "c,d", "e\"f", ""}), "\"a b\",\"c,d\",\"e\"\"f\",\"\"");
  // The empty list joins to an empty text and splits back to no items. "\tx" must be quoted
  // because the tab would split it.
  for (const Items& items : {Items{}, Items{""}, Items{"a b", "c,d", "e\"f", "", "\tx"}, Items{"one"}}) {
    EXPECT_EQ(CommaTextSplit(CommaTextJoin(items)), items);
  }
}
