/*
 * Checks that util::NewUUID gives lowercase text with version digit 4 and a variant digit from 8
 * to b, without repeats in 100 calls.
 */
#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "common/util/uuid.h"

namespace {

TEST(NewUUID, IsARandomVersion4UUID) {
  const std::regex form("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  std::set<std::string> seen;
  for (int i = 0; i < 100; ++i) {
    std::string id = util::NewUUID();
    EXPECT_EQ(id.size(), 36u);
    EXPECT_TRUE(std::regex_match(id, form)) << id;
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 100u);
}

}  // namespace
