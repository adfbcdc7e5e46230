#pragma once
// The text of a freedesktop desktop entry (a ".desktop" launcher).

#include <string>
#include <string_view>

namespace platform::linux_desktop {

// A value of type string: backslash, newline, tab and carriage return
// escaped, and a leading space kept (readers trim leading white space).
std::string EscapeValue(std::string_view text);

// One Exec argument: always double-quoted, with '"', '`', '$' and '\'
// backslash-escaped inside the quotes and '%' doubled so it is not read as a
// field code; then escaped as a string value, since readers undo the string
// escapes before the quoting.
std::string ExecArgument(std::string_view argument);

// The whole launcher: [Desktop Entry] with Type=Application, Name, Exec
// (just the program), Path (its working folder) and Terminal=false.
std::string DesktopEntryText(std::string_view name, std::string_view programPath, std::string_view workingDir);

}  // namespace platform::linux_desktop
