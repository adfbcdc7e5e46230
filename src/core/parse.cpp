// Source video submission: Core.ParseVideo and the steps it runs.

#include "core/parse.h"

#include <fmt/format.h>
#include <spdlog/spdlog.h>
#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>

#include "core/core.h"
#include "duration/probe.h"
#include "util/files.h"
#include "util/paths.h"
#include "video/compress.h"

namespace core {

namespace {

// Statuses of the "parseVideo" event.
constexpr int kInProgress = 1;
constexpr int kFinished = 2;
constexpr int kFailed = 3;

// Upload types of the token request.
constexpr int kSoundUpload = 1;
constexpr int kPictureUpload = 2;

// Both texts are used twice, once in the event for the page and once in the returned error.
constexpr const char* kFileMissing = "文件不存在";
constexpr const char* kTooLong = "视频时长不能超过2小时";

// True while a submission runs: at most one in the whole process.
std::atomic<bool> parsing{false};

// Clears the in-progress flag on every way out of a submission.
struct ParsingFlag {
  ~ParsingFlag() { parsing.store(false); }
};

// Deletes the files handed to it when the submission ends.
class TemporaryFiles {
 public:
  TemporaryFiles() = default;
  // A copy would delete the same files a second time, possibly while they are still being
  // uploaded.
  TemporaryFiles(const TemporaryFiles&) = delete;
  TemporaryFiles& operator=(const TemporaryFiles&) = delete;
  ~TemporaryFiles() {
    for (const std::string& path : paths_) {
      // A failed deletion is only logged: a destructor has no result to return, and the outcome of
      // the submission stands.
      if (auto removed = util::RemoveFile(path); !removed)
        spdlog::warn("删除临时文件失败: {}", removed.error().message);
    }
  }

  void Add(const std::vector<std::string>& paths) { paths_.insert(paths_.end(), paths.begin(), paths.end()); }

 private:
  std::vector<std::string> paths_;
};

// Only a file that is not there counts as missing; other lookup failures
// surface in the duration probe.
bool IsMissing(const std::string& path) {
  struct stat info {};
  // errno means something only after a failed call, so the return value is tested first.
  return ::stat(path.c_str(), &info) != 0 && errno == ENOENT;
}

// Duration sets the unit of the count: extractAudio names its file by seconds, compressVideo by
// nanoseconds.
template <class Duration>
std::string UnixTime() {
  auto since = std::chrono::system_clock::now().time_since_epoch();
  return std::to_string(std::chrono::duration_cast<Duration>(since).count());
}

// A temporary file named by the MD5 of `text`.
base::Result<std::string> TemporaryPath(const std::string& text, const std::string& extension) {
  return util::GetOutputDir(util::kTempDir, "", util::GetFileName(text, extension));
}

// Compresses [start, start + length) of the source, or all of it, without
// sound. A failed run is reported under `failure`.
base::Result<std::string> CompressPicture(const std::string& path, const std::string& target,
                                          std::optional<double> start, std::optional<double> length,
                                          const std::string& failure) {
  auto made = video::CompressVideo(path, target, start, length, true);
  if (!made) return base::Fail("{}: {}", failure, made.error().message);
  // A reported success is checked against the disk, so that a missing file shows up here and not
  // later as an upload error.
  if (!util::CheckFileExists(*made)) return base::Fail("压缩后的文件不存在: {}", *made);
  return made;
}

}  // namespace

// Runs its checks from the source file to the sign-in before any work starts. A missing file, an
// overlong source and a failed step also raise a kFailed event; a failed probe, a submission
// already running and a missing sign-in are told through the returned status alone.
base::Status Core::ParseVideo(int64_t id, const std::string& path, const std::string& /*parsedata*/) {
  events::Events& events = events_;
  if (IsMissing(path)) {
    events.ParseVideoEvent(id, kFailed, kFileMissing);
    return base::Fail(kFileMissing);
  }
  auto duration = duration::GetVideoDuration(path);
  if (!duration) return base::Fail(duration.error());
  // A source of exactly 7200 seconds still passes.
  if (*duration > kLongestSourceSeconds) {
    events.ParseVideoEvent(id, kFailed, kTooLong);
    return base::Fail(kTooLong);
  }

  // exchange sets the flag and gives its old value in one step, so two threads cannot both get
  // through. The guard below must come after this line: built earlier, it would let a refused call
  // clear the flag of the submission still running.
  if (parsing.exchange(true)) return base::Fail("上一条未解析完成");
  ParsingFlag clearsOnReturn;

  if (!UserInfo()) return base::Fail("用户信息不存在，请先登录");
  Submission submission{*httpApi_, events, uploadWaits_};
  if (auto done = DoParseVideo(appContext_.get_token(), submission, id, path, *duration); !done) {
    events.ParseVideoEvent(id, kFailed, done.error().message);
    return done;
  }
  events.ParseVideoEvent(id, kFinished, "上传成功");
  return {};
}

// Makes all local files before the first upload, so a source that cannot be converted sends
// nothing. Pictures go up before sound, and the parse request goes last because it needs the file
// records that both uploads return.
base::Status DoParseVideo(std::stop_token context, const Submission& submission, int64_t id, const std::string& path,
                          double duration) {
  submission.events.ParseVideoEvent(id, kInProgress, "视频分析中");
  // Lives until the function returns, which keeps the files on disk while the uploads read them.
  TemporaryFiles made;
  auto sound = extractAudio(path);
  if (!sound) return base::Fail(sound.error());
  // Handed over before compression starts, so the sound file is deleted even when compressVideo
  // fails.
  made.Add(*sound);
  auto pictures = compressVideo(path, duration);
  if (!pictures) return base::Fail(pictures.error());
  made.Add(*pictures);

  submission.events.ParseVideoEvent(id, kInProgress, "上传视频文件中");
  auto pictureFiles = upload::uploadFile(context, submission.httpApi, *pictures, kPictureUpload, submission.waits);
  if (!pictureFiles) {
    spdlog::error("上传视频文件失败: {}", pictureFiles.error().message);
    return base::Fail("上传视频文件失败：{}", pictureFiles.error().message);
  }

  // Stays without a value for a silent source, which SubmitParse passes on as "no audio list" and
  // not as an empty one.
  std::optional<std::vector<api::requst::FilesData>> soundFiles;
  if (!sound->empty()) {
    submission.events.ParseVideoEvent(id, kInProgress, "上传音频文件中");
    auto uploaded = upload::uploadFile(context, submission.httpApi, *sound, kSoundUpload, submission.waits);
    if (!uploaded) {
      spdlog::error("上传音频文件失败: {}", uploaded.error().message);
      return base::Fail("上传音频文件失败：{}", uploaded.error().message);
    }
    soundFiles = std::move(*uploaded);
  }

  submission.events.ParseVideoEvent(id, kInProgress, "文件状态正常，提交解析");
  // The service gets whole seconds, rounded to the nearest with halves going up: 12.5 becomes 13.
  return SubmitParse(submission.httpApi, id, std::llround(duration), *pictureFiles, std::move(soundFiles));
}

base::Result<std::vector<std::string>> extractAudio(const std::string& path) {
  // The probe answers "no sound" for any failure of its own.
  if (!duration::HasAudioStream(path)) return std::vector<std::string>{};
  auto target = TemporaryPath(UnixTime<std::chrono::seconds>(), ".mp3");
  if (!target) return base::Fail("创建临时文件失败：{}", target.error().message);
  if (auto extracted = video::ExtractVideoAudio(path, *target); !extracted) {
    // A half-written sound file belongs to nobody once the extraction failed.
    if (util::CheckFileExists(*target)) (void)util::RemoveFile(*target);
    return base::Fail("音频提取失败: {}", extracted.error().message);
  }
  return std::vector<std::string>{*target};
}

base::Result<std::vector<std::string>> compressVideo(const std::string& path, double duration) {
  // A source of exactly 180 seconds stays one file, and no start or length is given, so the whole
  // picture is taken.
  if (duration <= kPieceSeconds) {
    auto target = TemporaryPath(UnixTime<std::chrono::nanoseconds>(), ".mp4");
    if (!target) return base::Fail("创建临时文件失败: {}", target.error().message);
    auto made = CompressPicture(path, *target, std::nullopt, std::nullopt, "压缩视频失败");
    if (!made) return base::Fail(made.error());
    return std::vector<std::string>{*made};
  }

  // Rounding up gives the remainder its own piece: 400 s / 180 s is 2.2, so three pieces start at
  // 0, 180 and 360. The last one also asks for 180 s although only 40 s are left. The longest
  // accepted source, 7200 s, makes 40 pieces.
  const int count = static_cast<int>(std::ceil(duration / kPieceSeconds));
  std::vector<std::string> pieces;
  for (int j = 0; j < count; ++j) {
    // The index keeps the names apart even if two clock readings are equal.
    auto target = TemporaryPath(UnixTime<std::chrono::nanoseconds>() + std::to_string(j), ".mp4");
    if (!target) return base::Fail("创建临时文件失败: {}", target.error().message);
    auto made =
        CompressPicture(path, *target, j * kPieceSeconds, kPieceSeconds, fmt::format("压缩视频段 {} 失败", j + 1));
    if (!made) return base::Fail(made.error());
    pieces.push_back(*made);
  }
  return pieces;
}

base::Status SubmitParse(api::HttpApi& httpApi, int64_t id, int64_t duration,
                         const std::vector<api::requst::FilesData>& pictures,
                         std::optional<std::vector<api::requst::FilesData>> sound) {
  // An empty sound list is normal, but without a picture there is nothing to analyse, so no
  // request is sent.
  if (pictures.empty()) return base::Fail("上传文件为空");
  api::requst::ParseVideo record{id, duration, {pictures, std::move(sound)}};
  return httpApi.ParseVideo(record);
}

}  // namespace core
