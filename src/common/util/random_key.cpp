/*
 * Makes random hex keys and compares them.
 */
#include "common/util/random_key.h"

#include <vector>

#include "common/util/random_bytes.h"

namespace util {

base::Result<std::string> RandomKey(size_t bytes) {
  std::vector<unsigned char> random(bytes);
  if (!FillRandomBytes(random.data(), random.size())) {
    return base::Fail("the system's random generator gave no bytes");
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string key;
  key.reserve(bytes * 2);
  for (unsigned char b : random) {
    // High half first, then low: 0xA7 becomes "a7", so 24 bytes give 48 characters.
    key.push_back(kHex[b >> 4]);
    key.push_back(kHex[b & 15]);
  }
  return key;
}

bool SameKey(std::string_view presented, std::string_view expected) {
  // Equal sizes keep the comparison from reading past the shorter text.
  if (expected.empty() || presented.size() != expected.size()) return false;
  return ConstantTimeEqual(presented.data(), expected.data(), expected.size());
}

}  // namespace util
