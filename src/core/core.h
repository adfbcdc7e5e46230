#pragma once
// The main bound object: what the page asks of the backend beyond settings
// and service calls. It keeps the window context, set at start-up.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "api/http_api.h"
#include "api/user.h"
#include "core/voices.h"
#include "handler/login.h"
#include "shell/shell.h"
#include "util/result.h"

namespace shell {
class Context;
}

namespace core {

class Core {
 public:
  void Start(shell::Context* context) { context_.store(context); }

  // Files and the desktop.
  util::Status OpenFilePath(const std::string& path);
  util::Status OpenFile(const std::string& path);
  util::Status CopyFileToDesktop(const std::string& path);
  void DeleteFile(const std::string& path);
  util::Result<std::string> OpenFileDialog(const shell::DialogOptions& options);
  util::Result<std::vector<std::string>> OpenMultipleFilesDialog(const shell::DialogOptions& options);
  util::Status ShowMessage(const std::string& title, const std::string& message);
  util::Result<std::vector<unsigned char>> ReadFile(const std::string& path);

  // Workbench media tools (media.cpp).
  util::Result<std::string> MergeVideos(const std::vector<std::string>& paths);
  std::string DetectGPUAcceleration();
  util::Result<nlohmann::json> BlurSubtitle(const std::string& path, int64_t top, int64_t height);
  util::Result<bool> GenerateKeyFrame(int64_t id, const std::string& path);
  util::Result<std::vector<std::string>> GetKeyFrameList(int64_t id);
  util::Result<std::string> ExtractAudio(const std::string& path, double start, double duration);
  util::Result<std::string> MergeAudio(const std::vector<std::string>& paths);

  // The local voice library (voices.cpp).
  util::Result<SavedVoice> SaveVoice(const std::string& path, const std::string& name);
  util::Result<std::vector<SavedVoice>> GetSavedVoices();
  util::Status DeleteSavedVoice(const std::string& id);

  // The updater and the codec package (updates.cpp). After the updater has
  // started, the window quits half a second later.
  util::Status RunUpdateProgram(const std::string& updateFiles);
  util::Status InstallAppxPackage(const std::string& path);

  // Sign-in and the signed-in user (session.cpp). Attach hands over the
  // service object and the push channel at start-up.
  void Attach(api::HttpApi* httpApi, handler::PushChannel* channel);
  nlohmann::json Login(const std::string& account, const std::string& password);
  nlohmann::json CheckLogin();
  api::types::Resp GetUserInfo();
  // The last user record from Login or GetUserInfo; none before either succeeds.
  std::optional<api::UserInfo> UserInfo() const;

 private:
  std::atomic<shell::Context*> context_{nullptr};
  api::HttpApi* httpApi_ = nullptr;
  handler::PushChannel* channel_ = nullptr;
  mutable std::mutex userMutex_;  // guards userInfo_, replaced as a whole by each sign-in
  std::optional<api::UserInfo> userInfo_;
};

}  // namespace core
