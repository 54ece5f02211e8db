/*
 * Checks the AMS frame helpers against hand-written bytes. A frame built from a header and data
 * must equal a fixed byte layout and parse back to the same fields, and the bounded reader must
 * fail instead of overrunning. A notification stream with two time stamps must flatten into three
 * samples, and NetId text must round-trip and reject malformed forms.
 */
#include "platform/ads/AmsFrame.h"

#include <gtest/gtest.h>

TEST(AmsFrame, FrameHasTheProtocolLayout) {
  TAmsHeader h;
  h.target = {{{10, 1, 2, 3, 1, 1}}, 301};
  h.source = {{{192, 168, 0, 9, 1, 1}}, 0x8001};
  h.commandId = ADSSRVID_READWRITE;
  h.stateFlags = AMS_STATE_ADSCMD;
  h.errorCode = 0x11223344;
  h.invokeId = 0xA1B2C3D4;
  const uint8_t data[] = {0xEE, 0xFF};
  // The AMS/TCP length 34 is the 32-byte AMS header plus the 2 data bytes. Every multi-byte field
  // is little endian, so port 301 (0x012D) is written 2D 01 and invoke id 0xA1B2C3D4 is written D4
  // C3 B2 A1.
  std::vector<uint8_t> expected = {
      0x00, 0x00, 0x22, 0x00, 0x00, 0x00,               // AMS/TCP: reserved, length 34
      10, 1, 2, 3, 1, 1, 0x2D, 0x01,                    // target NetId, port 301
      192, 168, 0, 9, 1, 1, 0x01, 0x80,                 // source NetId, port 0x8001
      0x09, 0x00, 0x04, 0x00,                           // command 9, state flags
      0x02, 0x00, 0x00, 0x00,                           // data length
      0x44, 0x33, 0x22, 0x11,                           // error code
      0xD4, 0xC3, 0xB2, 0xA1,                           // invoke id
      0xEE, 0xFF};
  EXPECT_EQ(BuildAmsFrame(h, data), expected);

  uint32_t length = 0;
  ASSERT_TRUE(ParseAmsTcpHeader(std::span(expected).first(6), length));
  EXPECT_EQ(length, 34u);
  TAmsHeader back;
  ASSERT_TRUE(ParseAmsHeader(std::span(expected).subspan(6), back));
  EXPECT_EQ(back.target, h.target);
  EXPECT_EQ(back.source, h.source);
  EXPECT_EQ(back.commandId, h.commandId);
  EXPECT_EQ(back.errorCode, h.errorCode);
  EXPECT_EQ(back.invokeId, h.invokeId);
}

TEST(AmsFrame, ReaderNeverReadsPastTheEnd) {
  const uint8_t bytes[] = {1, 2, 3, 4, 5};
  TAmsReader r(bytes);
  // Of five bytes, U32 takes the first four as 0x04030201 and leaves one byte, too few for U16,
  // which then yields 0 and sets the failure.
  EXPECT_EQ(r.U32(), 0x04030201u);
  EXPECT_EQ(r.U16(), 0u);
  EXPECT_TRUE(r.Failed());
  EXPECT_TRUE(r.Bytes(1).empty());   // stays failed
  TAmsReader big(bytes);
  // A count far beyond the buffer yields nothing and fails the reader.
  EXPECT_TRUE(big.Bytes(0xFFFFFFFFu).empty());
  EXPECT_TRUE(big.Failed());
}

TEST(AmsFrame, NotificationStreamWithTwoStampsAndSamples) {
  TAmsWriter w;
  w.U32(0);   // length, patched below
  w.U32(2);
  w.U64(1000);
  w.U32(2);
  w.U32(7), w.U32(2), w.Bytes(std::vector<uint8_t>{1, 2});
  w.U32(8), w.U32(0);
  w.U64(2000);
  w.U32(1);
  w.U32(7), w.U32(1), w.Bytes(std::vector<uint8_t>{3});
  auto& d = w.Data();
  // The length covers what follows its own field: 59 bytes written minus 4 gives 55. That fits the
  // low byte, so only d[0] is patched and the other three bytes stay zero.
  uint32_t length = static_cast<uint32_t>(d.size() - 4);
  d[0] = static_cast<uint8_t>(length);
  std::vector<TAdsStreamSample> samples;
  ASSERT_TRUE(ParseNotificationStream(d, samples));
  ASSERT_EQ(samples.size(), 3u);
  // Samples come out flat in stream order, each carrying the time stamp of the group it was
  // written in.
  EXPECT_EQ(samples[0].timeStamp, 1000);
  EXPECT_EQ(samples[0].handle, 7u);
  EXPECT_EQ(std::vector<uint8_t>(samples[0].data.begin(), samples[0].data.end()), (std::vector<uint8_t>{1, 2}));
  EXPECT_EQ(samples[1].handle, 8u);
  EXPECT_TRUE(samples[1].data.empty());
  EXPECT_EQ(samples[2].timeStamp, 2000);
  EXPECT_EQ(samples[2].data[0], 3);
}

TEST(AmsFrame, NetIdText) {
  auto id = AmsNetIdFromString("5.1.204.16.1.1");
  ASSERT_TRUE(id);
  EXPECT_EQ(*id, (TAmsNetId{{5, 1, 204, 16, 1, 1}}));
  EXPECT_EQ(AmsNetIdToString(*id), "5.1.204.16.1.1");
  // Each bad text breaks one rule: empty, five or seven parts, a part above 255, a non-digit, an
  // empty part, a leading blank, a trailing dot.
  for (const char* bad : {"", "1.2.3.4.5", "1.2.3.4.5.6.7", "1.2.3.4.5.256", "1.2.3.4.5.x", "1..2.3.4.5",
                          " 1.2.3.4.5.6", "1.2.3.4.5.6."})
    EXPECT_FALSE(AmsNetIdFromString(bad)) << bad;
}
