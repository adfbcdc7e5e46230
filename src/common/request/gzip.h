#pragma once
// Reading gzip-compressed reply bodies.

#include <cstddef>
#include <string>
#include <string_view>

#include "common/base/result.h"

namespace request {

// Service replies are JSON or one segment's speech; a reply that inflates
// beyond this is refused rather than allowed to exhaust memory.
inline constexpr std::size_t kMaxGunzipBytes = 64 << 20;

// The decompressed bytes of a gzip stream (several members are read one
// after the other). A stream that is not gzip fails with the decompressor's
// own words, such as "gzip: incorrect header check"; one that inflates past
// `limit` bytes fails with "gzip: 解压后的内容超过%d字节".
base::Result<std::string> Gunzip(std::string_view compressed, std::size_t limit = kMaxGunzipBytes);

}  // namespace request
