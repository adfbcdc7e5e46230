/*
 * Offers the page window control, link opening and folder listing as bridge methods, and reads the
 * JSON form of the file dialog options. The registered lambdas keep a reference to the shell, so
 * it must outlive their use through the bridge. Failures come back as error values, or as
 * exceptions that Bridge::Call turns into errors.
 */
#include "app/shell/runtime.h"

#include <algorithm>
#include <filesystem>

#include "common/base/env.h"
#include "common/base/path.h"
#include "app/shell/bridge.h"
#include "app/shell/shell.h"

namespace shell {

namespace fs = std::filesystem;

// A missing key gives "", while a value of another type throws; for bound methods ReadArgument
// turns that into an argument error.
void from_json(const nlohmann::json& j, FileFilter& filter) {
  filter.displayName = j.value("DisplayName", "");
  filter.pattern = j.value("Pattern", "");
}

void from_json(const nlohmann::json& j, DialogOptions& options) {
  // value() throws on null, so a null argument has to leave early and keep the defaults.
  if (j.is_null()) return;
  options.title = j.value("Title", "");
  options.defaultDirectory = j.value("DefaultDirectory", "");
  options.defaultFilename = j.value("DefaultFilename", "");
  if (j.contains("Filters") && j["Filters"].is_array()) options.filters = j["Filters"].get<std::vector<FileFilter>>();
  options.showHiddenFiles = j.value("ShowHiddenFiles", false);
  options.canCreateDirectories = j.value("CanCreateDirectories", false);
  options.resolvesAliases = j.value("ResolvesAliases", false);
  options.treatPackagesAsDirectories = j.value("TreatPackagesAsDirectories", false);
}

// With a minimum of 1024, both 0 and 800 give 1024, and 1280 stays 1280.
int InitialExtent(int configured, int minimum) { return std::max(configured, minimum); }

namespace {

bool IsWebAddress(const std::string& url) {
  return url.starts_with("http://") || url.starts_with("https://") || url.starts_with("mailto:");
}

}  // namespace

void RegisterWindowOperations(Bridge& bridge, Shell& shell) {
  bridge.Bind("runtime.Environment", [&shell] { return nlohmann::json{{"shell", shell.Kind()}}; });
  bridge.Bind("runtime.Window.SetSize", [&shell](int width, int height) { shell.SetSize(width, height); });
  bridge.Bind("runtime.Window.Minimise", [&shell] { shell.Minimise(); });
  bridge.Bind("runtime.Window.Maximise", [&shell] { shell.Maximise(); });
  bridge.Bind("runtime.Window.Restore", [&shell] { shell.Restore(); });
  bridge.Bind("runtime.Window.IsMaximised", [&shell] { return shell.IsMaximised(); });
  bridge.Bind("runtime.Window.Quit", [&shell] { shell.Quit(); });
  bridge.Bind("runtime.Window.Reload", [&shell] { shell.Reload(); });
  bridge.Bind("runtime.Window.StartDrag", [&shell] { shell.StartDrag(); });
  bridge.Bind("runtime.Browser.OpenURL", [&shell](std::string url) -> base::Status {
    // Other schemes, such as file:, stop here and do not reach the shell.
    if (!IsWebAddress(url)) return base::Fail("only web addresses can be opened: {}", url);
    shell.OpenURL(url);
    return {};
  });
}

base::Result<nlohmann::json> ListDirectory(const std::string& requested) {
  std::string folder = requested;
  if (folder.empty()) {
    folder = base::NonEmptyEnv("HOME").value_or("/");
  }
  std::error_code error;
  // Makes the path absolute and folds dots by text alone, without following links: "/home/a/../b"
  // becomes "/home/b".
  fs::path path = fs::absolute(base::Utf8Path(folder), error).lexically_normal();
  if (error) return base::Fail("cannot read folder {}: {}", folder, error.message());
  // With this option a folder that may not be read gives an empty list, while a missing one gives
  // an error.
  fs::directory_iterator it(path, fs::directory_options::skip_permission_denied, error);
  if (error) return base::Fail("cannot read folder {}: {}", path.string(), error.message());

  std::vector<nlohmann::json> folders, files;
  for (const auto& entry : it) {
    std::string name = entry.path().filename().string();
    if (name.starts_with(".")) continue;
    // A failed check counts as false, so a dangling link is listed as a file of size 0.
    std::error_code ignored;
    bool isFolder = entry.is_directory(ignored);
    nlohmann::json item{{"name", name}, {"path", entry.path().string()}, {"dir", isFolder}, {"size", 0}};
    if (!isFolder) item["size"] = entry.is_regular_file(ignored) ? entry.file_size(ignored) : 0;
    (isFolder ? folders : files).push_back(std::move(item));
  }
  // Names compare byte by byte, so "Z" sorts before "a".
  auto byName = [](const nlohmann::json& a, const nlohmann::json& b) { return a["name"] < b["name"]; };
  std::sort(folders.begin(), folders.end(), byName);
  std::sort(files.begin(), files.end(), byName);
  nlohmann::json entries = folders;
  for (auto& file : files) entries.push_back(std::move(file));
  return nlohmann::json{{"path", path.string()}, {"parent", path.parent_path().string()}, {"entries", entries}};
}

void RegisterFileListing(Bridge& bridge) {
  bridge.Bind("runtime.Files.List", [](std::string folder) { return ListDirectory(folder); });
}

}  // namespace shell
