/*
 * Writes the list file for ffmpeg's concat demuxer, one quoted line per path in the order given.
 */
#include "ffmpeg/concat.h"

#include <filesystem>
#include <string_view>
#include <system_error>

#include <fmt/format.h>

#include "util/files.h"

namespace ffmpeg {

namespace {

// ffmpeg resolves relative entries against the list file's folder, not the working folder. A path
// that cannot be made absolute is kept as given.
std::string Absolute(const std::string& path) {
  std::error_code error;
  std::filesystem::path absolute = std::filesystem::absolute(path, error);
  return error ? path : absolute.string();
}

std::string EscapeQuotes(const std::string& path) {
  std::string escaped;
  for (char c : path) {
    if (c == '\'') {
      // Nothing can be escaped inside single quotes, so the quote is closed, an escaped one added
      // and quoting reopened: it's becomes it'\''s.
      escaped += "'\\''";
    } else {
      escaped += c;
    }
  }
  return escaped;
}

}  // namespace

std::string ConcatList(const std::vector<std::string>& paths) {
  std::string list;
  for (const std::string& path : paths) list += fmt::format("file '{}'\n", EscapeQuotes(path));
  return list;
}

base::Status WriteConcatList(const std::string& listFile, const std::vector<std::string>& paths) {
  std::vector<std::string> absolute;
  for (const std::string& path : paths) absolute.push_back(Absolute(path));
  return util::WriteFile(listFile, std::string_view(ConcatList(absolute)));
}

}  // namespace ffmpeg
