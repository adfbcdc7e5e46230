#pragma once
// The read, write and copy loops over file descriptors that every layer
// shares. Errors read like "write /x/y: no space left on device".

#include <sys/types.h>

#include <string>
#include <string_view>

#include "common/base/result.h"

namespace base {

// Writes all of `content` to the open descriptor; `path` names it in errors.
Status WriteAll(int fd, const std::string& path, std::string_view content);

// Copies what is left to read from `in` to `out`; `source` and `target` name
// them in errors. Neither is closed.
Status CopyBytes(int in, int out, const std::string& source, const std::string& target);

// Copies every byte of `source` to `target` (created or truncated, 0666 less
// the umask); with `flush` the target is synced to disk before it is closed.
Status CopyFileBytes(const std::string& source, const std::string& target, bool flush);

// Creates or truncates `path`, gives it exactly `mode` (also when it existed
// with another one) and writes `content`.
Status WriteFileSettingMode(const std::string& path, std::string_view content, mode_t mode);

}  // namespace base
