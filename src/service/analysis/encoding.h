#pragma once
// Text in the encodings that subtitle files come in, brought to UTF-8 by the
// system's own converter (iconv on Linux, the code-page API on Windows).

#include <optional>
#include <string>
#include <string_view>

namespace localservice::analysis {

enum class Encoding { kUtf16Le, kUtf16Be, kGb18030 };

// The text as UTF-8; none when the bytes are not valid in `from`.
std::optional<std::string> ToUtf8(std::string_view bytes, Encoding from);

}  // namespace localservice::analysis
