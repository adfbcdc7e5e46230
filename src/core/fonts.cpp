/*
 * Turns font names into paths in the system font folder and passes installing, checking and
 * opening on to the platform layer. Lookups by name go through FontFileName first.
 */
#include "core/fonts.h"

#include <filesystem>

#include "platform/platform.h"
#include "util/files.h"

namespace core::fonts {

// Cuts at the last slash of either kind, so "a/b\c.ttf" gives "c.ttf". A name ending in a slash
// gives empty text, as "." and ".." do, and both callers here take empty as invalid.
std::string FontFileName(const std::string& name) {
  const size_t slash = name.find_last_of("/\\");
  std::string file = slash == std::string::npos ? name : name.substr(slash + 1);
  if (file == "." || file == "..") return std::string();
  return file;
}

util::Result<std::string> SystemFontPath(const std::string& name) {
  const std::string file = FontFileName(name);
  if (file.empty()) return util::Fail("字体名称无效: {}", name);
  auto folder = platform::SystemFontDir();
  if (!folder) return std::unexpected(folder.error());
  return (std::filesystem::path(*folder) / file).string();
}

util::Status installFontToSystem(const std::string& localPath, const std::string& systemPath) {
  return platform::InstallFontToSystem(localPath, systemPath);
}

bool isFontInstalledInSystem(const std::string& name) {
  const std::string file = FontFileName(name);
  return !file.empty() && platform::IsFontInstalledInSystem(file);
}

util::Status ShowFontInstallGuide(const std::string& path) {
  if (path.empty() || !util::CheckFileExists(path)) return util::Fail("字体文件不存在: {}", path);
  if (auto opened = platform::OpenWithDefaultProgram(path); !opened) {
    return util::Fail("打开字体文件失败: {}", opened.error().message);
  }
  return {};
}

}  // namespace core::fonts
