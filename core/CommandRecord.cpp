/*
 * Converts the record to and from its fixed 76-byte little-endian layout: eight 4-byte fields at
 * offsets 0 to 31, the text from offset 32, and zeroed padding at bytes 73 to 75.
 */
#include "core/CommandRecord.h"

#include "platform/base/ByteOrder.h"

void TCommandRecord::Encode(uint8_t* Out) const {
  PutLeI32(Out + 0, Cmd);
  PutLeI32(Out + 4, Channel);
  PutLeI32(Out + 8, Section);
  PutLeI32(Out + 12, Extra);
  PutLeI32(Out + 16, P1);
  PutLeI32(Out + 20, P2);
  PutLeF32(Out + 24, F1);
  PutLeF32(Out + 28, F2);
  Text.Encode(Out + 32);
  Out[73] = Out[74] = Out[75] = 0;
}

bool TCommandRecord::Decode(const uint8_t* In) {
  TShortString<40> text;
  // The text is decoded into a temporary first, so a bad length byte returns false before any
  // field has changed.
  if (!text.Decode(In + 32)) return false;
  Cmd = GetLeI32(In + 0);
  Channel = GetLeI32(In + 4);
  Section = GetLeI32(In + 8);
  Extra = GetLeI32(In + 12);
  P1 = GetLeI32(In + 16);
  P2 = GetLeI32(In + 20);
  F1 = GetLeF32(In + 24);
  F2 = GetLeF32(In + 28);
  Text = text;
  return true;
}
