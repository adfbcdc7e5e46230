/*
 * Reads numbers strictly from text and leniently from media fields. ParseReal and ParseInteger
 * accept only a text that is a number from end to end and otherwise return an error. The field
 * readers build on them and turn that error into 0, so their callers cannot tell an unreadable
 * value from a real zero.
 */
#include "app/duration/numbers.h"

#include <charconv>
#include <cmath>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace duration {

namespace {

base::Error Syntax(const std::string& text) { return base::Error(fmt::format("parsing \"{}\": invalid syntax", text)); }

// Drops one leading "+", which from_chars does not take; a second sign stays
// and makes the text unreadable.
std::string_view WithoutPlus(const std::string& text) {
  std::string_view digits = text;
  // "+5" becomes "5", while "+-5" keeps its plus and fails; without the sign test it would read as
  // -5. A lone "+" also stays and fails.
  if (digits.starts_with('+') && digits.size() > 1 && digits[1] != '-' && digits[1] != '+') digits.remove_prefix(1);
  return digits;
}

}  // namespace

base::Result<double> ParseReal(const std::string& text) {
  std::string_view digits = WithoutPlus(text);
  double value = 0;
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // from_chars stops at the first character it cannot use, so the end test is what refuses
  // "12abc". A value out of range gets the same syntax error.
  if (digits.empty() || error != std::errc() || end != digits.data() + digits.size()) {
    return std::unexpected(Syntax(text));
  }
  return value;
}

base::Result<int64_t> ParseInteger(const std::string& text) {
  std::string_view digits = WithoutPlus(text);
  int64_t value = 0;
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (digits.empty() || error != std::errc() || end != digits.data() + digits.size()) {
    return std::unexpected(Syntax(text));
  }
  return value;
}

int64_t NumberField(const nlohmann::json& value) {
  if (value.is_number_integer()) return value.get<int64_t>();
  if (value.is_number_float()) {
    double real = std::trunc(value.get<double>());
    // The limit lies just under the int64_t maximum of about 9.22e18; a cast from beyond the range
    // would be undefined.
    if (!std::isfinite(real) || std::fabs(real) >= 9.2e18) return 0;
    return static_cast<int64_t>(real);
  }
  if (value.is_string()) return ParseInteger(value.get<std::string>()).value_or(0);
  return 0;
}

double ParseFrameRate(const std::string& text) {
  size_t slash = text.find('/');
  if (slash == std::string::npos) return ParseReal(text).value_or(0);
  if (text.find('/', slash + 1) != std::string::npos) return 0;
  double numerator = ParseReal(text.substr(0, slash)).value_or(0);
  base::Result<double> denominator = ParseReal(text.substr(slash + 1));
  // Written as a negation so that NaN is refused along with zero and negatives; "0/0" gives 0.
  if (!denominator || !(*denominator > 0)) return 0;
  return numerator / *denominator;
}

int64_t KilobitsPerSecond(const std::string& text) {
  if (text.empty()) return 0;
  // Whole division drops the rest: "128999" gives 128.
  return ParseInteger(text).value_or(0) / 1000;
}

}  // namespace duration
