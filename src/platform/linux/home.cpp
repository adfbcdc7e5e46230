/*
 * Answers where the user's home folder, per-user data folder and running program are, from
 * environment variables and /proc, without checking that the folders exist. UserDataDir falls back
 * on HomeDir.
 */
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

std::optional<std::string> UserDataDir() {
  const char* data = std::getenv("XDG_DATA_HOME");
  // A relative or empty value is passed over, as the XDG rules ask. With HOME=/home/a the answer
  // is then /home/a/.local/share.
  if (data != nullptr && std::filesystem::path(data).is_absolute()) return std::string(data);
  std::optional<std::string> home = HomeDir();
  if (!home) return std::nullopt;
  return (std::filesystem::path(*home) / ".local" / "share").string();
}

util::Result<std::string> ExecutablePath() {
  std::error_code error;
  std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return util::Fail(util::PathError("readlink", "/proc/self/exe", error.value()));
  return path.string();
}

std::string ExecutableSuffix() { return ""; }

}  // namespace platform
