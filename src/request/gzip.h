#pragma once
// Reading gzip-compressed reply bodies.

#include <string>
#include <string_view>

#include "base/result.h"

namespace request {

// The decompressed bytes of a gzip stream (several members are read one
// after the other). A stream that is not gzip fails with the decompressor's
// own words, such as "gzip: incorrect header check".
base::Result<std::string> Gunzip(std::string_view compressed);

}  // namespace request
