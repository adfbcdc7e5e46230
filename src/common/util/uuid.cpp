#include "common/util/uuid.h"

#include <array>
#include <random>

#include <fmt/format.h>

#include "common/util/random_bytes.h"

namespace util {

namespace {

// The secure generator fails only when it cannot seed itself; the
// standard random device is then the next best source.
void FillRandom(std::array<unsigned char, 16>& bytes) {
  if (FillRandomBytes(bytes.data(), bytes.size())) return;
  std::random_device device;
  for (unsigned char& byte : bytes) byte = static_cast<unsigned char>(device());
}

}  // namespace

std::string NewUUID() {
  std::array<unsigned char, 16> bytes{};
  FillRandom(bytes);
  bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0f) | 0x40);  // version 4
  bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3f) | 0x80);  // RFC 4122 variant

  std::string text;
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
    text += fmt::format("{:02x}", bytes[i]);
  }
  return text;
}

}  // namespace util
