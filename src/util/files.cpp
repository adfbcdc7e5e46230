/*
 * File helpers on POSIX calls that report a failure as a value naming the operation, the path and
 * the system's reason. Writing and copying both end in WriteAll, which deals with short and
 * interrupted writes, and the writers check the close as well because it can still report a failed
 * write. Targets are emptied and written in place, so a failure midway leaves a partial file.
 */
#include "util/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "platform/platform.h"
#include "util/paths.h"
#include "util/syserror.h"
#include "util/unique_fd.h"

namespace util {

// write may take fewer bytes than offered, so the accepted part is cut from the view and the rest
// offered again: 100 bytes with 60 taken leaves 40. Empty content succeeds without a call. The
// descriptor stays open for the caller.
Status WriteAll(int fd, const std::string& path, std::string_view content) {
  while (!content.empty()) {
    ssize_t written = ::write(fd, content.data(), content.size());
    // A signal came before any byte was taken, so the same bytes are offered again.
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) return Fail(PathError("write", path, errno));
    content.remove_prefix(static_cast<size_t>(written));
  }
  return {};
}

// Copies from the current offsets until read gives 0, the end of the file. Each chunk is written
// out in full before the next read, so memory use stays at 64 KiB whatever the file's size.
Status CopyBytes(int in, int out, const std::string& source, const std::string& target) {
  char buffer[64 * 1024];
  for (;;) {
    ssize_t got = ::read(in, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return Fail(PathError("read", source, errno));
    if (got == 0) return {};
    if (auto written = WriteAll(out, target, std::string_view(buffer, static_cast<size_t>(got))); !written) {
      return written;
    }
  }
}

namespace {

using Fd = util::UniqueFd;

// Writes through an already opened target and closes it, reporting the first error.
Status WriteAndClose(Fd& fd, const std::string& path, std::string_view content) {
  Status status = WriteAll(fd.get(), path, content);
  // Close stands first in the condition so that it runs even after a failed write; its own error
  // counts only when the write succeeded.
  if (fd.Close() != 0 && status) status = Fail(PathError("close", path, errno));
  return status;
}

Status CopyFileBytes(const std::string& source, const std::string& target, bool flush) {
  Fd in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
  if (!in.ok()) return Fail(PathError("open", source, errno));
  // Opening empties the target before the first byte is read, so source and target must be
  // different files.
  Fd out(::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (!out.ok()) return Fail(PathError("open", target, errno));

  if (auto copied = CopyBytes(in.get(), out.get(), source, target); !copied) return copied;
  // The sync needs the open descriptor, so it comes before the close.
  if (flush && ::fsync(out.get()) != 0) return Fail(PathError("sync", target, errno));
  if (out.Close() != 0) return Fail(PathError("close", target, errno));
  return {};
}

// stat follows links, so a link to a folder counts as one. Any stat failure reads as "not a
// folder".
bool IsDir(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The last element of a path, ignoring trailing separators: "a/b/" -> "b".
std::string BaseName(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return std::filesystem::path(path).filename().string();
}

}  // namespace

// Creates the missing folders from the top down: "/a/b" tries "/a" and then "/a/b". Folders that
// exist already keep their mode.
Status MkdirAll(const std::string& path, mode_t mode) {
  if (IsDir(path)) return {};
  std::string prefix;
  for (const auto& part : std::filesystem::path(path)) {
    prefix = prefix.empty() ? part.string() : (std::filesystem::path(prefix) / part).string();
    if (part.empty() || part == "/" || part == ".") continue;
    if (::mkdir(prefix.c_str(), mode) == 0) continue;
    // Saved at once, because the stat inside IsDir may overwrite errno.
    int error = errno;
    // The folder may exist already or have been made by another process just now, and both are
    // fine. Anything else in its place is reported as "not a directory".
    if (error == EEXIST) {
      if (IsDir(prefix)) continue;
      error = ENOTDIR;
    }
    return Fail(PathError("mkdir", prefix, error));
  }
  return {};
}

Result<std::string> ReadFile(const std::string& path) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.ok()) return Fail(PathError("open", path, errno));
  std::string content;
  char buffer[64 * 1024];
  for (;;) {
    ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return Fail(PathError("read", path, errno));
    if (got == 0) return content;
    content.append(buffer, static_cast<size_t>(got));
  }
}

// `mode` applies only when the file is created, and the umask narrows it; an existing file keeps
// its permissions.
Status WriteFileWithMode(const std::string& path, std::string_view content, mode_t mode) {
  Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode));
  if (!fd.ok()) return Fail(PathError("open", path, errno));
  return WriteAndClose(fd, path, content);
}

Status WritePrivateFile(const std::string& path, std::string_view content) {
  Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  if (!fd.ok()) return Fail(PathError("open", path, errno));
  // The mode passed to open does not touch an existing file, so its permissions are narrowed here,
  // before any content is written.
  if (::fchmod(fd.get(), 0600) != 0) return Fail(PathError("chmod", path, errno));
  return WriteAndClose(fd, path, content);
}

// Removes a file or an empty folder. For a file in a folder without write permission, unlink fails
// with EACCES and rmdir with ENOTDIR, and EACCES is reported.
Status RemoveFile(const std::string& path) {
  if (::unlink(path.c_str()) == 0) return {};
  int unlinkError = errno;
  if (::rmdir(path.c_str()) == 0) return {};
  int rmdirError = errno;
  // rmdir's reason is the telling one, unless the path was no folder at all.
  return Fail(PathError("remove", path, rmdirError == ENOTDIR ? unlinkError : rmdirError));
}

// A dangling link, or a path that may not be searched, also counts as missing.
bool CheckFileExists(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

// No content is refused, while empty content writes an empty file.
Status WriteFile(const std::string& path, std::optional<std::string_view> content) {
  if (!content) return Fail("文件内容为空");
  return WriteFileWithMode(path, *content, 0666);
}

Status CopyFile(const std::string& source, const std::string& target) { return CopyFileBytes(source, target, true); }

// "/x/clip.mp4" lands in the home folder as "Desktop/clip.mp4", over any file of that name. The
// Desktop folder itself is not created here.
Status CopyFileToDesktop(const std::string& path) {
  auto home = UserHomeDir();
  if (!home) return Fail(home.error());
  std::string target = (std::filesystem::path(*home) / "Desktop" / BaseName(path)).string();
  return CopyFileBytes(path, target, false);
}

Status OpenFilePath(const std::string& path) {
  if (!CheckFileExists(path)) return Fail("文件路径不存在: {}", path);
  return platform::RevealInFileManager(path);
}

Status OpenFile(const std::string& path) {
  if (!CheckFileExists(path)) return Fail("文件路径不存在: {}", path);
  return platform::OpenWithDefaultProgram(path);
}

}  // namespace util
