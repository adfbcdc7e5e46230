/*
 * Hashes text with OpenSSL and writes the digest as hex.
 */
#include "common/util/md5.h"

#include <openssl/evp.h>

#include <fmt/format.h>

namespace util {

std::string MD5(std::string_view text) {
  if (text.empty()) return "";
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(text.data(), text.size(), digest, &length, EVP_md5(), nullptr);
  std::string hex;
  // Two digits per byte, zero padded, so 16 bytes always give 32 characters.
  for (unsigned int i = 0; i < length; ++i) hex += fmt::format("{:02x}", digest[i]);
  return hex;
}

}  // namespace util
