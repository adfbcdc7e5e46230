/*
 * Replaces files by rename, reporting failure as -1 with errno on both platforms; on POSIX,
 * SyncFolder afterwards flushes the renamed entry.
 */
#include "base/sys.h"

#include <cstdio>

#ifdef _WIN32
#include <windows.h>

#include <cerrno>
#else
#include "base/unique_fd.h"
#endif

namespace base::sys {

#ifdef _WIN32

int ReplaceName(const char* from, const char* to) {
  // Write-through waits until the move is on disk, leaving SyncFolder nothing to do here.
  if (MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return 0;
  switch (GetLastError()) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      errno = ENOENT;
      break;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
      errno = EACCES;
      break;
    default:
      errno = EIO;
  }
  return -1;
}

void SyncFolder(const std::string&) {}

#else

int ReplaceName(const char* from, const char* to) { return ::rename(from, to); }

void SyncFolder(const std::string& folder) {
  // An empty path means the current folder; a failed open or sync goes unreported.
  UniqueFd dir(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.ok()) ::fsync(dir.get());
}

#endif

}  // namespace base::sys
