#pragma once
// Small text helpers for ASCII protocol text: headers, queries, program output.

#include <optional>
#include <string>
#include <string_view>

namespace base {

// The text without leading and trailing ASCII white space.
std::string_view Trim(std::string_view text);

// The text with ASCII letters lower-cased; other bytes (UTF-8 included) stay.
std::string Lower(std::string text);

// A query part with "+" read as a space and "%XX" as that byte; nothing when
// a "%" is not followed by two hexadecimal digits.
std::optional<std::string> QueryUnescape(std::string_view text);

}  // namespace base
