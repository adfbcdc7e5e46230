#pragma once
// Standard Base64 with padding.

#include <string>
#include <string_view>

#include "common/base/result.h"

namespace util {

std::string Base64Encode(std::string_view bytes);

// Fails on text that is not standard padded Base64.
base::Result<std::string> Base64Decode(std::string_view text);

}  // namespace util
