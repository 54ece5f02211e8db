/*
 * Joins string lists into comma text and splits it back, quoting the items that splitting would
 * otherwise break apart or drop, so that a join followed by a split restores the list.
 */
#include "platform/base/CommaText.h"

namespace {

// A zero byte is not blank; the split loop handles it on its own.
bool IsBlank(char c) { return c != 0 && static_cast<unsigned char>(c) <= ' '; }

bool NeedsQuotes(const std::string& item) {
  // Unquoted, a lone empty item would join to an empty text, which splits to no items at all.
  if (item.empty()) return true;
  for (char c : item)
    if (static_cast<unsigned char>(c) <= ' ' || c == '"' || c == ',') return true;
  return false;
}

}  // namespace

std::string CommaTextJoin(const std::vector<std::string>& Items) {
  std::string r;
  for (std::size_t i = 0; i < Items.size(); ++i) {
    if (i > 0) r += ',';
    const std::string& item = Items[i];
    if (!NeedsQuotes(item)) {
      r += item;
      continue;
    }
    r += '"';
    for (char c : item) {
      if (c == '"') r += '"';
      r += c;
    }
    r += '"';
  }
  return r;
}

std::vector<std::string> CommaTextSplit(std::string_view Text) {
  std::vector<std::string> items;
  std::size_t p = 0;
  const std::size_t n = Text.size();
  auto skipBlanks = [&] {
    while (p < n && IsBlank(Text[p])) ++p;
  };
  skipBlanks();
  while (p < n) {
    std::string item;
    if (Text[p] == '"') {
      ++p;
      // An unterminated quote takes the rest of the text as the item.
      while (p < n) {
        if (Text[p] == '"') {
          if (p + 1 < n && Text[p + 1] == '"') {
            item += '"';
            p += 2;
            continue;
          }
          ++p;
          break;
        }
        item += Text[p++];
      }
    } else {
      while (p < n && !IsBlank(Text[p]) && Text[p] != ',' && Text[p] != 0) item += Text[p++];
    }
    items.push_back(std::move(item));
    skipBlanks();
    if (p < n && Text[p] == ',') {
      ++p;
      // A comma that ends the text adds an empty item, so "a," splits to "a" and "".
      if (p == n) items.emplace_back();
      skipBlanks();
    } else if (p < n && Text[p] == 0) {
      ++p;  // a stray zero byte neither starts nor ends an item
    }
  }
  return items;
}
