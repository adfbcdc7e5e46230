#pragma once
// Error texts of failed system calls, worded the way the application reports
// file problems: "open /x/y: no such file or directory" (operation, path, the
// system's reason in lower case).

#include <cctype>
#include <string>
#include <string_view>
#include <system_error>

#include <fmt/format.h>

#include "common/base/result.h"

namespace base {

// The system's reason for errno value `err`, in lower case: "permission denied".
inline std::string ErrnoText(int err) {
  std::string text = std::error_code(err, std::generic_category()).message();
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// "op path: reason", e.g. PathError("open", "/x/y", ENOENT).
inline Error PathError(std::string_view op, std::string_view path, int err) {
  return Error(fmt::format("{} {}: {}", op, path, ErrnoText(err)), err);
}

}  // namespace base
