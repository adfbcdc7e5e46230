/*
 * Wraps POSIX file calls so that failures come back as a Status or Result naming the operation and
 * path. Reading and writing work on descriptors owned by UniqueFd, so early returns close them
 * too. The desktop copy builds on the folder maker and the home folder lookup, while the two open
 * functions check the path before handing it to the platform layer.
 */
#include "common/util/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "common/base/path.h"
#include "common/base/files.h"
#include "common/base/syserror.h"
#include "common/base/sys.h"
#include "common/base/unique_fd.h"
#include "common/platform/platform.h"
#include "common/util/paths.h"

namespace util {

namespace {

using Fd = base::UniqueFd;

// Writes through an already opened target and closes it, reporting the first error.
base::Status WriteAndClose(Fd& fd, const std::string& path, std::string_view content) {
  base::Status status = base::WriteAll(fd.get(), path, content);
  // Closes even after a failed write; a close error is reported only when the write succeeded, so
  // the first cause is kept.
  if (fd.Close() != 0 && status) status = base::Fail(base::PathError("close", path, errno));
  return status;
}

// stat follows symbolic links, so a link to a folder counts as one.
bool IsDir(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The last element of a path, ignoring trailing separators: "a/b/" -> "b".
std::string BaseName(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return base::Utf8Text(base::Utf8Path(path).filename());
}

}  // namespace

// Walks down from the root, making one level at a time: "/a/b" tries "/a", then "/a/b". Folders
// made before a failure stay.
base::Status MkdirAll(const std::string& path, mode_t mode) {
  if (IsDir(path)) return {};
  // The root ("/", or a drive such as "C:\" on Windows) is never made; each
  // folder below it is.
  const std::filesystem::path whole = base::Utf8Path(path);
  std::filesystem::path folder = whole.root_path();
  for (const auto& part : whole.relative_path()) {
    folder /= part;
    // A trailing separator gives an empty part and "." names the folder already reached, so
    // neither needs making.
    if (part.empty() || part == ".") continue;
    const std::string prefix = base::Utf8Text(folder);
    if (base::sys::MakeDir(prefix.c_str(), mode) == 0) continue;
    // Saved now because the stat inside IsDir may overwrite errno.
    int error = errno;
    // An existing folder is fine, also when another process made it meanwhile; anything else in
    // the way is reported as "not a directory".
    if (error == EEXIST) {
      if (IsDir(prefix)) continue;
      error = ENOTDIR;
    }
    return base::Fail(base::PathError("mkdir", prefix, error));
  }
  return {};
}

base::Result<std::string> ReadFile(const std::string& path) {
  Fd fd(::open(path.c_str(), O_RDONLY | base::sys::kOpenFlags));
  if (!fd.ok()) return base::Fail(base::PathError("open", path, errno));
  std::string content;
  char buffer[64 * 1024];
  for (;;) {
    ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
    // A signal interrupted the read before any data arrived, so try again.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return base::Fail(base::PathError("read", path, errno));
    // Zero bytes means end of file; shorter reads before that are normal and are just appended.
    if (got == 0) return content;
    content.append(buffer, static_cast<size_t>(got));
  }
}

base::Status WriteFileWithMode(const std::string& path, std::string_view content, mode_t mode) {
  // O_TRUNC drops the old content at open, before the first byte is written.
  Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | base::sys::kOpenFlags, mode));
  if (!fd.ok()) return base::Fail(base::PathError("open", path, errno));
  return WriteAndClose(fd, path, content);
}

// Tries unlink first and rmdir second, so no check of the kind is needed beforehand. For a full
// folder rmdir's error is reported; for a file that may not be deleted rmdir says ENOTDIR, so
// unlink's error is used.
base::Status RemoveFile(const std::string& path) {
  if (::unlink(path.c_str()) == 0) return {};
  int unlinkError = errno;
  if (::rmdir(path.c_str()) == 0) return {};
  int rmdirError = errno;
  // rmdir's reason is the telling one, unless the path was no folder at all.
  return base::Fail(base::PathError("remove", path, rmdirError == ENOTDIR ? unlinkError : rmdirError));
}

// Any stat failure gives false, so a dangling link or a path behind an unreadable folder counts as
// missing.
bool CheckFileExists(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

base::Status WriteFile(const std::string& path, std::optional<std::string_view> content) {
  if (!content) return base::Fail("文件内容为空");
  return WriteFileWithMode(path, *content, 0666);
}

base::Status CopyFile(const std::string& source, const std::string& target) { return base::CopyFileBytes(source, target, true); }

base::Result<int64_t> FileSize(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    // ENOTDIR means a parent in the path is a file, so the path cannot exist either.
    if (errno == ENOENT || errno == ENOTDIR) return base::Fail("文件不存在: {}", path);
    return base::Fail(base::PathError("stat", path, errno));
  }
  if (!S_ISREG(info.st_mode)) return base::Fail("不是普通文件: {}", path);
  return static_cast<int64_t>(info.st_size);
}

base::Status CopyFileToDesktop(const std::string& path) {
  auto home = UserHomeDir();
  if (!home) return base::Fail(home.error());
  std::filesystem::path desktop = base::Utf8Path(*home) / "Desktop";
  // A fresh account may have no desktop folder yet; make it as a file manager would.
  if (auto made = MkdirAll(base::Utf8Text(desktop), 0755); !made) return made;
  return base::CopyFileBytes(path, base::Utf8Text(desktop / base::Utf8Path(BaseName(path))), false);
}

base::Status OpenFilePath(const std::string& path) {
  if (!CheckFileExists(path)) return base::Fail("文件路径不存在: {}", path);
  return platform::RevealInFileManager(path);
}

base::Status OpenFile(const std::string& path) {
  if (!CheckFileExists(path)) return base::Fail("文件路径不存在: {}", path);
  return platform::OpenWithDefaultProgram(path);
}

}  // namespace util
