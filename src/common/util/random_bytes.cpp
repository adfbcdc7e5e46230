/*
 * Thin wrappers over OpenSSL's random generator and constant-time comparison.
 */
#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <climits>

#include "common/util/random_bytes.h"

namespace util {

bool FillRandomBytes(unsigned char* data, size_t size) {
  // RAND_bytes takes an int, so larger sizes are refused before the cast.
  return size <= INT_MAX && RAND_bytes(data, static_cast<int>(size)) == 1;
}

bool ConstantTimeEqual(const void* a, const void* b, size_t size) { return CRYPTO_memcmp(a, b, size) == 0; }

}  // namespace util
