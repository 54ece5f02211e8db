// Table ciphers.
//
// A table stored under a password passes every byte range that its files
// read or write through one cipher object. Each object enciphers or
// deciphers a buffer in place and never changes its length:
//   TVnlNoEncryption       leaves the bytes alone;
//   TVnlFastEncryption     the engine's own three-pass byte cipher with a
//                          32-bit key derived from the password;
//   TVnlBlowfishEncryption Blowfish, CBC with the engine's IV and tail rule,
//   TVnlRijndaelEncryption AES-128, the same chaining;
// both block ciphers keyed with the MD5 digest of the password.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/base/Exception.h"

// Raised by a block cipher used without a key or given a key size it
// cannot take ("Cipher not initialized", "Invalid key size").
class EVnlCipher : public Exception {
public:
  explicit EVnlCipher(const std::string& message) : Exception(message) {}
};

class TVnlBlockCipher;

class TVnlEncryption {
public:
  virtual ~TVnlEncryption() = default;
  // Enciphers Count bytes of Buffer in place.
  virtual void Encrypt(void* Buffer, std::size_t Count) = 0;
  // Deciphers Count bytes of Buffer in place; undoes Encrypt.
  virtual void Decrypt(void* Buffer, std::size_t Count) = 0;

protected:
  TVnlEncryption() = default;
  TVnlEncryption(const TVnlEncryption&) = delete;
  TVnlEncryption& operator=(const TVnlEncryption&) = delete;
};

class TVnlNoEncryption : public TVnlEncryption {
public:
  void Encrypt(void* Buffer, std::size_t Count) override;
  void Decrypt(void* Buffer, std::size_t Count) override;
};

class TVnlFastEncryption : public TVnlEncryption {
public:
  explicit TVnlFastEncryption(std::uint32_t Key) : FKey(Key) {}
  void Encrypt(void* Buffer, std::size_t Count) override;
  void Decrypt(void* Buffer, std::size_t Count) override;
  std::uint32_t Key() const { return FKey; }

private:
  std::uint32_t FKey;
};

// Block cipher in CBC over each buffer: the chaining value starts from the
// IV on every call, so every record or page deciphers on its own; a tail
// shorter than a block is xored with the encryption of the last chaining
// value. Calls on one object are independent of each other.
class TVnlDCPEncryption : public TVnlEncryption {
public:
  ~TVnlDCPEncryption() override;
  void Encrypt(void* Buffer, std::size_t Count) override;
  void Decrypt(void* Buffer, std::size_t Count) override;

protected:
  // Takes ownership of Cipher and keys it with VnlMD5OfPassword(Password).
  TVnlDCPEncryption(std::unique_ptr<TVnlBlockCipher> Cipher, const std::u16string& Password);

private:
  std::unique_ptr<TVnlBlockCipher> FCipher;
};

class TVnlBlowfishEncryption : public TVnlDCPEncryption {
public:
  explicit TVnlBlowfishEncryption(const std::u16string& Password);
};

class TVnlRijndaelEncryption : public TVnlDCPEncryption {
public:
  explicit TVnlRijndaelEncryption(const std::u16string& Password);
};

// 32-bit key of the fast cipher for a password.
std::uint32_t VnlHashPassword(const std::u16string& Password);

// MD5 digest of the password's UTF-16 code units, little-endian, no terminator.
std::array<std::uint8_t, 16> VnlMD5OfPassword(const std::u16string& Password);

// The fast cipher in place. A count of 0 changes nothing. Buffers longer
// than 65535 bytes are handled as consecutive pieces of at most 65535 bytes,
// each enciphered on its own from the key.
void VnlFastEncrypt(void* Buffer, std::size_t Count, std::uint32_t Key);
void VnlFastDecrypt(void* Buffer, std::size_t Count, std::uint32_t Key);

// The text reversed with every byte inverted; applying it twice gives the
// text back. Scrambles the password texts of table headers.
std::string VnlReverseNot(const std::string& Text);
