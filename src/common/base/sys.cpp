/*
 * Implements positioned reads, replacing renames and folder syncing once for Windows and once for
 * POSIX. The Windows half translates system errors into errno, so callers handle failures the same
 * way on both.
 */
#include "common/base/sys.h"

#include <algorithm>
#include <cstdio>

#ifdef _WIN32
#include <windows.h>

#include <cerrno>
#else
#include "common/base/unique_fd.h"
#endif

namespace base::sys {

#ifdef _WIN32

int ReplaceName(const char* from, const char* to) {
  if (MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return 0;
  // Errors outside these cases become EIO, which keeps errno set on every failure.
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

ssize_t ReadAt(int fd, void* buffer, size_t size, int64_t offset) {
  HANDLE file = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
  if (file == INVALID_HANDLE_VALUE) {
    errno = EBADF;
    return -1;
  }
  // The 64-bit offset travels as two 32-bit halves: 4294967301 gives Offset 5 and OffsetHigh 1.
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  DWORD got = 0;
  // ReadFile counts in 32 bits, so one call asks for at most 1 GiB and a larger request comes back
  // short.
  DWORD asked = static_cast<DWORD>(std::min<size_t>(size, 1u << 30));
  if (ReadFile(file, buffer, asked, &got, &at)) return got;
  if (GetLastError() == ERROR_HANDLE_EOF) return 0;
  errno = EIO;
  return -1;
}

#else

int ReplaceName(const char* from, const char* to) { return ::rename(from, to); }

ssize_t ReadAt(int fd, void* buffer, size_t size, int64_t offset) {
  return ::pread(fd, buffer, size, static_cast<off_t>(offset));
}

// Best effort: a folder that cannot be opened or synced is passed over silently.
void SyncFolder(const std::string& folder) {
  UniqueFd dir(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.ok()) ::fsync(dir.get());
}

#endif

}  // namespace base::sys
