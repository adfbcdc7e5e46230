/*
 * Decrypts Base64 text with OpenSSL's AES-256-CBC. The public function decodes the text and checks
 * the key size and length; the block helper relies on those checks and repeats none of them.
 * OpenSSL's own padding is switched off, so the count in the last byte is checked and cut off
 * here.
 */
#include "common/util/crypto.h"

#include <openssl/evp.h>

#include <memory>

#include "common/util/base64.h"

namespace util {

namespace {

constexpr size_t kKeySize = 32;
constexpr size_t kBlockSize = 16;

// Lets unique_ptr free the context on every return path, failures included.
struct CipherContextDeleter {
  void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};

const unsigned char* Bytes(std::string_view text) { return reinterpret_cast<const unsigned char*>(text.data()); }

// Plain AES-256-CBC over whole blocks; the padding is handled by the caller.
base::Result<std::string> DecryptBlocks(std::string_view cipherText, std::string_view key) {
  std::unique_ptr<EVP_CIPHER_CTX, CipherContextDeleter> context(EVP_CIPHER_CTX_new());
  if (!context) return base::Fail("decrypt: cannot create the cipher");
  // The initialisation vector is a view of the key's first 16 bytes, so the key must hold all 32
  // before this call.
  if (EVP_DecryptInit_ex(context.get(), EVP_aes_256_cbc(), nullptr, Bytes(key), Bytes(key.substr(0, kBlockSize))) != 1 ||
      EVP_CIPHER_CTX_set_padding(context.get(), 0) != 1) {
    return base::Fail("decrypt: cannot set up AES-256-CBC");
  }
  // Without padding, whole blocks decrypt to exactly as many bytes as went in.
  std::string plain(cipherText.size(), '\0');
  int written = 0;
  int finished = 0;
  auto* out = reinterpret_cast<unsigned char*>(plain.data());
  if (EVP_DecryptUpdate(context.get(), out, &written, Bytes(cipherText), static_cast<int>(cipherText.size())) != 1 ||
      EVP_DecryptFinal_ex(context.get(), out + written, &finished) != 1) {
    return base::Fail("decrypt: AES-256-CBC failed");
  }
  plain.resize(static_cast<size_t>(written + finished));
  return plain;
}

}  // namespace

base::Result<std::string> Decrypt(std::string_view base64Text, std::string_view key) {
  auto cipherText = Base64Decode(base64Text);
  if (!cipherText) return base::Fail(cipherText.error());
  if (key.size() != kKeySize) return base::Fail("crypto/aes: invalid key size {}", key.size());
  // Zero passes the multiple-of-16 test below, and back() needs at least one byte.
  if (cipherText->empty()) return base::Fail("decrypt: the cipher text is empty");
  if (cipherText->size() % kBlockSize != 0) {
    return base::Fail("decrypt: the cipher text length {} is not a multiple of the block size", cipherText->size());
  }

  auto plain = DecryptBlocks(*cipherText, key);
  if (!plain) return plain;
  // Read as unsigned, or bytes from 0x80 up could turn negative and then huge. 32 bytes ending in
  // 0x05 leave 27.
  size_t padding = static_cast<unsigned char>(plain->back());
  if (padding == 0 || padding > plain->size()) return base::Fail("decrypt: invalid padding count {}", padding);
  plain->resize(plain->size() - padding);
  return plain;
}

}  // namespace util
