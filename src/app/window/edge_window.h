#pragma once
// The desktop window on Windows: the page that browser mode serves, shown in
// an app window of Microsoft Edge (a window of its own, with no tabs or
// address bar) that uses a profile folder of the program's own. The bridge,
// the events and the token are browser mode's. Without Edge the page opens
// in the default browser.

#include <functional>
#include <string>

#include "app/shell/browser_shell.h"

namespace window {

// Opens the page's address in the app window, started from a thread of its
// own, and calls onClosed once the user has closed it. The app window is
// ended with the program. When Edge is missing or does not start, the page
// opens in the default browser instead (onClosed is then never called: the
// program cannot tell when a browser tab closes) and the reason is logged.
shell::BrowserShell::PageOpener AppWindowOpener(std::string profileDir, std::function<void()> onClosed);

// Where Microsoft Edge is installed, or "" when it is not.
std::string EdgeProgram();

}  // namespace window
