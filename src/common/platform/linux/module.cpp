#include <dlfcn.h>

#include "common/platform/platform.h"

namespace platform {

base::Result<void*> LoadModuleFunction(const std::string& path, const std::string& name) {
  // Never closed: what the module hands out lives as long as the process.
  void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) return base::Fail("cannot load {}: {}", path, ::dlerror());
  void* function = ::dlsym(module, name.c_str());
  if (function == nullptr) return base::Fail("cannot load {}: no function {}", path, name);
  return function;
}

}  // namespace platform
