#include <windows.h>

#include "common/platform/platform.h"
#include "common/platform/windows/syserror.h"
#include "common/platform/windows/utf16.h"

namespace platform {

base::Result<void*> LoadModuleFunction(const std::string& path, const std::string& name) {
  auto wide = windows::Widen(path);
  if (!wide) return base::Fail("cannot load {}: {}", path, wide.error().message);
  // Never freed: what the module hands out lives as long as the process.
  HMODULE module = LoadLibraryW(wide->c_str());
  if (module == nullptr) return base::Fail("cannot load {}: {}", path, windows::SystemErrorText(GetLastError()));
  FARPROC function = GetProcAddress(module, name.c_str());
  if (function == nullptr) return base::Fail("cannot load {}: no function {}", path, name);
  return reinterpret_cast<void*>(function);
}

}  // namespace platform
