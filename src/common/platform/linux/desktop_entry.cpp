/*
 * Builds a launcher's text line by line, passing the caller's values through the escaping
 * functions first.
 */
#include "common/platform/linux/desktop_entry.h"

namespace platform::linux_desktop {

std::string EscapeValue(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      case ' ': out += i == 0 ? "\\s" : " "; break;
      default: out += c;
    }
  }
  return out;
}

// The two layers add up: "$" becomes "\$" inside the quotes and "\\$" in the result, and one
// backslash ends up as four.
std::string ExecArgument(std::string_view argument) {
  std::string quoted = "\"";
  for (char c : argument) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    if (c == '%') quoted += '%';
    quoted += c;
  }
  quoted += '"';
  return EscapeValue(quoted);
}

// A newline in a value comes out as the two characters "\n", so it cannot start a line of its own.
std::string DesktopEntryText(std::string_view name, std::string_view programPath, std::string_view workingDir) {
  std::string text = "[Desktop Entry]\n";
  text += "Type=Application\n";
  text += "Name=" + EscapeValue(name) + "\n";
  text += "Exec=" + ExecArgument(programPath) + "\n";
  text += "Path=" + EscapeValue(workingDir) + "\n";
  text += "Terminal=false\n";
  return text;
}

}  // namespace platform::linux_desktop
