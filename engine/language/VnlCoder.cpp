/*
 * Implements the scanner half of the coder. StartScan loads a text and a 1-based position. Each
 * NextToken call skips blanks, records TokenStart and sets Token and TokenText, returning 0 or a
 * negative code with ErrorText set. Quoted strings go through ScanString, which collapses doubled
 * quotes. SkipBrackets and SkipBracketsW share one template that walks nested (), [] and {} while
 * stepping over quoted text.
 */
#include "engine/language/VnlCoder.h"

#include <type_traits>

#include "engine/language/VnlScanRoutines.h"
#include "engine/storage/QxText.h"
#include "engine/storage/VnlCollation.h"

namespace {

// Room of the bracket stack above its bottom entry.
constexpr int kBracketDepth = 100;

struct TWordToken {
  const char16_t* Word;
  uint8_t Token;
};

// Operator words, in the order they are tried.
const TWordToken kOperatorWords[] = {
    {u"wie", vtkLike},     {u"like", vtkLike},    {u"von", vtkFrom},        {u"from", vtkFrom},
    {u"bis", vtkUpto},     {u"upto", vtkUpto},    {u"in", vtkIn},           {u"hat", vtkHas},
    {u"enth\u00E4lt", vtkHas}, {u"has", vtkHas},  {u"\u00E4hnlich", vtkSimilar}, {u"similar", vtkSimilar},
    {u"and", vtkAnd},      {u"und", vtkAnd},      {u"or", vtkOr},           {u"oder", vtkOr},
    {u"not", vtkNot},      {u"nicht", vtkNot},    {u"mod", vtkMod},         {u"div", vtkDiv},
};

// Equality is decided by VnlCollateW in mode 0 rather than by ==, so it follows that collation's
// rules.
bool SameWord(const std::u16string& a, const char16_t* b) {
  const std::u16string w(b);
  return VnlCollateW(a.data(), static_cast<int>(a.size()), w.data(), static_cast<int>(w.size()), 0) == 0;
}

template <class S>
int SkipBracketsT(const S& text, int32_t& pos, std::u16string& errorText) {
  char16_t stack[kBracketDepth + 1];
  int top = 0;
  // stack[0] is a blank bottom entry, so an unmatched closer at depth 0 reports a blank as the
  // expected character.
  stack[0] = u' ';
  const int32_t len = static_cast<int32_t>(text.size());
  while (pos >= 1 && pos <= len) {
    // Each element goes through the unsigned form of its own type, so an 8-bit char above 127
    // keeps its code instead of being sign-extended.
    const char16_t c = static_cast<char16_t>(static_cast<std::make_unsigned_t<typename S::value_type>>(text[pos - 1]));
    char16_t closing = 0;
    if (c == u'(') closing = u')';
    else if (c == u'[') closing = u']';
    else if (c == u'{') closing = u'}';
    if (closing) {
      // Nesting is capped at kBracketDepth openers. The 101st nested opener fails with 41, and
      // ErrorText is the innermost expected closer.
      if (top == kBracketDepth) {  // nested deeper than the stack can hold
        errorText = std::u16string(1, stack[top]);
        return 41;
      }
      stack[++top] = closing;
    } else if (c == u')' || c == u']' || c == u'}') {
      // A closer must match the top entry. In "(]" the stack holds ')', so 41 is returned with
      // ")".
      if (top == 0 || c != stack[top]) {
        errorText = std::u16string(1, stack[top]);
        return 41;
      }
      --top;
    } else if (c == u'\'' || c == u'"') {
      int32_t p = pos + 1;
      while (p <= len && static_cast<char16_t>(text[p - 1]) != c) ++p;
      if (p > len) {
        errorText = std::u16string(1, c);
        return 41;
      }
      pos = p;
    } else if (c == u'^') {
      ++pos;
    }
    ++pos;
    // The depth is checked after every character. For "(a)" from pos 1, the walk returns 0 with
    // pos 4, just past ')'. Starting on a non-bracket character returns 0 one character later.
    if (top == 0) return 0;
  }
  // Running off the end, or starting outside 1..len, reports the innermost expected closer, or a
  // blank when nothing was open.
  errorText = std::u16string(1, stack[top]);
  return 41;
}

}  // namespace

// Code and UsedTables are reset so that one scan's output does not mix with the last. The first
// token is read at once.
int TVnlCoder::StartScan(int16_t defaultRelation, int32_t pos, const std::u16string& text) {
  Text = text;
  Pos = pos;
  DefaultRelation = defaultRelation;
  Code.clear();
  VnlSetClear(UsedTables);
  return NextToken();
}

int TVnlCoder::NextToken() {
  const int32_t len = static_cast<int32_t>(Text.size());
  // Text is indexed 1-based: Text[Pos - 1] is the character at Pos.
  while (Pos <= len) {
    const char16_t c = Text[Pos - 1];
    if (c != u'\t' && c != u'\n' && c != u'\r' && c != u' ') break;
    ++Pos;
  }
  TokenStart = Pos;
  TokenText.clear();
  if (Pos > len) {
    Token = vtkEnd;
    return 0;
  }
  const char16_t raw = Text[Pos - 1];
  // The upcased character only picks the case below; TokenText keeps the raw character.
  const char16_t c = QxWideUpCase(raw);
  const char16_t next = Pos < len ? Text[Pos] : 0;
  auto single = [&](uint8_t token) {
    Token = token;
    TokenText = raw;
    ++Pos;
    return 0;
  };
  auto twoChars = [&](uint8_t token) {
    Token = token;
    TokenText = Text.substr(static_cast<size_t>(Pos - 1), 2);
    Pos += 2;
    return 0;
  };
  switch (c) {
    case u'!': case u')': case u'*': case u'+': case u',': case u'-': case u'/': case u';':
    case u'\\': case u']': case u'_': case u'}': case u'~': case u'(': case u'[':
      // These characters serve as their own token codes.
      return single(static_cast<uint8_t>(c));
    case u'.':
      // Two dots end the scan: the rest of the text is dropped and vtkEnd is returned.
      if (next == u'.') {  // comment to the end of the text
        Pos = len + 1;
        Token = vtkEnd;
        return 0;
      }
      return single('.');
    case u'"': case u'\'': {
      const int r = ScanString(Text, Pos, TokenText);
      if (r != 0) return r;
      Token = vtkString;
      return 0;
    }
    case u'#': return single(vtkNotEqual);
    case u'&': return single(vtkAnd);
    case u'=': return single(vtkEqual);
    case u'?': return single(vtkLike);
    case u'@': return single(vtkAt);
    case u'|': return single(vtkHas);
    case u'$':
      ++Pos;
      TokenText = VnlScanIdentifierW(Text, Pos);
      Token = vtkName;
      return 0;
    case u':':
      return next == u'=' ? twoChars(vtkAssign) : single(':');
    case u'<':
      if (next == u'=') return twoChars(vtkUpto);
      if (next == u'>') return twoChars(vtkNotEqual);
      return single(vtkLess);
    case u'>':
      if (next == u'=') return twoChars(vtkGreaterEqual);
      if (next == u'<') return twoChars(vtkNotEqual);
      return single(vtkGreater);
    case u'^':
      // '^' needs a following character, so at the last position it fails with -45.
      if (Pos >= len) {
        ErrorText = u"^";
        return -45;
      }
      // The next character masked to its low 5 bits becomes a one-character string. Both "^A"
      // (0x41) and "^a" (0x61) give code 1.
      TokenText = std::u16string(1, static_cast<char16_t>(next & 31));
      Pos += 2;
      Token = vtkString;
      return 0;
    case u'{': {
      // Braces yield the text between them as a name, with no nesting. Because close is 0-based,
      // for "{ab}" at Pos 1 close is 3, TokenText is "ab" and Pos becomes 5.
      const size_t close = Text.find(u'}', static_cast<size_t>(Pos));
      if (close == std::u16string::npos) {
        ErrorText = u"<end of file>";
        return -45;
      }
      TokenText = Text.substr(static_cast<size_t>(Pos), close - static_cast<size_t>(Pos));
      Pos = static_cast<int32_t>(close) + 2;
      Token = vtkName;
      return 0;
    }
    default:
      break;
  }
  if (c >= u'0' && c <= u'9') {
    TokenText = VnlScanNumberText(Text, Pos);
    Token = vtkNumber;
    return 0;
  }
  // An identifier starts with A to Z or one of the three listed upcased code points. The whole
  // word is then checked against kOperatorWords.
  if ((c >= u'A' && c <= u'Z') || c == 0xC4 || c == 0xD6 || c == 0xDC) {
    TokenText = VnlScanIdentifierW(Text, Pos);
    Token = vtkIdentifier;
    // The first matching operator word wins; a word that matches none stays vtkIdentifier.
    for (const TWordToken& w : kOperatorWords)
      if (SameWord(TokenText, w.Word)) {
        Token = w.Token;
        break;
      }
    return 0;
  }
  ErrorText = std::u16string(1, raw);
  return -45;
}

int TVnlCoder::ScanString(const std::u16string& text, int32_t& pos, std::u16string& value) {
  const int32_t len = static_cast<int32_t>(text.size());
  const int32_t open = pos;
  // pos must point at the opening quote, which may be ' or ".
  const char16_t quote = text[pos - 1];
  value.clear();
  int32_t p = pos + 1;
  while (p <= len) {
    const char16_t c = text[p - 1];
    if (c == quote) {
      // For 'it''s' the value becomes it's, and scanning goes on after the doubled pair.
      if (p < len && text[p] == quote) {  // doubled quote stands for one
        value.push_back(quote);
        p += 2;
        continue;
      }
      // pos ends one past the closing quote.
      pos = p + 1;
      return 0;
    }
    value.push_back(c);
    ++p;
  }
  // For an unterminated string, ErrorText is the rest of the text from the opening quote.
  ErrorText = text.substr(static_cast<size_t>(open - 1));
  return -41;
}

// Both entry points share SkipBracketsT and its error reporting; only the element type of the text
// differs.
int TVnlCoder::SkipBrackets(const std::string& text, int32_t& pos) { return SkipBracketsT(text, pos, ErrorText); }

int TVnlCoder::SkipBracketsW(const std::u16string& text, int32_t& pos) {
  return SkipBracketsT(text, pos, ErrorText);
}
