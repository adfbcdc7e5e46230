/*
 * Turns doubles into message text. Zero, infinities and NaN are answered first; other values are
 * split into their shortest digits and a decimal exponent, and the text is rebuilt from those two
 * parts.
 */
#include "common/util/format.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string_view>

#include <fmt/format.h>

namespace util {

namespace {

// Splits the shortest scientific form "d.ddde±x" into its digits and exponent.
void ShortestDigits(double value, std::string& digits, int& exponent) {
  char buffer[64];
  // Without a precision to_chars gives the shortest digits that read back the same, far fewer than
  // 64 characters. 1234.5 becomes "1.2345e+03", so digits "12345" and exponent 3.
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  std::string_view text(buffer, static_cast<size_t>(end - buffer));
  size_t e = text.find('e');
  for (char c : text.substr(0, e)) {
    if (c >= '0' && c <= '9') digits.push_back(c);
  }
  // Copied into a string because atoi needs a terminating zero.
  exponent = std::atoi(std::string(text.substr(e + 1)).c_str());
}

}  // namespace

std::string FormatReal(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "+Inf" : "-Inf";
  if (value == 0) return std::signbit(value) ? "-0" : "0";

  std::string sign = value < 0 ? "-" : "";
  std::string digits;
  int exponent = 0;
  ShortestDigits(std::fabs(value), digits, exponent);

  if (exponent < -4 || exponent >= 6) {
    std::string mantissa = digits.substr(0, 1);
    if (digits.size() > 1) mantissa += "." + digits.substr(1);
    return fmt::format("{}{}e{}{:02d}", sign, mantissa, exponent < 0 ? '-' : '+', std::abs(exponent));
  }
  // 0.00012 has digits "12" and exponent -4: three zeros follow the point.
  if (exponent < 0) return sign + "0." + std::string(static_cast<size_t>(-exponent - 1), '0') + digits;
  size_t whole = static_cast<size_t>(exponent) + 1;
  // 1200 has digits "12" and four whole places, so two zeros are added; 12.5 splits "125" after
  // two.
  if (digits.size() <= whole) return sign + digits + std::string(whole - digits.size(), '0');
  return sign + digits.substr(0, whole) + "." + digits.substr(whole);
}

std::string FormatFixed(double value, int decimals) { return fmt::format("{:.{}f}", value, decimals); }

}  // namespace util
