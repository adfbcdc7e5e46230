// MD5 through the system's own cryptography (CNG), so that the Windows
// build needs no OpenSSL.

#include <windows.h>
#include <bcrypt.h>

#include <fmt/format.h>

#include "util/md5.h"

namespace util {

std::string MD5(std::string_view text) {
  if (text.empty()) return "";
  unsigned char digest[16];
  BCRYPT_ALG_HANDLE md5 = nullptr;
  if (!BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&md5, BCRYPT_MD5_ALGORITHM, nullptr, 0))) return "";
  NTSTATUS status = BCryptHash(md5, nullptr, 0, reinterpret_cast<PUCHAR>(const_cast<char*>(text.data())),
                               static_cast<ULONG>(text.size()), digest, sizeof digest);
  BCryptCloseAlgorithmProvider(md5, 0);
  if (!BCRYPT_SUCCESS(status)) return "";
  std::string hex;
  for (unsigned char byte : digest) hex += fmt::format("{:02x}", byte);
  return hex;
}

}  // namespace util
