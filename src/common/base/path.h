#pragma once
// Paths from and to the UTF-8 strings that the program holds. On Linux these
// are the plain constructor and string(); on Windows std::filesystem reads a
// std::string in the ANSI code page (even when the process's code page is
// UTF-8), so every path made from a string goes through char8_t here.

#include <filesystem>
#include <string>
#include <string_view>

namespace base {

inline std::filesystem::path Utf8Path(std::string_view text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

inline std::string Utf8Text(const std::filesystem::path& path) {
  std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

}  // namespace base
