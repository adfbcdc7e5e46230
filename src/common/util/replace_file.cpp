/*
 * Replaces a file's content by writing a temporary file beside it and renaming that over the
 * target. The order is fixed: set the mode, write, sync, close, rename, then sync the folder.
 */
#include "common/util/replace_file.h"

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

namespace util {

base::Status ReplaceFile(const std::string& path, std::string_view content, mode_t mode) {
  std::string temporary = path + ".tmp-XXXXXX";
  // mkstemp fills in the X's in place, so the name now refers to the real file.
  base::UniqueFd fd(::mkstemp(temporary.data()));
  if (!fd.ok()) return base::Fail(base::PathError("open", temporary, errno));
  // Whatever goes wrong from here, the target keeps its old content.
  auto discard = [&temporary](base::Error error) {
    ::unlink(temporary.c_str());
    return base::Fail(std::move(error));
  };
  // mkstemp creates the file with owner-only access. Each error is built from errno before
  // discard's unlink can change it.
  if (base::sys::SetMode(fd.get(), mode) != 0) return discard(base::PathError("chmod", temporary, errno));
  if (auto written = base::WriteAll(fd.get(), temporary, content); !written) return discard(written.error());
  // Synced before the rename, so the target's name does not come to point at unwritten data after
  // a crash.
  if (base::sys::Sync(fd.get()) != 0) return discard(base::PathError("sync", temporary, errno));
  if (fd.Close() != 0) return discard(base::PathError("close", temporary, errno));
  if (base::sys::ReplaceName(temporary.c_str(), path.c_str()) != 0) return discard(base::PathError("rename", path, errno));
  // The rename itself reaches the disk with the folder's entry.
  std::string folder = base::Utf8Text(base::Utf8Path(path).parent_path());
  base::sys::SyncFolder(folder);
  return {};
}

}  // namespace util
