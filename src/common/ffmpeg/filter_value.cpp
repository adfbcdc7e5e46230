/*
 * Puts a backslash before special characters in two passes; the second also escapes the
 * backslashes that the first one added.
 */
#include "common/ffmpeg/filter_value.h"

#include <string_view>

namespace ffmpeg {

namespace {

std::string Escape(const std::string& text, std::string_view special) {
  std::string escaped;
  for (char c : text) {
    if (special.find(c) != std::string_view::npos) escaped += '\\';
    escaped += c;
  }
  return escaped;
}

}  // namespace

// ":" becomes "\:" and then "\\:"; "'" becomes "\'" and then "\\\'".
std::string FilterGraphValue(const std::string& text) { return Escape(Escape(text, "\\':"), "\\'[],;"); }

}  // namespace ffmpeg
