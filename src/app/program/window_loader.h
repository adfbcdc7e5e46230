#pragma once
// Loading the desktop window module (window/module.h) beside the program.

#include <memory>

#include "common/base/result.h"
#include "app/shell/shell.h"

namespace app {

// A new desktop window from the module beside the running program, or why
// the module could not be loaded.
base::Result<std::unique_ptr<shell::Shell>> LoadWindow();

}  // namespace app
