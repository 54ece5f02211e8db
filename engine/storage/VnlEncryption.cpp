/*
 * Implements the table ciphers. The fast cipher runs three keyed passes over each piece of at most
 * 65535 bytes, rebuilding a two-register state from the key for every pass and stepping it once
 * before each byte. Deciphering runs the same passes in reverse order. A password becomes the fast
 * key through a rotating sum, and becomes the block-cipher key through an MD5 digest of its UTF-16
 * bytes, which keys an owned TVnlBlockCipher once at construction.
 */
#include "engine/storage/VnlEncryption.h"

#include <nettle/md5.h>

#include <algorithm>
#include <vector>

#include "engine/storage/VnlBlockCipher.h"

namespace {

// Constants of the three passes of the fast cipher. They are part of the
// stored format: changing one makes every table enciphered with the fast
// cipher unreadable.
struct TFastPass {
  // Added to the register pair H:L, read as one 32-bit number, before every byte.
  std::uint32_t A;
  // X is xored into H and Y into L when the mix step runs.
  std::uint16_t X;
  std::uint16_t Y;
  // True makes the pass walk the buffer from its last byte to its first.
  bool Backward;
};

// Deciphering undoes the passes last first, so VnlFastDecrypt runs them from index 2 down to 0.
constexpr TFastPass FastPasses[3] = {
    {0xCA6E55DFu, 0x1509, 0xB900, false},
    {0xBF366118u, 0x51C1, 0x60B5, true},
    {0x03A13E48u, 0x4072, 0x48F3, false},
};

// The fast cipher's state: two 16-bit registers.
struct TFastState {
  std::uint16_t H;
  std::uint16_t L;

  // The low half of the key seeds H and the high half seeds L; for example, key 0x12345678 gives H
  // 0x5678 and L 0x1234.
  explicit TFastState(std::uint32_t key)
      : H(static_cast<std::uint16_t>(key & 0xFFFF)), L(static_cast<std::uint16_t>(key >> 16)) {}

  // Steps 1 to 3 of one byte: add, shift across the pair, and the
  // parity-dependent mix.
  void Advance(const TFastPass& p) {
    std::uint32_t v = ((std::uint32_t(H) << 16) | L) + p.A;
    std::uint16_t h = static_cast<std::uint16_t>(v >> 16);
    std::uint16_t l = static_cast<std::uint16_t>(v);
    // H shifts left and takes l's lowest bit, while L shifts right and takes h's top bit, so the
    // bit pushed out of each half enters the other.
    H = static_cast<std::uint16_t>((h << 1) | (l & 1));
    L = static_cast<std::uint16_t>(((h >> 15) << 15) | (l >> 1));
    // The mix runs only when the low byte of H holds an even number of set bits.
    if (__builtin_parity(H & 0xFF) == 0) {
      H ^= p.X;
      L ^= p.Y;
      std::uint16_t lLow = L & 0xFF;
      std::uint16_t hHigh = H >> 8;
      // H's high byte and L's low byte change places, and then L rotates right by one bit.
      H = static_cast<std::uint16_t>((H & 0x00FF) | (lLow << 8));
      L = static_cast<std::uint16_t>((L & 0xFF00) | hHigh);
      L = static_cast<std::uint16_t>((L >> 1) | (L << 15));
    }
  }

  std::uint8_t EncryptByte(std::uint8_t b) {
    // The cipher byte feeds back into both registers, so each byte depends on every earlier byte
    // of the pass.
    std::uint8_t c = static_cast<std::uint8_t>(b + (L >> 8));
    H = static_cast<std::uint16_t>(H ^ c);
    L = static_cast<std::uint16_t>(L ^ ((H & 0xFF) << 8));
    return c;
  }

  // H takes the cipher byte, and L is read before its own update, so the state changes exactly as
  // in EncryptByte and both sides stay in step.
  std::uint8_t DecryptByte(std::uint8_t c) {
    H = static_cast<std::uint16_t>(H ^ c);
    std::uint8_t b = static_cast<std::uint8_t>(c - (L >> 8));
    L = static_cast<std::uint16_t>(L ^ ((H & 0xFF) << 8));
    return b;
  }
};

template <bool Encipher>
void FastPass(std::uint8_t* buf, std::size_t n, std::uint32_t key, const TFastPass& p) {
  // Each pass starts afresh from the key, not from the state left by the previous pass.
  TFastState s(key);
  auto one = [&](std::uint8_t& b) {
    s.Advance(p);
    b = Encipher ? s.EncryptByte(b) : s.DecryptByte(b);
  };
  if (p.Backward) {
    for (std::size_t i = n; i-- > 0;) one(buf[i]);
  } else {
    for (std::size_t i = 0; i < n; ++i) one(buf[i]);
  }
}

// The fast cipher's counter is 16 bits wide: one piece is at most this long.
constexpr std::size_t FastPiece = 65535;

}  // namespace

void VnlFastEncrypt(void* Buffer, std::size_t Count, std::uint32_t Key) {
  auto* buf = static_cast<std::uint8_t*>(Buffer);
  // Every piece restarts all three passes from the key, so enciphering and deciphering must split
  // at the same multiples of 65535.
  for (std::size_t pos = 0; pos < Count; pos += FastPiece) {
    std::size_t n = std::min(FastPiece, Count - pos);
    FastPass<true>(buf + pos, n, Key, FastPasses[0]);
    FastPass<true>(buf + pos, n, Key, FastPasses[1]);
    FastPass<true>(buf + pos, n, Key, FastPasses[2]);
  }
}

void VnlFastDecrypt(void* Buffer, std::size_t Count, std::uint32_t Key) {
  auto* buf = static_cast<std::uint8_t*>(Buffer);
  for (std::size_t pos = 0; pos < Count; pos += FastPiece) {
    std::size_t n = std::min(FastPiece, Count - pos);
    FastPass<false>(buf + pos, n, Key, FastPasses[2]);
    FastPass<false>(buf + pos, n, Key, FastPasses[1]);
    FastPass<false>(buf + pos, n, Key, FastPasses[0]);
  }
}

std::uint32_t VnlHashPassword(const std::u16string& Password) {
  std::uint32_t h = 0x5A1B2D97u;
  for (std::size_t i = 0; i < Password.size(); ++i) {
    std::uint32_t code = Password[i];
    // Positions count from 1: odd positions add the code shifted left 16 bits.
    h += (i % 2 == 0) ? (code << 16) : code;
    // Rotates right by 8 bits after each code unit; an empty password returns the starting
    // constant unchanged.
    h = (h >> 8) | (h << 24);
  }
  return h;
}

std::array<std::uint8_t, 16> VnlMD5OfPassword(const std::u16string& Password) {
  std::vector<std::uint8_t> bytes;
  bytes.reserve(Password.size() * 2);
  for (char16_t c : Password) {
    // Low byte first, giving the little-endian layout that the digest is defined over.
    bytes.push_back(static_cast<std::uint8_t>(c & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>(c >> 8));
  }
  md5_ctx ctx;
  md5_init(&ctx);
  md5_update(&ctx, bytes.size(), bytes.data());
  std::array<std::uint8_t, 16> digest{};
  md5_digest(&ctx, digest.size(), digest.data());
  // The byte copy of the password is zeroed before the vector releases it.
  std::fill(bytes.begin(), bytes.end(), std::uint8_t{0});
  return digest;
}

std::string VnlReverseNot(const std::string& Text) {
  std::string r(Text.rbegin(), Text.rend());
  for (char& c : r) c = static_cast<char>(~static_cast<unsigned char>(c));
  return r;
}

void TVnlNoEncryption::Encrypt(void*, std::size_t) {}
void TVnlNoEncryption::Decrypt(void*, std::size_t) {}

void TVnlFastEncryption::Encrypt(void* Buffer, std::size_t Count) { VnlFastEncrypt(Buffer, Count, FKey); }
void TVnlFastEncryption::Decrypt(void* Buffer, std::size_t Count) { VnlFastDecrypt(Buffer, Count, FKey); }

TVnlDCPEncryption::TVnlDCPEncryption(std::unique_ptr<TVnlBlockCipher> Cipher, const std::u16string& Password)
    : FCipher(std::move(Cipher)) {
  std::array<std::uint8_t, 16> key = VnlMD5OfPassword(Password);
  // The 16-byte digest is passed as a 128-bit key, whichever cipher is owned.
  FCipher->Init(key.data(), 128);
  // Writing through a volatile pointer keeps the compiler from dropping the zeroing of a local
  // that is never read again.
  volatile std::uint8_t* k = key.data();
  for (std::size_t i = 0; i < key.size(); ++i) k[i] = 0;
}

TVnlDCPEncryption::~TVnlDCPEncryption() = default;

void TVnlDCPEncryption::Encrypt(void* Buffer, std::size_t Count) {
  // Enciphers in place; the IV, chaining and tail handling belong to the block cipher.
  FCipher->EncryptCBC(static_cast<std::uint8_t*>(Buffer), Count);
}

void TVnlDCPEncryption::Decrypt(void* Buffer, std::size_t Count) {
  FCipher->DecryptCBC(static_cast<std::uint8_t*>(Buffer), Count);
}

TVnlBlowfishEncryption::TVnlBlowfishEncryption(const std::u16string& Password)
    : TVnlDCPEncryption(VnlCreateBlowfishCipher(), Password) {}

TVnlRijndaelEncryption::TVnlRijndaelEncryption(const std::u16string& Password)
    : TVnlDCPEncryption(VnlCreateRijndaelCipher(), Password) {}
