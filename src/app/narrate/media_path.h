#pragma once
// Media paths that arrive with a task from the service (the source video,
// speech files, background music) are only ever local files.

#include <string>

#include "common/base/result.h"

namespace narrate {

// Succeeds for an absolute path of a regular file; otherwise fails with
// "媒体文件路径必须是绝对路径: %s" or "媒体文件不存在或不是普通文件: %s".
base::Status CheckMediaPath(const std::string& path);

}  // namespace narrate
