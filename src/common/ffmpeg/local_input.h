#pragma once
// Inputs that the media tools may only ever open as local files.

#include <string>

namespace ffmpeg {

inline constexpr const char* kLocalInputPrefix = "file:";

// A path as an input that the tools only ever open as a local file: the
// "file:" protocol keeps a name that starts with "-" from reading as an
// option and one like "http://..." from being fetched. Getcommand and the
// probes also limit such inputs, and what they refer to, to local files.
// An empty path stays empty.
inline std::string LocalInput(const std::string& path) {
  if (path.empty() || path.starts_with(kLocalInputPrefix)) return path;
  return kLocalInputPrefix + path;
}

}  // namespace ffmpeg
