#pragma once

#include <string>
#include <string_view>

namespace util {

// The MD5 digest of the text's bytes as 32 lower-case hex characters; the
// empty text for an empty input.
std::string MD5(std::string_view text);

}  // namespace util
