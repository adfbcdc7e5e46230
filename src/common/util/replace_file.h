#pragma once
// Stored files (settings, presets, the voice library, the sign-in token) are
// replaced whole, so that no crash or failed write ever leaves half a file.

#include <sys/types.h>

#include <string>
#include <string_view>

#include "common/base/result.h"

#ifdef _WIN32
// windows.h (which spdlog and others include) defines ReplaceFile as a macro for
// its A and W forms; where both are seen, this header's name wins.
#undef ReplaceFile
#endif

namespace util {

// Replaces `path` as a whole: writes `content` to a temporary file beside
// it, flushes it to disk with permissions `mode`, and renames it over the
// target. A reader, or a crash at any moment, sees the old or the new
// content, never a part; on failure the target is untouched and the
// temporary file is gone.
base::Status ReplaceFile(const std::string& path, std::string_view content, mode_t mode);

}  // namespace util
