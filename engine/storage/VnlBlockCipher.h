// Keyed block cipher objects behind the table ciphers.
//
// One object holds the key schedule of its algorithm and the IV; CBC runs
// over a whole buffer with a chaining value that starts from the IV on every
// call, and a tail shorter than a block is xored with the encryption of the
// last chaining value. The primitives themselves come from Nettle.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

class TVnlBlockCipher {
public:
  virtual ~TVnlBlockCipher() = default;

  // Block size in bytes: 8 for Blowfish, 16 for Rijndael.
  virtual std::size_t BlockSize() const = 0;
  // Largest key in bits: 448 for Blowfish, 256 for Rijndael.
  virtual int MaxKeySize() const = 0;

  // Sets the key of SizeBits bits (read from (SizeBits + 7) / 8 bytes of Key)
  // and the IV: the given block, or the encryption of an all-zero block when
  // IV is null. Raises EVnlCipher "Invalid key size" for a size of 0, one not
  // divisible by 4 or one above MaxKeySize.
  void Init(const std::uint8_t* Key, int SizeBits, const std::uint8_t* IV = nullptr);
  bool Initialized() const { return FInitialized; }

  // CBC over Count bytes in place; raise EVnlCipher "Cipher not initialized"
  // before Init.
  void EncryptCBC(std::uint8_t* Buffer, std::size_t Count) const;
  void DecryptCBC(std::uint8_t* Buffer, std::size_t Count) const;

  // One block, in place or from In to Out.
  void EncryptBlock(const std::uint8_t* In, std::uint8_t* Out) const;
  void DecryptBlock(const std::uint8_t* In, std::uint8_t* Out) const;

protected:
  TVnlBlockCipher() = default;
  TVnlBlockCipher(const TVnlBlockCipher&) = delete;
  TVnlBlockCipher& operator=(const TVnlBlockCipher&) = delete;

  virtual void SetKey(const std::uint8_t* Key, std::size_t Bytes) = 0;
  virtual void RawEncrypt(const std::uint8_t* In, std::uint8_t* Out) const = 0;
  virtual void RawDecrypt(const std::uint8_t* In, std::uint8_t* Out) const = 0;
  // Overwrites the key schedule and the IV (concrete classes call it from
  // their destructors).
  void BurnIV();

  static constexpr std::size_t MaxBlock = 16;
  std::uint8_t FIV[MaxBlock] = {};
  bool FInitialized = false;

private:
  void CheckInitialized() const;
};

std::unique_ptr<TVnlBlockCipher> VnlCreateBlowfishCipher();
std::unique_ptr<TVnlBlockCipher> VnlCreateRijndaelCipher();
