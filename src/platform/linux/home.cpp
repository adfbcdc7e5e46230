#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "platform/platform.h"
#include "util/syserror.h"

namespace platform {

std::optional<std::string> HomeDir() {
  const char* home = std::getenv("HOME");
  if (home == nullptr || *home == '\0') return std::nullopt;
  return std::string(home);
}

std::string HomeDirMissingText() { return "$HOME is not defined"; }

util::Result<std::string> ExecutablePath() {
  std::error_code error;
  std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return util::Fail(util::PathError("readlink", "/proc/self/exe", error.value()));
  return path.string();
}

std::string ExecutableSuffix() { return ""; }

}  // namespace platform
