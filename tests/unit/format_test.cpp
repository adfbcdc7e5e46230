/*
 * Pins the exact text that two number formatters produce: FormatReal with the fewest digits that
 * identify the value, FormatFixed with a given number of decimals.
 */
#include <gtest/gtest.h>

#include "common/util/format.h"

namespace {

TEST(FormatReal, MatchesShortestGStyle) {
  struct Case {
    double value;
    const char* text;
  };
  // Both switches to an exponent are bracketed: 123456 stays plain but 1e6 does not, and 0.0001
  // stays plain but 0.00001 becomes 1e-05.
  const Case cases[] = {
      {0, "0"},          {2, "2"},           {1.5, "1.5"},         {-0.25, "-0.25"},   {0.1, "0.1"},
      {123456, "123456"}, {1e6, "1e+06"},    {1234567, "1.234567e+06"}, {0.0001, "0.0001"},
      {0.00001, "1e-05"}, {7200, "7200"},    {12.345, "12.345"},   {1e21, "1e+21"},    {1.0 / 3, "0.3333333333333333"},
  };
  for (const auto& c : cases) EXPECT_EQ(util::FormatReal(c.value), c.text) << c.value;
}

TEST(FormatFixed, RoundsToTheGivenDecimals) {
  EXPECT_EQ(util::FormatFixed(1.2346, 3), "1.235");
  EXPECT_EQ(util::FormatFixed(2, 3), "2.000");
  // The double nearest to 0.05 lies slightly above it, so this is not a tie and rounds up.
  EXPECT_EQ(util::FormatFixed(0.05, 1), "0.1");
}

}  // namespace
