/*
 * Builds the text of a concat list and writes it to disk. WriteConcatList checks and resolves each
 * path before ConcatList quotes it, and the file is written only once every path has passed, so a
 * refused path leaves an existing list untouched.
 */
#include "common/ffmpeg/concat.h"

#include <algorithm>
#include <filesystem>
#include <string_view>
#include <system_error>

#include <fmt/format.h>

#include "common/base/path.h"
#include "common/util/files.h"

namespace ffmpeg {

namespace {

std::string Absolute(const std::string& path) {
  // With an error code the lookup does not throw; if it fails, the path is used as given.
  std::error_code error;
  std::filesystem::path absolute = std::filesystem::absolute(base::Utf8Path(path), error);
  return error ? path : base::Utf8Text(absolute);
}

std::string EscapeQuotes(const std::string& path) {
  std::string escaped;
  for (char c : path) {
    if (c == '\'') {
      // For example, it's.mp4 becomes it'\''s.mp4 inside the outer quotes.
      escaped += "'\\''";
    } else {
      escaped += c;
    }
  }
  return escaped;
}

bool HasControlCharacter(const std::string& path) {
  // The cast matters where char is signed: UTF-8 bytes from 0x80 up would be negative and pass for
  // control characters.
  return std::any_of(path.begin(), path.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; });
}

}  // namespace

std::string ConcatList(const std::vector<std::string>& paths) {
  std::string list;
  for (const std::string& path : paths) list += fmt::format("file '{}'\n", EscapeQuotes(path));
  return list;
}

base::Status WriteConcatList(const std::string& listFile, const std::vector<std::string>& paths) {
  std::vector<std::string> absolute;
  for (const std::string& path : paths) {
    // A line break would end the list's line and start one of its own.
    if (HasControlCharacter(path)) return base::Fail("路径含有控制字符: {}", path);
    absolute.push_back(Absolute(path));
  }
  return util::WriteFile(listFile, std::string_view(ConcatList(absolute)));
}

}  // namespace ffmpeg
