/*
 * Tests the storage ciphers: the password MD5 key, Blowfish and Rijndael single blocks against
 * published vectors, the chained password ciphers, the fast 32-bit-key cipher, and the cipher
 * objects behind the TVnlEncryption interface. Chained tests rebuild the expected bytes from the
 * bare block cipher, which pins the chaining layout: the IV, the CBC blocks and the tail handling.
 * Fast-cipher tests fix bytes that are stored on disk, and they check round trips over the full
 * length range and the splitting of long buffers. Every buffer is processed in place, and each
 * call must stand on its own.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "engine/storage/VnlBlockCipher.h"
#include "engine/storage/VnlEncryption.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Reads hex digit pairs; a trailing odd digit is ignored, and a non-hex pair makes std::stoi
// throw.
Bytes FromHex(const std::string& hex) {
  Bytes b;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) b.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return b;
}

// Keeps the low byte of each draw; fixed seeds make the data the same on every run.
Bytes RandomBytes(std::mt19937& rng, std::size_t n) {
  Bytes b(n);
  for (auto& x : b) x = static_cast<std::uint8_t>(rng());
  return b;
}

// ---- Primitives against published vectors ---------------------------------

TEST(VnlMD5OfPassword, DigestsUtf16LittleEndianCodeUnits) {
  // RFC 1321: MD5 of zero bytes.
  auto empty = VnlMD5OfPassword(u"");
  // The digest is a fixed-size array, copied into Bytes so it compares with the hex vector.
  EXPECT_EQ(Bytes(empty.begin(), empty.end()), FromHex("d41d8cd98f00b204e9800998ecf8427e"));
  // "abc" is hashed as the six bytes 61 00 62 00 63 00.
  auto abc = VnlMD5OfPassword(u"abc");
  EXPECT_EQ(Bytes(abc.begin(), abc.end()), FromHex("ce1473cf80c6b3fda8e3dfc006adc315"));
  // Characters above 0xFF put their high byte second: E4 00 AC 20.
  auto wide = VnlMD5OfPassword(u"\u00e4\u20ac");
  EXPECT_EQ(Bytes(wide.begin(), wide.end()), FromHex("6c7de077a10cec34590b2097d03ef5bf"));
}

struct BlockVector {
  const char* Name;
  // Picks Rijndael when true and Blowfish otherwise.
  bool Rijndael;
  const char* Key;
  const char* Plain;
  const char* Cipher;
};

// Lets gtest print the vector's name instead of raw struct bytes.
void PrintTo(const BlockVector& v, std::ostream* os) { *os << v.Name; }

class BlockCipherVectors : public ::testing::TestWithParam<BlockVector> {};

TEST_P(BlockCipherVectors, EncryptsAndDecryptsOneBlock) {
  const BlockVector& v = GetParam();
  auto c = v.Rijndael ? VnlCreateRijndaelCipher() : VnlCreateBlowfishCipher();
  Bytes key = FromHex(v.Key);
  // Init takes the key length in bits, not bytes.
  c->Init(key.data(), static_cast<int>(key.size() * 8));
  Bytes block = FromHex(v.Plain);
  // Input and output point at the same buffer, so the cipher must support in-place work.
  c->EncryptBlock(block.data(), block.data());
  EXPECT_EQ(block, FromHex(v.Cipher));
  c->DecryptBlock(block.data(), block.data());
  EXPECT_EQ(block, FromHex(v.Plain));
}

INSTANTIATE_TEST_SUITE_P(
    Published, BlockCipherVectors,
    ::testing::Values(
        // Blowfish reference vectors (zero key; 128-bit key of the variable-key set).
        BlockVector{"BlowfishZeroKey", false, "0000000000000000", "0000000000000000", "4ef997456198dd78"},
        BlockVector{"Blowfish128", false, "f0e1d2c3b4a5968778695a4b3c2d1e0f", "fedcba9876543210", "93142887ee3be15c"},
        // FIPS-197 appendix C.1.
        BlockVector{"Aes128", true, "000102030405060708090a0b0c0d0e0f", "00112233445566778899aabbccddeeff",
                    "69c4e0d86a7b0430d8cdb78070b4c55a"}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(VnlBlockCipher, RefusesUseWithoutKey) {
  for (bool rijndael : {false, true}) {
    auto c = rijndael ? VnlCreateRijndaelCipher() : VnlCreateBlowfishCipher();
    std::uint8_t buf[16] = {};
    try {
      // Both the chained and the single-block entry points must refuse to run before Init.
      c->EncryptCBC(buf, sizeof buf);
      FAIL() << "no exception";
    } catch (const EVnlCipher& e) {
      EXPECT_EQ(e.Message(), "Cipher not initialized");
    }
    EXPECT_THROW(c->DecryptBlock(buf, buf), EVnlCipher);
  }
}

TEST(VnlBlockCipher, RefusesInvalidKeySizes) {
  std::uint8_t key[64] = {};
  struct Case {
    bool Rijndael;
    int Bits;
  };
  // Blowfish must refuse 0, 6 and 452 bits, and Rijndael 0, 130 and 260 bits; the 64-byte buffer
  // covers the longest request.
  for (Case k : {Case{false, 0}, Case{false, 6}, Case{false, 452}, Case{true, 0}, Case{true, 130}, Case{true, 260}}) {
    auto c = k.Rijndael ? VnlCreateRijndaelCipher() : VnlCreateBlowfishCipher();
    try {
      c->Init(key, k.Bits);
      ADD_FAILURE() << "accepted " << k.Bits << " bits";
    } catch (const EVnlCipher& e) {
      EXPECT_EQ(e.Message(), "Invalid key size");
    }
    // A refused key must leave the cipher uninitialized, so that later use still throws.
    EXPECT_FALSE(c->Initialized());
  }
  auto bf = VnlCreateBlowfishCipher();
  // 448 bits for Blowfish and 256 for Rijndael are the largest sizes accepted.
  bf->Init(key, 448);
  auto rj = VnlCreateRijndaelCipher();
  rj->Init(key, 256);
  EXPECT_TRUE(bf->Initialized() && rj->Initialized());
}

// ---- Chained block ciphers ---------------------------------------------------

TEST(VnlDCPEncryption, BlowfishThirteenBytesIsOneBlockAndAnXoredTail) {
  const std::u16string password = u"Geheim";
  Bytes plain = FromHex("000102030405060708090a0b0c");

  // Expected bytes built from the bare block cipher under the MD5 key.
  auto key = VnlMD5OfPassword(password);
  auto bf = VnlCreateBlowfishCipher();
  // The password cipher keys the block cipher with all 128 bits of the MD5 digest.
  bf->Init(key.data(), 128);
  std::uint8_t iv[8] = {};
  bf->EncryptBlock(iv, iv);  // IV = E(0)
  Bytes expected = plain;
  for (int i = 0; i < 8; ++i) expected[i] ^= iv[i];
  bf->EncryptBlock(expected.data(), expected.data());
  std::uint8_t cv[8];
  bf->EncryptBlock(expected.data(), cv);  // E(C1) for the tail
  // Only the 5 bytes past the single full block are XORed, with the leading bytes of E(C1).
  for (int i = 0; i < 5; ++i) expected[8 + i] ^= cv[i];

  TVnlBlowfishEncryption enc(password);
  Bytes buf = plain;
  enc.Encrypt(buf.data(), buf.size());
  EXPECT_EQ(buf, expected);
  enc.Decrypt(buf.data(), buf.size());
  EXPECT_EQ(buf, plain);
}

TEST(VnlDCPEncryption, ShortBufferIsXoredWithEncryptedIV) {
  auto key = VnlMD5OfPassword(u"pw");
  auto rj = VnlCreateRijndaelCipher();
  rj->Init(key.data(), 128);
  // The 7-byte buffer is shorter than one 16-byte block, so it holds no CBC block and is XORed
  // only with E(IV).
  std::uint8_t stream[16] = {};
  rj->EncryptBlock(stream, stream);  // IV
  rj->EncryptBlock(stream, stream);  // E(IV)

  TVnlRijndaelEncryption enc(u"pw");
  Bytes buf = FromHex("41424344454647");
  enc.Encrypt(buf.data(), buf.size());
  // 0x41 + i is the original byte at position i.
  for (std::size_t i = 0; i < buf.size(); ++i) EXPECT_EQ(buf[i], (0x41 + i) ^ stream[i]) << i;
}

TEST(VnlDCPEncryption, EveryCallStartsFromTheIV) {
  std::mt19937 rng(11);
  for (bool rijndael : {false, true}) {
    std::unique_ptr<TVnlEncryption> enc;
    if (rijndael)
      enc = std::make_unique<TVnlRijndaelEncryption>(u"secret");
    else
      enc = std::make_unique<TVnlBlowfishEncryption>(u"secret");
    Bytes plain = RandomBytes(rng, 37);
    Bytes a = plain, b = plain;
    enc->Encrypt(a.data(), a.size());
    Bytes other = RandomBytes(rng, 100);
    enc->Encrypt(other.data(), other.size());
    // Getting the same bytes after an unrelated call shows that no chaining state survives between
    // calls.
    enc->Encrypt(b.data(), b.size());
    EXPECT_EQ(a, b);
    EXPECT_NE(a, plain);
    // A buffer deciphers on its own, in any order.
    enc->Decrypt(b.data(), b.size());
    EXPECT_EQ(b, plain);
  }
}

TEST(VnlDCPEncryption, RoundTripsEveryLengthAroundTheBlocks) {
  std::mt19937 rng(5);
  TVnlBlowfishEncryption bf(u"Kennwort \u20ac");
  TVnlRijndaelEncryption rj(u"Kennwort \u20ac");
  for (TVnlEncryption* enc : std::initializer_list<TVnlEncryption*>{&bf, &rj}) {
    // Lengths 0 to 70 cover several whole 8- and 16-byte blocks, and every tail length, for both
    // ciphers.
    for (std::size_t n = 0; n <= 70; ++n) {
      Bytes plain = RandomBytes(rng, n);
      Bytes buf = plain;
      enc->Encrypt(buf.data(), n);
      // An empty buffer cannot differ from itself, so only the round trip is checked for it.
      if (n > 0) {
        EXPECT_NE(buf, plain) << n;
      }
      enc->Decrypt(buf.data(), n);
      EXPECT_EQ(buf, plain) << n;
    }
  }
}

TEST(VnlDCPEncryption, DifferentPasswordsGiveDifferentBytes) {
  Bytes a(24, 0x20), b(24, 0x20);
  TVnlRijndaelEncryption(u"one").Encrypt(a.data(), a.size());
  // The passwords differ only in case, so the key derivation must keep letter case.
  TVnlRijndaelEncryption(u"One").Encrypt(b.data(), b.size());
  EXPECT_NE(a, b);
}

// ---- Fast cipher -------------------------------------------------------------

TEST(VnlHashPassword, FoldsCharactersIntoTheStartValue) {
  EXPECT_EQ(VnlHashPassword(u""), 0x5A1B2D97u);
  // 0x5A1B2D97 + (0x41 << 16) = 0x5A5C2D97, rotated right by 8 bits.
  EXPECT_EQ(VnlHashPassword(u"A"), 0x975A5C2Du);
  // This value is also used as a key in the fixed fast-cipher cases below.
  EXPECT_EQ(VnlHashPassword(u"Geheim"), 0xFFFFBFCBu);
  // Order matters: the same characters in reverse give another hash.
  EXPECT_NE(VnlHashPassword(u"ab"), VnlHashPassword(u"ba"));
}

// Fixed cases: these bytes are what tables enciphered with the fast cipher
// hold on disk, so they must never change.
TEST(VnlFastEncrypt, KnownBytes) {
  struct Case {
    std::uint32_t Key;
    const char* Plain;
    const char* Cipher;
  };
  for (const Case& c : {
           Case{0x12345678u, "41", "c9"},
           Case{0u, "0000000000000000", "02d6d34932ddc374"},
           Case{0xFFFFBFCBu, "54686520717569636b2062726f776e20666f78", "92d7bb166c6da843ac14ca01a610239705726c"},
           Case{0xDEADBEEFu, "a54dca182530bb1d6d132cded6237b2ed91e3f721fcb1971174494d6493c9d5c3460be31201e69fe",
                "71da44d65be83cddaac26fde8892cb632b4fcd64e73ef006689de540250ced5ad17335cc7cfff0e6"},
       }) {
    Bytes buf = FromHex(c.Plain);
    VnlFastEncrypt(buf.data(), buf.size(), c.Key);
    EXPECT_EQ(buf, FromHex(c.Cipher)) << c.Plain;
    VnlFastDecrypt(buf.data(), buf.size(), c.Key);
    EXPECT_EQ(buf, FromHex(c.Plain));
  }
}

TEST(VnlFastEncrypt, RoundTripsAcrossTheWholeCountRange) {
  std::mt19937 rng(3);
  std::vector<std::size_t> lengths;
  for (std::size_t n = 1; n <= 300; ++n) lengths.push_back(n);
  // Lengths around 256, 4096, 32768 and the 65535 limit probe the edges of the count range.
  for (std::size_t n : {255u, 256u, 257u, 4095u, 4096u, 8192u, 32767u, 32768u, 65534u, 65535u}) lengths.push_back(n);
  // Adds random lengths from 1 to 65535, each under a fresh random key.
  for (int i = 0; i < 20; ++i) lengths.push_back(1 + rng() % 65535);
  for (std::size_t n : lengths) {
    std::uint32_t key = rng();
    Bytes plain = RandomBytes(rng, n);
    Bytes buf = plain;
    VnlFastEncrypt(buf.data(), n, key);
    VnlFastDecrypt(buf.data(), n, key);
    ASSERT_EQ(buf, plain) << "length " << n;
  }
}

TEST(VnlFastEncrypt, OneByteGoesThroughAllPasses) {
  // With all three passes the same byte under different keys spreads over
  // many values; and the byte is never left as it was for every key.
  std::vector<bool> seen(256);
  int changed = 0;
  for (std::uint32_t key = 0; key < 4096; ++key) {
    std::uint8_t b = 0x5A;
    // Multiplying spreads the 4096 small keys over the 32-bit range.
    VnlFastEncrypt(&b, 1, key * 0x9E3779B9u);
    seen[b] = true;
    changed += b != 0x5A;
    VnlFastDecrypt(&b, 1, key * 0x9E3779B9u);
    ASSERT_EQ(b, 0x5A);
  }
  // Nearly all keys must change the byte, and more than 200 of the 256 values must appear.
  EXPECT_GT(changed, 4000);
  EXPECT_GT(std::count(seen.begin(), seen.end(), true), 200);
}

TEST(VnlFastEncrypt, CountZeroChangesNothing) {
  std::uint8_t b = 7;
  // A zero count must not touch the byte.
  VnlFastEncrypt(&b, 0, 1234);
  VnlFastDecrypt(&b, 0, 1234);
  EXPECT_EQ(b, 7);
}

TEST(VnlFastEncrypt, LongBuffersAreEncipheredPieceByPiece) {
  std::mt19937 rng(9);
  const std::uint32_t key = 0xA5A5F00Du;
  for (std::size_t n : {65536u, 140000u}) {
    Bytes plain = RandomBytes(rng, n);
    Bytes buf = plain;
    VnlFastEncrypt(buf.data(), n, key);
    // Every piece is enciphered like a buffer of its own; nothing is left plain.
    for (std::size_t pos = 0; pos < n; pos += 65535) {
      std::size_t len = std::min<std::size_t>(65535, n - pos);
      Bytes piece(plain.begin() + pos, plain.begin() + pos + len);
      VnlFastEncrypt(piece.data(), len, key);
      ASSERT_TRUE(std::equal(piece.begin(), piece.end(), buf.begin() + pos)) << pos;
    }
    // Checks that everything after the first piece is really enciphered.
    EXPECT_FALSE(std::equal(buf.begin() + 65535, buf.end(), plain.begin() + 65535)) << "tail left plain";
    VnlFastDecrypt(buf.data(), n, key);
    EXPECT_EQ(buf, plain);
  }
}

// ---- Cipher objects ------------------------------------------------------------

TEST(VnlEncryption, ObjectsRoundTripThroughTheBaseInterface) {
  std::mt19937 rng(1);
  std::vector<std::unique_ptr<TVnlEncryption>> ciphers;
  ciphers.push_back(std::make_unique<TVnlNoEncryption>());
  ciphers.push_back(std::make_unique<TVnlFastEncryption>(VnlHashPassword(u"x")));
  ciphers.push_back(std::make_unique<TVnlBlowfishEncryption>(u"x"));
  ciphers.push_back(std::make_unique<TVnlRijndaelEncryption>(u"x"));
  for (std::size_t i = 0; i < ciphers.size(); ++i) {
    Bytes plain = RandomBytes(rng, 1000);
    Bytes buf = plain;
    ciphers[i]->Encrypt(buf.data(), buf.size());
    // Only the no-encryption object at index 0 may leave the bytes as they were.
    EXPECT_EQ(buf == plain, i == 0) << i;
    ciphers[i]->Decrypt(buf.data(), buf.size());
    EXPECT_EQ(buf, plain) << i;
  }
  // The fast object is exactly the fast routine under its key.
  Bytes a = RandomBytes(rng, 50), b = a;
  TVnlFastEncryption(77).Encrypt(a.data(), a.size());
  VnlFastEncrypt(b.data(), b.size(), 77);
  EXPECT_EQ(a, b);
}

TEST(VnlReverseNot, ReversesAndInverts) {
  // "AB" is reversed to "BA" and each byte is inverted: 0x42 becomes 0xBD and 0x41 becomes 0xBE.
  EXPECT_EQ(VnlReverseNot("AB"), std::string("\xBD\xBE"));
  EXPECT_EQ(VnlReverseNot(""), "");
  // The explicit length keeps the embedded zero byte; applying the routine twice must give back
  // the original.
  const std::string s("_en:vn_\x00\xFF", 9);
  EXPECT_EQ(VnlReverseNot(VnlReverseNot(s)), s);
}

}  // namespace
