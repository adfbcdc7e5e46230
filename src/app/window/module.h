#pragma once
// The window is built as a module of its own, which the application loads
// at run time only when it shows a window: browser mode and the local
// service never map GTK or WebKit. The module gives its window through one
// function, found by this name; the module's other references to the
// program (the bridge, the embedded page) are resolved against the program
// itself when it is loaded.

#include "app/shell/shell.h"

namespace window {

// The module's file, beside the program.
inline constexpr char kModuleFile[] = "zentacut-window.so";

// The name of the function that makes a window showing the embedded page;
// the caller owns the result.
inline constexpr char kNewWindowFunction[] = "zentacut_new_window";
using NewWindowFunction = shell::Shell* (*)();

}  // namespace window
