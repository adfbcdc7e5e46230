/*
 * Moves bytes between memory, descriptors and files, stopping at the first failed system call and
 * returning it with its path. WriteAll is the base: CopyBytes passes it each block it reads, and
 * CopyFileBytes and WriteFileSettingMode open the files around these loops.
 */
#include "common/base/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "common/base/syserror.h"
#include "common/base/sys.h"
#include "common/base/unique_fd.h"

namespace base {

Status WriteAll(int fd, const std::string& path, std::string_view content) {
  while (!content.empty()) {
    ssize_t written = ::write(fd, content.data(), content.size());
    // A signal interrupted the call before any byte was written, so the same bytes are tried
    // again.
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) return Fail(PathError("write", path, errno));
    // A write may take fewer bytes than offered: if 4 of 10 are written, the next round offers the
    // other 6.
    content.remove_prefix(static_cast<size_t>(written));
  }
  return {};
}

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

Status CopyFileBytes(const std::string& source, const std::string& target, bool flush) {
  UniqueFd in(::open(source.c_str(), O_RDONLY | sys::kOpenFlags));
  if (!in.ok()) return Fail(PathError("open", source, errno));
  UniqueFd out(::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | sys::kOpenFlags, 0666));
  if (!out.ok()) return Fail(PathError("open", target, errno));

  if (auto copied = CopyBytes(in.get(), out.get(), source, target); !copied) return copied;
  if (flush && sys::Sync(out.get()) != 0) return Fail(PathError("sync", target, errno));
  // Closed by hand because the destructor discards the result, and a close can report a late write
  // error.
  if (out.Close() != 0) return Fail(PathError("close", target, errno));
  return {};
}

Status WriteFileSettingMode(const std::string& path, std::string_view content, mode_t mode) {
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | sys::kOpenFlags, mode));
  if (!fd.ok()) return Fail(PathError("open", path, errno));
  // open applies the mode only to a file it creates, and less the umask, so it is set again here.
  if (sys::SetMode(fd.get(), mode) != 0) return Fail(PathError("chmod", path, errno));
  Status status = WriteAll(fd.get(), path, content);
  // The close runs even after a failed write, but its error never replaces the earlier one.
  if (fd.Close() != 0 && status) status = Fail(PathError("close", path, errno));
  return status;
}

}  // namespace base
