/*
 * Implements Blowfish and Rijndael behind the TVnlBlockCipher base, with Nettle supplying key
 * schedules and single-block transforms. Init sets the key through the subclass's SetKey, stores
 * an IV (either given or made by encrypting a zero block), and then marks the cipher ready. Each
 * public transform checks that mark first. The CBC routines chain whole blocks from the stored IV
 * and XOR a trailing partial block with the encryption of the last chaining value, so the data
 * keeps its length. Destructors overwrite the key context and the IV.
 */
#include "engine/storage/VnlBlockCipher.h"

#include <nettle/aes.h>
#include <nettle/blowfish.h>

#include <cstring>

#include "engine/storage/VnlEncryption.h"

namespace {

// Overwrites memory in a way the compiler may not drop as a dead store.
void BurnBytes(void* p, std::size_t n, std::uint8_t value) {
  volatile std::uint8_t* b = static_cast<volatile std::uint8_t*>(p);
  for (std::size_t i = 0; i < n; ++i) b[i] = value;
}

void XorBytes(std::uint8_t* dst, const std::uint8_t* src, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) dst[i] ^= src[i];
}

class TBlowfishCipher final : public TVnlBlockCipher {
public:
  ~TBlowfishCipher() override {
    BurnBytes(&FCtx, sizeof FCtx, 0xFF);
    BurnIV();
  }
  std::size_t BlockSize() const override { return BLOWFISH_BLOCK_SIZE; }
  // Given in bits, and checked by Init against the requested key size.
  int MaxKeySize() const override { return 448; }

protected:
  void SetKey(const std::uint8_t* Key, std::size_t Bytes) override {
    // Nettle reports keys whose S-boxes hold a repeated entry ("weak" keys)
    // with a 0 result but still builds the full schedule; the stored tables
    // use whatever key the password digest gives, so the result is ignored.
    (void)blowfish_set_key(&FCtx, Bytes, Key);
  }
  void RawEncrypt(const std::uint8_t* In, std::uint8_t* Out) const override {
    // One block length makes Nettle transform exactly one block; the CBC code passes the same
    // buffer as In and Out.
    blowfish_encrypt(&FCtx, BLOWFISH_BLOCK_SIZE, Out, In);
  }
  void RawDecrypt(const std::uint8_t* In, std::uint8_t* Out) const override {
    blowfish_decrypt(&FCtx, BLOWFISH_BLOCK_SIZE, Out, In);
  }

private:
  blowfish_ctx FCtx{};
};

// Rijndael with 128-bit blocks. A key shorter than 128, 192 or 256 bits is
// padded with zero bytes to the next of these sizes.
class TRijndaelCipher final : public TVnlBlockCipher {
public:
  ~TRijndaelCipher() override {
    BurnBytes(&FCtx, sizeof FCtx, 0);
    BurnIV();
  }
  std::size_t BlockSize() const override { return AES_BLOCK_SIZE; }
  int MaxKeySize() const override { return 256; }

protected:
  void SetKey(const std::uint8_t* Key, std::size_t Bytes) override {
    // The zero-filled buffer supplies the padding: a 20-byte key is copied in and its last 4 bytes
    // stay zero, giving a 192-bit key.
    std::uint8_t k[32] = {};
    std::memcpy(k, Key, Bytes);
    // Bytes never exceeds 32, because Init refuses more than 256 bits.
    FKeyBytes = Bytes <= 16 ? 16 : Bytes <= 24 ? 24 : 32;
    switch (FKeyBytes) {
      case 16:
        aes128_set_encrypt_key(&FCtx.e128, k);
        // The decryption schedule is inverted now because RawDecrypt uses it; only the pair
        // matching FKeyBytes is filled.
        aes128_invert_key(&FCtx.d128, &FCtx.e128);
        break;
      case 24:
        aes192_set_encrypt_key(&FCtx.e192, k);
        aes192_invert_key(&FCtx.d192, &FCtx.e192);
        break;
      default:
        aes256_set_encrypt_key(&FCtx.e256, k);
        aes256_invert_key(&FCtx.d256, &FCtx.e256);
        break;
    }
    // The padded key copy is wiped once both schedules are built.
    BurnBytes(k, sizeof k, 0);
  }
  void RawEncrypt(const std::uint8_t* In, std::uint8_t* Out) const override {
    switch (FKeyBytes) {
      // FKeyBytes selects the same schedule size that SetKey filled.
      case 16: aes128_encrypt(&FCtx.e128, AES_BLOCK_SIZE, Out, In); break;
      case 24: aes192_encrypt(&FCtx.e192, AES_BLOCK_SIZE, Out, In); break;
      default: aes256_encrypt(&FCtx.e256, AES_BLOCK_SIZE, Out, In); break;
    }
  }
  void RawDecrypt(const std::uint8_t* In, std::uint8_t* Out) const override {
    switch (FKeyBytes) {
      case 16: aes128_decrypt(&FCtx.d128, AES_BLOCK_SIZE, Out, In); break;
      case 24: aes192_decrypt(&FCtx.d192, AES_BLOCK_SIZE, Out, In); break;
      default: aes256_decrypt(&FCtx.d256, AES_BLOCK_SIZE, Out, In); break;
    }
  }

private:
  struct {
    aes128_ctx e128, d128;
    aes192_ctx e192, d192;
    aes256_ctx e256, d256;
  } FCtx{};
  std::size_t FKeyBytes = 16;
};

}  // namespace

void TVnlBlockCipher::Init(const std::uint8_t* Key, int SizeBits, const std::uint8_t* IV) {
  // SizeBits must be a positive multiple of 4 up to MaxKeySize. For example, 100 bits passes and
  // becomes (100 + 7) / 8 = 13 key bytes.
  if (SizeBits <= 0 || SizeBits % 4 != 0 || SizeBits > MaxKeySize())
    throw EVnlCipher("Invalid key size");
  SetKey(Key, static_cast<std::size_t>(SizeBits + 7) / 8);
  const std::size_t bs = BlockSize();
  if (IV != nullptr) {
    // The IV must hold BlockSize bytes, which is 8 for Blowfish and 16 for Rijndael.
    std::memcpy(FIV, IV, bs);
  } else {
    std::uint8_t zero[MaxBlock] = {};
    // Without an IV, the encryption of an all-zero block under the new key serves as the IV, so it
    // differs from key to key.
    RawEncrypt(zero, FIV);
  }
  FInitialized = true;
}

void TVnlBlockCipher::CheckInitialized() const {
  if (!FInitialized) throw EVnlCipher("Cipher not initialized");
}

void TVnlBlockCipher::EncryptBlock(const std::uint8_t* In, std::uint8_t* Out) const {
  CheckInitialized();
  RawEncrypt(In, Out);
}

void TVnlBlockCipher::DecryptBlock(const std::uint8_t* In, std::uint8_t* Out) const {
  CheckInitialized();
  RawDecrypt(In, Out);
}

void TVnlBlockCipher::EncryptCBC(std::uint8_t* Buffer, std::size_t Count) const {
  CheckInitialized();
  const std::size_t bs = BlockSize();
  std::uint8_t cv[MaxBlock];
  // Each call restarts the chain from the stored IV, so one buffer encrypted in two calls gives
  // other bytes than in one call.
  std::memcpy(cv, FIV, bs);
  std::size_t pos = 0;
  // pos never passes Count, so the unsigned difference cannot wrap. A 20-byte buffer with 8-byte
  // blocks loops twice and leaves 4 bytes.
  for (; Count - pos >= bs; pos += bs) {
    XorBytes(Buffer + pos, cv, bs);
    RawEncrypt(Buffer + pos, Buffer + pos);
    std::memcpy(cv, Buffer + pos, bs);
  }
  if (pos < Count) {
    // With no whole block, cv still holds the IV, so even a 3-byte buffer is XORed with the
    // encrypted IV.
    RawEncrypt(cv, cv);
    XorBytes(Buffer + pos, cv, Count - pos);
  }
  BurnBytes(cv, sizeof cv, 0);
}

void TVnlBlockCipher::DecryptCBC(std::uint8_t* Buffer, std::size_t Count) const {
  CheckInitialized();
  const std::size_t bs = BlockSize();
  std::uint8_t cv[MaxBlock];
  std::uint8_t next[MaxBlock];
  std::memcpy(cv, FIV, bs);
  std::size_t pos = 0;
  for (; Count - pos >= bs; pos += bs) {
    // The ciphertext is saved before the in-place decrypt because it becomes the next chaining
    // value.
    std::memcpy(next, Buffer + pos, bs);
    RawDecrypt(Buffer + pos, Buffer + pos);
    XorBytes(Buffer + pos, cv, bs);
    std::memcpy(cv, next, bs);
  }
  if (pos < Count) {
    // This is RawEncrypt, not RawDecrypt, so that it matches EncryptCBC's tail and the XOR undoes
    // it.
    RawEncrypt(cv, cv);
    XorBytes(Buffer + pos, cv, Count - pos);
  }
  BurnBytes(cv, sizeof cv, 0);
  BurnBytes(next, sizeof next, 0);
}

void TVnlBlockCipher::BurnIV() {
  // After this any transform raises until Init is called again.
  BurnBytes(FIV, sizeof FIV, 0xFF);
  FInitialized = false;
}

// The ciphers come back uninitialised, so Init must run before any transform.
std::unique_ptr<TVnlBlockCipher> VnlCreateBlowfishCipher() { return std::make_unique<TBlowfishCipher>(); }

std::unique_ptr<TVnlBlockCipher> VnlCreateRijndaelCipher() { return std::make_unique<TRijndaelCipher>(); }
