/*
 * Writes and reads the 16-byte little-endian channel layout: codes in bytes 1 to 4, P1 at 6, P2 at
 * 8 and F1 at 12, with bytes 0, 5, 10 and 11 reserved.
 */
#include "core/ChannelImage.h"

#include <cstring>

#include "platform/base/ByteOrder.h"

void TChannelImage::Encode(uint8_t* Out) const {
  std::memset(Out, 0, ByteSize);
  Out[1] = Command;
  Out[2] = Channel;
  Out[3] = Section;
  Out[4] = Extra;
  PutLeI16(Out + 6, P1);
  PutLeI16(Out + 8, P2);
  PutLeF32(Out + 12, F1);
}

void TChannelImage::Decode(const uint8_t* In) {
  Command = In[1];
  Channel = In[2];
  Section = In[3];
  Extra = In[4];
  P1 = GetLeI16(In + 6);
  P2 = GetLeI16(In + 8);
  F1 = GetLeF32(In + 12);
}

void EncodeTransmitImage(const TTransmitImage& Image, uint8_t* Out) {
  Image[0].Encode(Out);
  // Channel B follows channel A at byte 16.
  Image[1].Encode(Out + TChannelImage::ByteSize);
}

void DecodeTransmitImage(const uint8_t* In, TTransmitImage& Image) {
  Image[0].Decode(In);
  Image[1].Decode(In + TChannelImage::ByteSize);
}
