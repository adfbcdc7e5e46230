#pragma once
// The few POSIX file calls that Windows' C runtime spells or does
// differently; the rest (read, write, close, unlink, rmdir, stat) is shared.
// On Windows the program's UTF-8 code page makes the narrow names work.

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#ifdef _WIN32
#include <direct.h>
#include <io.h>
#endif

#include <cstdint>
#include <cstring>
#include <string>

namespace base::sys {

#ifdef _WIN32
// Binary mode, or the runtime would write "\r\n" for every "\n"; and no
// inheritance, as close-on-exec gives on Linux.
inline constexpr int kOpenFlags = O_BINARY | O_NOINHERIT;
inline int Sync(int fd) { return ::_commit(fd); }
// Windows files have no owner, group and other permissions to set.
inline int SetMode(int, mode_t) { return 0; }
inline int MakeDir(const char* path, mode_t) { return ::_mkdir(path); }
// Nothing on Windows ends a process by a signal; the number is all there is.
inline std::string SignalName(int signal) { return std::to_string(signal); }
// Opening a pipe or a terminal neither blocks nor takes it over on Windows.
inline constexpr int kOpenNoWait = 0;
#else
inline constexpr int kOpenFlags = O_CLOEXEC;
inline int Sync(int fd) { return ::fsync(fd); }
inline int SetMode(int fd, mode_t mode) { return ::fchmod(fd, mode); }
inline int MakeDir(const char* path, mode_t mode) { return ::mkdir(path, mode); }
// The system's name of a signal: "killed", "segmentation fault".
inline std::string SignalName(int signal) { return ::strsignal(signal); }
// A pipe or a device opens without blocking and never as the terminal.
inline constexpr int kOpenNoWait = O_NONBLOCK | O_NOCTTY;
#endif

// Reads up to `size` bytes at `offset` without moving the shared position,
// so that several readers may share the descriptor; -1 and errno on failure.
ssize_t ReadAt(int fd, void* buffer, size_t size, int64_t offset);

// Gives `from` the name `to`, replacing a file of that name in one step as
// POSIX rename does (Windows' rename refuses an existing target). Sets errno
// on failure.
int ReplaceName(const char* from, const char* to);

// Makes a rename within `folder` durable, where the system needs that asked
// for separately (Linux: an fsync of the folder; on Windows the rename is
// written through already).
void SyncFolder(const std::string& folder);

}  // namespace base::sys
