/*
 * Finds the user's folders from the environment and the running program's path from /proc.
 */
#include <filesystem>
#include <system_error>

#include "common/base/env.h"
#include "common/base/syserror.h"
#include "common/platform/platform.h"

namespace platform {

std::optional<std::string> HomeDir() {
  return base::NonEmptyEnv("HOME");
}

std::string HomeDirMissingText() { return "$HOME is not defined"; }

std::optional<std::string> UserDataDir() {
  std::optional<std::string> data = base::NonEmptyEnv("XDG_DATA_HOME");
  // A relative XDG_DATA_HOME is passed over as if unset; with HOME=/home/me the result is then
  // "/home/me/.local/share".
  if (data && std::filesystem::path(*data).is_absolute()) return data;
  std::optional<std::string> home = HomeDir();
  if (!home) return std::nullopt;
  return (std::filesystem::path(*home) / ".local" / "share").string();
}

base::Result<std::string> ExecutablePath() {
  std::error_code error;
  // The kernel keeps this link pointing at the running executable, so the answer depends on
  // neither argv[0] nor the working folder.
  std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return base::Fail(base::PathError("readlink", "/proc/self/exe", error.value()));
  return path.string();
}

std::string ExecutableSuffix() { return ""; }

}  // namespace platform
