#pragma once
// Paths and UTF-8 texts: on Windows a std::string path would be read in the
// ANSI code page, so the tests go through char8_t on both sides.

#include <filesystem>
#include <string>

namespace windowstest {

inline std::filesystem::path U8Path(const std::string& text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

inline std::string U8String(const std::filesystem::path& path) {
  std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

}  // namespace windowstest
