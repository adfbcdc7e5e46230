#include <windows.h>
#include <bcrypt.h>

#include <climits>

#include "util/random_bytes.h"

namespace util {

bool FillRandomBytes(unsigned char* data, size_t size) {
  if (size == 0) return true;  // nothing asked for, maybe not even a buffer
  return size <= ULONG_MAX &&
         BCRYPT_SUCCESS(BCryptGenRandom(nullptr, data, static_cast<ULONG>(size), BCRYPT_USE_SYSTEM_PREFERRED_RNG));
}

bool ConstantTimeEqual(const void* a, const void* b, size_t size) {
  // Every byte is looked at; volatile keeps the compiler from stopping early.
  const volatile unsigned char* left = static_cast<const unsigned char*>(a);
  const volatile unsigned char* right = static_cast<const unsigned char*>(b);
  unsigned char difference = 0;
  for (size_t i = 0; i < size; ++i) difference |= left[i] ^ right[i];
  return difference == 0;
}

}  // namespace util
