#pragma once
// The main bound object: what the page asks of the backend beyond settings
// and service calls. It keeps the window context, set at start-up.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#ifdef _WIN32
// windows.h names DeleteFile as a macro of its own. Included here first, it
// cannot bring the macro back after the line below, whatever includes it.
#include <windows.h>
#undef DeleteFile
#endif

#include "app/api/http_api.h"
#include "app/api/user.h"
#include "common/base/result.h"
#include "app/core/voices.h"
#include "app/events/events.h"
#include "app/handler/login.h"
#include "app/shell/shell.h"
#include "app/upload/upload.h"

namespace shell {
class Context;
}

namespace core {

class Core {
 public:
  void Start(shell::Context* context) {
    context_.store(context);
    events_.Start(context);
  }

  // Files and the desktop.
  base::Status OpenFilePath(const std::string& path);
  base::Status OpenFile(const std::string& path);
  base::Status CopyFileToDesktop(const std::string& path);
  base::Result<int64_t> FileSize(const std::string& path);
  void DeleteFile(const std::string& path);
  base::Result<std::string> OpenFileDialog(const shell::DialogOptions& options);
  base::Result<std::vector<std::string>> OpenMultipleFilesDialog(const shell::DialogOptions& options);
  base::Status ShowMessage(const std::string& title, const std::string& message);
  base::Result<std::vector<unsigned char>> ReadFile(const std::string& path);

  // Workbench media tools (media.cpp).
  base::Result<std::string> MergeVideos(const std::vector<std::string>& paths);
  std::string DetectGPUAcceleration();
  base::Result<nlohmann::json> BlurSubtitle(const std::string& path, int64_t top, int64_t height);
  base::Result<bool> GenerateKeyFrame(int64_t id, const std::string& path);
  base::Result<std::vector<std::string>> GetKeyFrameList(int64_t id);
  base::Result<std::string> ExtractAudio(const std::string& path, double start, double duration);
  base::Result<std::string> MergeAudio(const std::vector<std::string>& paths);

  // The local voice library (voices.cpp).
  base::Result<SavedVoice> SaveVoice(const std::string& path, const std::string& name);
  base::Result<std::vector<SavedVoice>> GetSavedVoices();
  base::Status DeleteSavedVoice(const std::string& id);

  // Voice cloning on the service (voice_clone.cpp): the answer's data object.
  base::Result<nlohmann::json> CloneVoice(const std::string& path, const std::string& name);

  // Subtitle fonts (fonts.cpp): fetched into ./fonts, optionally installed.
  base::Status DownloadAndInstallFont(const std::string& name, const std::string& url, bool install);

  // The updater and the codec package (updates.cpp). After the updater has
  // started, the window quits half a second later.
  base::Status RunUpdateProgram(const std::string& updateFiles);
  base::Status InstallAppxPackage(const std::string& path);

  // Source video submission (parse.cpp): checks the file, then compresses,
  // uploads and submits it, reporting "parseVideo" events. One at a time in
  // the whole process; returns when the submission has ended.
  base::Status ParseVideo(int64_t id, const std::string& path, const std::string& parsedata);
  // The pauses between upload retries; tests shorten them.
  void SetUploadWaits(const upload::Waits& waits) { uploadWaits_ = waits; }
  // Stops the running submission, if any (its FFmpeg runs are killed, its
  // uploads abort, its files are deleted) and returns once it has ended, or
  // after kStopWait.
  void StopParseVideo();
  static constexpr std::chrono::seconds kStopWait{10};

  // The application is closing: whatever runs on its context stops, the
  // running submission first; later submissions stop at once.
  void Shutdown();
  // The user has signed out: the running submission is told to stop, the
  // user record goes, and it returns once the submission has ended.
  void SignedOut();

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
  events::Events events_;  // emits through the window context
  api::HttpApi* httpApi_ = nullptr;
  handler::PushChannel* channel_ = nullptr;
  mutable std::mutex userMutex_;  // guards userInfo_, replaced as a whole by each sign-in
  std::optional<api::UserInfo> userInfo_;
  // The application context of submissions, stopped by Shutdown.
  std::stop_source appContext_;
  upload::Waits uploadWaits_;
  class RunningSubmission;
  void RequestStopParseVideo();
  void WaitParseVideoEnded();
  std::mutex submissionMutex_;  // guards submissionStop_
  std::condition_variable submissionEnded_;
  std::stop_source* submissionStop_ = nullptr;  // the running submission's, while one runs
};

}  // namespace core
