/*
 * Answers where the user's home, the local application data and the running executable are, the
 * first two from environment variables and the last from the system.
 */
#include <windows.h>

#include "common/base/result.h"
#include "common/platform/platform.h"
#include "common/platform/windows/env.h"
#include "common/platform/windows/utf16.h"

namespace platform {

std::optional<std::string> HomeDir() { return windows::NonEmptyEnv(L"USERPROFILE"); }

std::string HomeDirMissingText() { return "%userprofile% is not defined"; }

std::optional<std::string> UserDataDir() { return windows::NonEmptyEnv(L"LOCALAPPDATA"); }

base::Result<std::string> ExecutablePath() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    DWORD size = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (size == 0) return base::Fail("GetModuleFileNameW: error {}", GetLastError());
    // A full buffer means the name was cut short: try again with more room.
    if (size < path.size()) {
      // On success size leaves out the terminator, so this drops the unused rest of the buffer.
      path.resize(size);
      return windows::Narrow(path);
    }
    // MAX_PATH is 260, so the tries use 260, 520, 1040 and so on.
    path.resize(path.size() * 2);
  }
}

std::string ExecutableSuffix() { return ".exe"; }

}  // namespace platform
