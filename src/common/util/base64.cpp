/*
 * Encodes and decodes padded Base64 with OpenSSL's block functions. Both directions size the
 * output from the input length first, then trim it to the count the library returns, less the
 * padding when decoding.
 */
#include "common/util/base64.h"

#include <openssl/evp.h>

namespace util {

std::string Base64Encode(std::string_view bytes) {
  // Four characters for each group of three bytes begun: 4 bytes give 4 * (6 / 3) = 8.
  std::string out(4 * ((bytes.size() + 2) / 3), '\0');
  int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  out.resize(static_cast<size_t>(written));
  return out;
}

namespace {

bool IsBase64Char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

}  // namespace

base::Result<std::string> Base64Decode(std::string_view text) {
  // EVP_DecodeBlock accepts white space and does not report padding, so the
  // text is checked here first: whole quads, alphabet, at most two '=' at the end.
  if (text.size() % 4 != 0) return base::Fail("illegal base64 data: length {} is not a multiple of 4", text.size());
  // Counting stops at two, so a third '=' fails the alphabet check below: "A===" is refused at
  // byte 1.
  size_t padding = 0;
  while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == '=') ++padding;
  for (size_t i = 0; i < text.size() - padding; ++i) {
    if (!IsBase64Char(text[i])) return base::Fail("illegal base64 data at input byte {}", i);
  }
  std::string out(3 * text.size() / 4, '\0');
  int written = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
  if (written < 0) return base::Fail("illegal base64 data");
  // The decoder counts padding as zero bytes: "TQ==" yields 3, less 2 leaves the single byte "M".
  out.resize(static_cast<size_t>(written) - padding);
  return out;
}

}  // namespace util
