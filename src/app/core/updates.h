#pragma once
// Starting the separate updater, swapping in the copy of itself that it
// leaves behind, and installing the HEVC codec package. The updater and the
// package are outside components; only how they are called is fixed here.
// Also the update-check object that the page reaches as system.Update.

#include <atomic>
#include <functional>
#include <string>

#include <nlohmann/json.hpp>

#include "common/base/result.h"

namespace shell {
class Context;
}

namespace core {

// The answer of Update.CheckUpdate.
struct Tag {
  std::string name;
  std::string tag_name;
  std::string body;
};
void to_json(nlohmann::json& j, const Tag& tag);

// The bound update-check object. The page finds updates by asking the
// service itself; CheckUpdate answers a tag with every field empty.
class Update {
 public:
  void Start(shell::Context* context) { context_.store(context); }
  Tag CheckUpdate() const;

 private:
  std::atomic<shell::Context*> context_{nullptr};
};

namespace updates {

// The updater's file name in the working folder ("update" plus the
// platform's program suffix), and the new copy it leaves for the next start.
std::string UpdaterName();
std::string UpdaterTempName();

// Start-up step: replaces the updater with the copy it left behind, if any.
// Failures are only logged; the old updater then stays.
void handleUpdateTempFile();

// Starts the updater from the working folder, detached, with the update
// file list in Base64 as its one argument; `quit` runs 500 ms later on a
// task of its own. Returns at once.
base::Status RunUpdateProgram(const std::string& updateFiles, std::function<void()> quit);

// Installs the codec package at `path` (relative to the working folder
// unless absolute) through the platform layer.
base::Status InstallAppxPackage(const std::string& path);

}  // namespace updates
}  // namespace core
