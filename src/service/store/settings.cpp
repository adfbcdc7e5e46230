/*
 * Parses settings.json afresh on each call with parser exceptions turned off, so a hand edit
 * counts from the next read and a malformed file gives a discarded value instead of a throw.
 */
#include "service/store/settings.h"

#include <filesystem>
#include <fstream>

#include <spdlog/spdlog.h>

#include "common/base/path.h"

namespace localservice::store {

nlohmann::json ReadSettings(const std::string& dataDir) {
  auto path = base::Utf8Path(dataDir) / "settings.json";
  std::ifstream in(path);
  if (!in) return nlohmann::json::object();
  auto settings = nlohmann::json::parse(in, nullptr, false);
  if (settings.is_discarded() || !settings.is_object()) {
    spdlog::warn("服务设置文件 {} 不是有效的 JSON，已忽略", path.string());
    return nlohmann::json::object();
  }
  return settings;
}

}  // namespace localservice::store
