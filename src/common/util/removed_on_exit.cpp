/*
 * Deletes the collected paths when their owner is destroyed.
 */
#include "common/util/removed_on_exit.h"

#include <filesystem>
#include <system_error>

#include <spdlog/spdlog.h>

#include "common/base/path.h"

namespace util {

RemovedOnExit::~RemovedOnExit() {
  for (const std::string& path : paths_) {
    std::error_code error;
    // The error_code form does not throw for filesystem errors, so the remaining paths still get
    // their turn.
    std::filesystem::remove(base::Utf8Path(path), error);
    if (error) spdlog::warn("删除临时文件失败: {}: {}", path, error.message());
  }
}

}  // namespace util
