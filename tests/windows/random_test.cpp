/*
 * Checks that random keys have the right form and do not repeat, and that comparing keys accepts
 * only equal, non-empty ones.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "common/util/random_key.h"

namespace {

TEST(WindowsRandomKey, IsFreshLowerCaseHexFromTheSystemGenerator) {
  std::set<std::string> keys;
  for (int i = 0; i < 20; ++i) {
    auto key = util::RandomKey();
    ASSERT_TRUE(key) << key.error().message;
    // Two hex digits a byte, so 48 digits carry 24 bytes.
    EXPECT_EQ(key->size(), 48u);
    EXPECT_EQ(key->find_first_not_of("0123456789abcdef"), std::string::npos) << *key;
    keys.insert(*key);
  }
  // The set drops duplicates, so 20 entries mean no key came twice.
  EXPECT_EQ(keys.size(), 20u);
  auto empty = util::RandomKey(0);
  ASSERT_TRUE(empty) << empty.error().message;
  EXPECT_EQ(*empty, "");
}

TEST(WindowsRandomKey, MatchesOnlyTheSameKey) {
  EXPECT_TRUE(util::SameKey("abc123", "abc123"));
  EXPECT_FALSE(util::SameKey("abc124", "abc123"));
  EXPECT_FALSE(util::SameKey("xbc123", "abc123"));
  EXPECT_FALSE(util::SameKey("abc12", "abc123"));
  // Equal as text, yet an empty key matches nothing.
  EXPECT_FALSE(util::SameKey("", ""));
}

}  // namespace
