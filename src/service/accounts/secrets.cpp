/*
 * Draws random values from OpenSSL's generator and turns secrets into one-way hex digests. A
 * password hash is one text that carries its own cost numbers and salt. Checking splits that text,
 * runs scrypt again with the same values and compares the two hex results, so a hash made with
 * other costs can still be checked after the constants change.
 */
#include "service/accounts/secrets.h"

#include <array>
#include <charconv>
#include <stdexcept>
#include <vector>

#include <fmt/format.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

namespace localservice::accounts {

namespace {

// scrypt cost: 32 MiB and about a tenth of a second per hash.
constexpr uint64_t kScryptN = 1 << 15;
constexpr uint64_t kScryptR = 8;
constexpr uint64_t kScryptP = 1;
constexpr size_t kHashBytes = 32;

std::string Hex(const unsigned char* bytes, size_t size) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(size * 2);
  for (size_t i = 0; i < size; ++i) {
    text.push_back(kDigits[bytes[i] >> 4]);
    text.push_back(kDigits[bytes[i] & 15]);
  }
  return text;
}

// A failing generator throws, so callers never go on with the zeros the vector starts with.
std::vector<unsigned char> RandomBytes(size_t size) {
  std::vector<unsigned char> bytes(size);
  if (RAND_bytes(bytes.data(), static_cast<int>(size)) != 1) throw std::runtime_error("RAND_bytes failed");
  return bytes;
}

// The memory limit follows the cost: N = 32768 and r = 8 need 128 * 32768 * 8 bytes = 32 MiB,
// which doubled and topped up by 1 MiB allows 65 MiB.
std::string Scrypt(std::string_view password, std::string_view salt, uint64_t n, uint64_t r, uint64_t p) {
  std::array<unsigned char, kHashBytes> out{};
  // maxmem must cover 128 * N * r bytes plus the working set.
  uint64_t maxmem = 128 * n * r * 2 + (1 << 20);
  // The salt goes in as its hex characters, not decoded, so VerifyPassword can pass the stored
  // part as it stands.
  if (EVP_PBE_scrypt(password.data(), password.size(), reinterpret_cast<const unsigned char*>(salt.data()),
                     salt.size(), n, r, p, maxmem, out.data(), out.size()) != 1) {
    throw std::runtime_error("EVP_PBE_scrypt failed");
  }
  return Hex(out.data(), out.size());
}

std::vector<std::string_view> Split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  size_t begin = 0;
  while (true) {
    size_t end = text.find(separator, begin);
    parts.push_back(text.substr(begin, end - begin));
    if (end == std::string_view::npos) return parts;
    begin = end + 1;
  }
}

bool ParseNumber(std::string_view text, uint64_t& value) {
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be digits: "8x", an empty part and a number too large for 64 bits are
  // refused.
  return ec == std::errc() && end == text.data() + text.size();
}

}  // namespace

std::string RandomHex(size_t bytes) {
  auto random = RandomBytes(bytes);
  return Hex(random.data(), random.size());
}

// Four bytes form one 32-bit number whose remainder is the offset from low: in [1, 6], 13 % 6 = 1
// gives 2. high must not be below low.
int RandomInt(int low, int high) {
  auto random = RandomBytes(4);
  uint32_t value = (uint32_t(random[0]) << 24) | (uint32_t(random[1]) << 16) | (uint32_t(random[2]) << 8) | random[3];
  return low + static_cast<int>(value % static_cast<uint32_t>(high - low + 1));
}

std::string Sha256Hex(std::string_view text) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int size = 0;
  EVP_Digest(text.data(), text.size(), digest.data(), &size, EVP_sha256(), nullptr);
  return Hex(digest.data(), size);
}

std::string HashPassword(std::string_view password) {
  std::string salt = RandomHex(16);
  return fmt::format("scrypt${}${}${}${}${}", kScryptN, kScryptR, kScryptP, salt,
                     Scrypt(password, salt, kScryptN, kScryptR, kScryptP));
}

bool VerifyPassword(std::string_view password, std::string_view stored) {
  auto parts = Split(stored, '$');
  uint64_t n = 0, r = 0, p = 0;
  if (parts.size() != 6 || parts[0] != "scrypt" || !ParseNumber(parts[1], n) || !ParseNumber(parts[2], r) ||
      !ParseNumber(parts[3], p)) {
    return false;
  }
  std::string computed = Scrypt(password, parts[4], n, r, p);
  // The lengths are compared first because CRYPTO_memcmp reads the same number of bytes from both
  // sides.
  return computed.size() == parts[5].size() && CRYPTO_memcmp(computed.data(), parts[5].data(), computed.size()) == 0;
}

}  // namespace localservice::accounts
