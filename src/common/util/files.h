#pragma once
// Small file operations, and asking the desktop to show or open a file.
// Errors read like "open /x/y: no such file or directory".

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

#include "common/base/result.h"

#ifdef _WIN32
// windows.h (which spdlog and others include) defines CopyFile as a macro for
// its A and W forms; where both are seen, this header's name wins.
#undef CopyFile
#endif

namespace util {

// Creates the folder and any missing parents with permissions `mode` (less
// the umask). A folder that already exists is fine; a file in the way is not.
base::Status MkdirAll(const std::string& path, mode_t mode);

// The whole content of a file.
base::Result<std::string> ReadFile(const std::string& path);

// Creates or truncates `path` with permissions `mode` (less the umask; an
// existing file keeps its own) and writes `content`.
base::Status WriteFileWithMode(const std::string& path, std::string_view content, mode_t mode);

// Removes one file or one empty folder.
base::Status RemoveFile(const std::string& path);

// True when the path's information can be read (a file or a folder).
bool CheckFileExists(const std::string& path);

// Writes `content` to `path` (created or truncated, permissions 0666 less the
// umask). Absent content, as distinct from empty content, fails with
// "文件内容为空" and creates nothing; empty content makes an empty file.
base::Status WriteFile(const std::string& path, std::optional<std::string_view> content);

// Copies every byte of `source` to `target` (created or truncated, 0666) and
// flushes the target to disk.
base::Status CopyFile(const std::string& source, const std::string& target);

// The size in bytes of the regular file at `path`. A missing path fails with
// "文件不存在: %s"; a folder or any other kind of file with
// "不是普通文件: %s".
base::Result<int64_t> FileSize(const std::string& path);

// Copies the file into the "Desktop" folder of the user's home folder under
// its own name, replacing a file of that name.
base::Status CopyFileToDesktop(const std::string& path);

// Shows the file's folder with the file selected. A missing path fails with
// "文件路径不存在: %s" and starts nothing; otherwise only failing to start
// the file manager is an error.
base::Status OpenFilePath(const std::string& path);

// Opens the file with its default program, under the same rules.
base::Status OpenFile(const std::string& path);

}  // namespace util
