#pragma once
// The PowerShell scripts behind shortcuts, the codec package, fonts and
// toasts. Every outside value enters as a PowerShellLiteral, so nothing in a
// path or text is expanded or ends its string.

#include <string>

namespace platform::windows {

// Creates or replaces the shortcut at `shortcutPath` that starts programPath
// in workingDir.
std::string ShortcutScript(const std::string& shortcutPath, const std::string& programPath,
                           const std::string& workingDir);

// Installs the app package at `packagePath`.
std::string AppxScript(const std::string& packagePath);

// Registers the font file already copied to systemPath (read from localPath
// for its family name) in the system's font table, in a job given 10 s.
std::string FontRegistrationScript(const std::string& localPath, const std::string& systemPath);

// Prints "True" when the font table has a value whose name contains
// `baseName` or whose data contains `fileName`, otherwise "False".
std::string FontQueryScript(const std::string& baseName, const std::string& fileName);

// Shows a toast with a title and a message under the application id appId.
std::string ToastScript(const std::string& appId, const std::string& title, const std::string& message);

}  // namespace platform::windows
