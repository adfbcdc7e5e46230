/*
 * Keeps the settings and the clip presets in files, appends to the error log and empties the two
 * working folders. Settings travel from the record through YAML to the file, and SaveConfig alone
 * then publishes them as the current configuration. After SaveTheme the file can therefore differ
 * from the current configuration until the next SaveConfig. Presets are only checked as JSON; the
 * text itself is what gets stored.
 */
#include "app/config/app_config.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string_view>
#include <system_error>

#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include "common/base/files.h"
#include "common/base/path.h"
#include "common/base/syserror.h"
#include "common/base/sys.h"
#include "app/config/config_yaml.h"
#include "app/config/current.h"
#include "common/util/files.h"
#include "common/util/replace_file.h"

namespace config {

namespace {

constexpr const char* kSettingsFolder = "ql";
constexpr const char* kEmptyPresets = R"({"configs":[]})";

// The path of a file in the settings folder, creating the folder first. A
// folder that cannot be made shows up as the file's own read or write error.
std::string SettingsPath(const char* fileName) {
  (void)util::MkdirAll(kSettingsFolder, 0777);
  // The path is relative, so it follows the process's working folder at the time of the call.
  return std::string(kSettingsFolder) + "/" + fileName;
}

// nlohmann's messages start with an id such as "[json.exception.parse_error.101] ".
std::string DecoderMessage(const nlohmann::json::exception& error) {
  std::string_view text = error.what();
  if (!text.empty() && text.front() == '[') {
    // Without a closing "] " the message is kept whole, so a text that merely starts with a
    // bracket loses nothing.
    size_t end = text.find("] ");
    if (end != std::string_view::npos) text.remove_prefix(end + 2);
  }
  return std::string(text);
}

// The presets document must be a JSON object whose "configs" is a list of objects.
base::Status CheckPresetsDocument(const std::string& text) {
  // Parsed for the check alone and then dropped. Keys inside the list's objects are not looked at,
  // and an empty list passes.
  nlohmann::json document;
  try {
    document = nlohmann::json::parse(text);
  } catch (const nlohmann::json::exception& error) {
    return base::Fail(base::Error(DecoderMessage(error)));
  }
  if (!document.is_object()) return base::Fail("json: expected an object, found {}", document.type_name());
  auto configs = document.find("configs");
  if (configs == document.end()) return base::Fail("json: \"configs\": expected a list, found nothing");
  if (!configs->is_array()) return base::Fail("json: \"configs\": expected a list, found {}", configs->type_name());
  for (size_t i = 0; i < configs->size(); ++i) {
    const nlohmann::json& item = (*configs)[i];
    if (!item.is_object()) return base::Fail("json: \"configs\"[{}]: expected an object, found {}", i, item.type_name());
  }
  return {};
}

// Only the working folders for intermediate files and results may be
// emptied; nothing else the application or the user keeps.
bool IsClearableFolder(const std::string& name) { return name == "temp" || name == "output"; }

}  // namespace

Config AppConfig::GetConfig() const {
  auto text = util::ReadFile(SettingsPath("config.yaml"));
  // A file that cannot be read gives the zero record silently, while one that cannot be fully
  // decoded is logged and still returns the fields that did load.
  if (!text) return Config{};
  DecodedConfig decoded = DecodeConfigYaml(*text);
  if (!decoded.error.empty()) spdlog::error("Failed to unmarshal YAML: {}", decoded.error);
  return decoded.config;
}

// Takes no lock itself: SaveConfig and SaveTheme already hold mu, which is not recursive, so
// locking here would deadlock. The record is encoded before the file is touched, so an encoding
// failure leaves the old settings in place.
base::Status AppConfig::WriteSettings(const Config& config) {
  auto text = EncodeConfigYaml(config);
  if (!text) return base::Fail(text.error());
  return util::ReplaceFile(SettingsPath("config.yaml"), *text, 0644);
}

std::string AppConfig::SaveConfig(const Config& config) {
  std::lock_guard lock(mu);
  if (auto written = WriteSettings(config); !written) return written.error().message;
  // Published only after the write succeeded, so a failed save leaves the running application on
  // its previous settings.
  SetCurrent(config);
  return "";
}

std::string AppConfig::SaveTheme(const std::string& theme) {
  std::lock_guard lock(mu);
  // Only the theme changes: settings that cannot be read are reported, never
  // replaced by zero values.
  const std::string path = SettingsPath("config.yaml");
  Config config;
  // A missing file is not an error: the theme is then saved on top of a zero record.
  if (util::CheckFileExists(path)) {
    auto text = util::ReadFile(path);
    if (!text) return "读取配置失败: " + text.error().message;
    DecodedConfig decoded = DecodeConfigYaml(*text);
    // One bad key is enough to stop. The decoder leaves such a key at zero, and writing the record
    // back would make that zero permanent.
    if (!decoded.error.empty()) return "读取配置失败: " + decoded.error;
    config = decoded.config;
  }
  config.theme = theme;
  return base::ErrorText(WriteSettings(config));
}

void AppConfig::LogErrToFile(const std::string& text) const {
  const char* path = "error.log";
  // O_APPEND places each write at the current end of the file, so earlier entries are kept even
  // when something else writes to the log too.
  int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | base::sys::kOpenFlags, 0644);
  if (fd < 0) {
    spdlog::error("Failed to open log file: {}", base::PathError("open", path, errno).message);
    return;
  }
  // A failed write is logged and falls through, so the descriptor is closed on both paths.
  if (auto written = base::WriteAll(fd, path, text); !written) {
    spdlog::error("Failed to write to log file: {}", written.error().message);
  }
  close(fd);
}

base::Status AppConfig::ClearTemp(const std::string& name) const {
  // The name must match exactly, so something like "temp/.." is refused before a path is built
  // from it.
  if (!IsClearableFolder(name)) return base::Fail("文件夹名称无效: {}", name);
  std::string folder = "./" + name;
  std::error_code error;
  // A folder that does not exist counts as removed without error, so the call also works as plain
  // creation.
  std::filesystem::remove_all(base::Utf8Path(folder), error);
  if (error) return base::Fail(base::PathError("remove", folder, error.value()));
  if (base::sys::MakeDir(folder.c_str(), 0777) != 0) return base::Fail(base::PathError("mkdir", folder, errno));
  return {};
}

std::string AppConfig::GetClipConfigs() {
  std::lock_guard lock(mu);
  auto text = util::ReadFile(SettingsPath("clip_configs.json"));
  return text ? *text : kEmptyPresets;
}

std::string AppConfig::SaveClipConfigs(const std::string& text) {
  std::lock_guard lock(mu);
  // Checked before the file is replaced, so a malformed document leaves the stored presets as they
  // were.
  if (auto checked = CheckPresetsDocument(text); !checked) return "配置格式错误: " + checked.error().message;
  return base::ErrorText(util::ReplaceFile(SettingsPath("clip_configs.json"), text, 0644));
}

}  // namespace config
