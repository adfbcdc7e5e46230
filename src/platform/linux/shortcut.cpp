/*
 * Works out where a launcher belongs on the desktop and writes it there. CreateDesktopShortcut
 * takes the path from DesktopShortcutPath and the text from DesktopEntryText, and a launcher
 * already at that path is overwritten.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

#include "platform/linux/desktop_entry.h"
#include "platform/platform.h"
#include "util/syserror.h"

namespace platform {

namespace {

// Writes the launcher and gives it mode 0755 (also when it existed with
// another mode), since desktops only start launchers marked executable.
util::Status WriteLauncher(const std::string& path, std::string_view text) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0755);
  if (fd < 0) return util::Fail(util::PathError("open", path, errno));
  util::Status status;
  // The umask cuts the mode given to open: with 077 a new file would get 0700. Setting it on the
  // descriptor avoids that.
  if (fchmod(fd, 0755) != 0) status = util::Fail(util::PathError("chmod", path, errno));
  while (status && !text.empty()) {
    ssize_t written = write(fd, text.data(), text.size());
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) {
      status = util::Fail(util::PathError("write", path, errno));
      break;
    }
    // write may take only part of the text: after 100 of 300 bytes the next round sends the other
    // 200.
    text.remove_prefix(static_cast<size_t>(written));
  }
  // close can report a late write error, but an earlier failure is kept because it came first.
  if (close(fd) != 0 && status) status = util::Fail(util::PathError("close", path, errno));
  return status;
}

}  // namespace

std::optional<std::string> DesktopShortcutPath(const std::string& name) {
  std::optional<std::string> home = HomeDir();
  if (!home) return std::nullopt;
  return *home + "/Desktop/" + name + ".desktop";
}

util::Status CreateDesktopShortcut(const std::string& name, const std::string& programPath,
                                   const std::string& workingDir) {
  std::optional<std::string> path = DesktopShortcutPath(name);
  if (!path) return util::Fail(util::Error(HomeDirMissingText()));
  return WriteLauncher(*path, linux_desktop::DesktopEntryText(name, programPath, workingDir));
}

}  // namespace platform
