/*
 * Replaces a file whole: the content is written to a temporary file, synced and closed, and only
 * then renamed over the target, so a reader finds the old content or the new, not a part.
 */
#include "util/replace_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "base/files.h"
#include "base/syserror.h"
#include "base/unique_fd.h"

namespace util {

base::Status ReplaceFile(const std::string& path, std::string_view content, mode_t mode) {
  // It sits beside the target because rename cannot cross file systems. mkstemp writes the chosen
  // name over the six X's in this string.
  std::string temporary = path + ".tmp-XXXXXX";
  base::UniqueFd fd(::mkstemp(temporary.data()));
  if (!fd.ok()) return base::Fail(base::PathError("open", temporary, errno));
  // Whatever goes wrong from here, the target keeps its old content.
  auto discard = [&temporary](base::Error error) {
    ::unlink(temporary.c_str());
    return base::Fail(std::move(error));
  };
  // mkstemp creates the file for its owner only, so the wanted mode is set explicitly. PathError
  // takes errno before discard's unlink can change it.
  if (::fchmod(fd.get(), mode) != 0) return discard(base::PathError("chmod", temporary, errno));
  if (auto written = base::WriteAll(fd.get(), temporary, content); !written) return discard(written.error());
  if (::fsync(fd.get()) != 0) return discard(base::PathError("sync", temporary, errno));
  if (fd.Close() != 0) return discard(base::PathError("close", temporary, errno));
  if (::rename(temporary.c_str(), path.c_str()) != 0) return discard(base::PathError("rename", path, errno));
  // The rename itself reaches the disk with the folder's entry.
  std::string folder = std::filesystem::path(path).parent_path().string();
  base::UniqueFd dir(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // The new file is already in place, so a failure here is not reported.
  if (dir.ok()) ::fsync(dir.get());
  return {};
}

}  // namespace util
