#pragma once
// Decryption of the service's encrypted texts.

#include <string>
#include <string_view>

#include "common/base/result.h"

namespace util {

// Decodes standard Base64, decrypts with AES-256-CBC under a 32-byte key
// (its first 16 bytes are the initialisation vector) and drops as many bytes
// from the end as the last byte says. Fails with a clear error, never reading
// out of bounds, on: bad Base64, a key that is not 32 bytes, an empty text or
// one that is not whole 16-byte blocks, and a padding count of 0 or one
// larger than the text.
base::Result<std::string> Decrypt(std::string_view base64Text, std::string_view key);

}  // namespace util
