#include "common/platform/windows/env.h"

#include <windows.h>

#include "common/platform/windows/utf16.h"

namespace platform::windows {

std::optional<std::string> NonEmptyEnv(const wchar_t* name) {
  std::wstring value(64, L'\0');
  for (;;) {
    DWORD size = GetEnvironmentVariableW(name, value.data(), static_cast<DWORD>(value.size()));
    if (size == 0) return std::nullopt;  // unset, or set to an empty value
    if (size < value.size()) {
      value.resize(size);
      return Narrow(value);
    }
    value.resize(size);  // too small: size counts the terminating zero
  }
}

}  // namespace platform::windows
