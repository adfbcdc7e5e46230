/*
 * Exports the window factory unmangled, so a lookup by kNewWindowFunction finds it.
 */
#include "app/window/gtk_shell.h"
#include "app/window/module.h"

extern "C" __attribute__((visibility("default"))) shell::Shell* zentacut_new_window() {
  return new window::GtkShell();
}
