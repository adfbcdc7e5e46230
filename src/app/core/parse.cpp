// Source video submission: Core.ParseVideo and the steps it runs.

#include "app/core/parse.h"

#include <fmt/format.h>
#include <spdlog/spdlog.h>
#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <charconv>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>
#include <system_error>

#include "common/base/path.h"
#include "app/config/current.h"
#include "app/core/core.h"
#include "app/core/progress.h"
#include "app/duration/probe.h"
#include "common/util/files.h"
#include "common/util/paths.h"
#include "app/video/compress.h"

namespace core {

namespace {

// Statuses of the "parseVideo" event.
constexpr int kInProgress = 1;
constexpr int kFinished = 2;
constexpr int kFailed = 3;

// Upload types of the token request.
constexpr int kSoundUpload = 1;
constexpr int kPictureUpload = 2;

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
  TemporaryFiles(const TemporaryFiles&) = delete;
  TemporaryFiles& operator=(const TemporaryFiles&) = delete;
  ~TemporaryFiles() {
    for (const std::string& path : paths_) {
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
  return ::stat(path.c_str(), &info) != 0 && errno == ENOENT;
}

template <class Duration>
std::string UnixTime() {
  auto since = std::chrono::system_clock::now().time_since_epoch();
  return std::to_string(std::chrono::duration_cast<Duration>(since).count());
}

// A temporary file named by the MD5 of `text`.
base::Result<std::string> TemporaryPath(const std::string& text, const std::string& extension) {
  return util::GetOutputDir(util::kTempDir, "", util::GetFileName(text, extension));
}

// A path for FFmpeg's numbered outputs: "%" is doubled, since "%d" stands
// for the number.
std::string EscapePercent(const std::string& path) {
  std::string escaped;
  for (char c : path) {
    escaped += c;
    if (c == '%') escaped += '%';
  }
  return escaped;
}

// The pieces the compression runs wrote, "<stem><number>.mp4", in the order
// of their numbers. Runs that go at once may leave gaps when one fails, so
// the folder is searched rather than the numbers counted.
std::vector<std::string> PiecesMade(const std::string& stem) {
  const std::filesystem::path stemPath = base::Utf8Path(stem);
  const std::string prefix = base::Utf8Text(stemPath.filename());
  constexpr std::string_view kExtension = ".mp4";
  std::map<int, std::string> found;
  std::error_code failed;
  for (const auto& entry : std::filesystem::directory_iterator(stemPath.parent_path(), failed)) {
    const std::string name = base::Utf8Text(entry.path().filename());
    if (!name.starts_with(prefix) || !name.ends_with(kExtension)) continue;
    const std::string_view number(name.data() + prefix.size(), name.size() - prefix.size() - kExtension.size());
    int piece = 0;
    auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), piece);
    if (error == std::errc() && end == number.data() + number.size()) found[piece] = base::Utf8Text(entry.path());
  }
  std::vector<std::string> made;
  for (const auto& [piece, path] : found) made.push_back(path);
  return made;
}

// The compression of a source's pieces, shared by runs that go at once, each
// over its own stretch of whole pieces. Skipping the frames nothing refers
// to keeps a decoder on one core, so one run per core keeps them all busy.
// The first run to fail stops the others.
class PieceRuns {
 public:
  struct Failed {
    int piece;  // counted from 1
    base::Error error;
  };

  PieceRuns(const std::string& path, const std::string& pattern, double duration, int pieces, std::stop_token context)
      : path_(path),
        encoder_(config::VideoEncoder(*config::Current())),
        pattern_(pattern),
        duration_(duration),
        pieces_(pieces),
        follows_(context, Stopper{stop_}),
        done_(static_cast<size_t>(std::clamp<int>(static_cast<int>(std::thread::hardware_concurrency()), 1, pieces)),
              0) {}

  // Runs them all and waits; `onDone` gets the seconds written by all runs together.
  void Run(const std::function<void(double)>& onDone) {
    const int runs = static_cast<int>(done_.size());
    std::vector<std::jthread> threads;
    for (int r = 0; r < runs; ++r) {
      const int first = r * pieces_ / runs;
      const int last = (r + 1) * pieces_ / runs;  // one past
      video::PieceRun run{path_, encoder_, pattern_, first * kPieceSeconds,
                          std::min(duration_, last * kPieceSeconds) - first * kPieceSeconds, kPieceSeconds, first};
      threads.emplace_back([this, r, run, &onDone] { RunOne(static_cast<size_t>(r), run, onDone); });
    }
  }

  std::optional<Failed> Failure() const {
    std::lock_guard lock(mutex_);
    return failed_;
  }

 private:
  struct Stopper {
    std::stop_source& source;
    void operator()() const { source.request_stop(); }
  };

  void RunOne(size_t r, const video::PieceRun& run, const std::function<void(double)>& onDone) {
    int piece = run.firstPiece + 1;
    auto ran = video::CompressPieces(run, stop_.get_token(), [&](double seconds) {
      piece = std::min(run.firstPiece + static_cast<int>(seconds / kPieceSeconds) + 1, pieces_);
      double done = 0;
      {
        std::lock_guard lock(mutex_);
        done_[r] = seconds;
        for (double each : done_) done += each;
      }
      onDone(done);
    });
    if (ran) return;
    {
      std::lock_guard lock(mutex_);
      if (!failed_) failed_ = Failed{piece, ran.error()};
    }
    stop_.request_stop();
  }

  const std::string path_;
  const std::string encoder_;
  const std::string pattern_;
  const double duration_;
  const int pieces_;
  std::stop_source stop_;
  std::stop_callback<Stopper> follows_;  // the submission's stop stops every run
  mutable std::mutex mutex_;             // guards done_ and failed_
  std::vector<double> done_;             // seconds written by each run
  std::optional<Failed> failed_;         // the first run that failed
};

// Gives each piece the submission's own name: the MD5 of the time in
// nanoseconds, followed by the piece index when there are several pieces.
base::Result<std::vector<std::string>> NamePieces(const std::vector<std::string>& made, bool several) {
  std::vector<std::string> named;
  for (size_t j = 0; j < made.size(); ++j) {
    std::string stamp = UnixTime<std::chrono::nanoseconds>() + (several ? std::to_string(j) : "");
    auto target = TemporaryPath(stamp, ".mp4");
    std::error_code failed;
    if (target) std::filesystem::rename(base::Utf8Path(made[j]), base::Utf8Path(*target), failed);
    if (!target || failed) {
      TemporaryFiles leftovers;
      leftovers.Add(named);
      leftovers.Add(std::vector<std::string>(made.begin() + static_cast<std::ptrdiff_t>(j), made.end()));
      return base::Fail("创建临时文件失败: {}", target ? failed.message() : target.error().message);
    }
    named.push_back(*target);
  }
  return named;
}

}  // namespace

// The stop of the one running submission, known to Core while it runs: the
// application's end and a sign-out stop it.
class Core::RunningSubmission {
 public:
  explicit RunningSubmission(Core& core) : core_(core), follows_(core.appContext_.get_token(), Stopper{stop_}) {
    std::lock_guard lock(core_.submissionMutex_);
    core_.submissionStop_ = &stop_;
  }
  ~RunningSubmission() {
    {
      std::lock_guard lock(core_.submissionMutex_);
      core_.submissionStop_ = nullptr;
    }
    core_.submissionEnded_.notify_all();
  }
  RunningSubmission(const RunningSubmission&) = delete;
  RunningSubmission& operator=(const RunningSubmission&) = delete;

  std::stop_token Context() const { return stop_.get_token(); }

 private:
  struct Stopper {
    std::stop_source& source;
    void operator()() const { source.request_stop(); }
  };
  Core& core_;
  std::stop_source stop_;
  std::stop_callback<Stopper> follows_;  // the application's end stops it too
};

void Core::RequestStopParseVideo() {
  std::lock_guard lock(submissionMutex_);
  if (submissionStop_) submissionStop_->request_stop();
}

void Core::WaitParseVideoEnded() {
  // Killed runs and aborted transfers end within moments; the files go as it returns.
  std::unique_lock lock(submissionMutex_);
  submissionEnded_.wait_for(lock, kStopWait, [this] { return submissionStop_ == nullptr; });
}

void Core::StopParseVideo() {
  RequestStopParseVideo();
  WaitParseVideoEnded();
}

void Core::Shutdown() {
  appContext_.request_stop();
  WaitParseVideoEnded();
}

void Core::SignedOut() {
  RequestStopParseVideo();
  {
    std::lock_guard lock(userMutex_);
    userInfo_.reset();
  }
  WaitParseVideoEnded();
}

base::Status Core::ParseVideo(int64_t id, const std::string& path, const std::string& /*parsedata*/) {
  events::Events& events = events_;
  if (IsMissing(path)) {
    events.ParseVideoEvent(id, kFailed, kFileMissing);
    return base::Fail(kFileMissing);
  }
  auto duration = duration::GetVideoDuration(path);
  if (!duration) return base::Fail(duration.error());
  if (*duration > kLongestSourceSeconds) {
    events.ParseVideoEvent(id, kFailed, kTooLong);
    return base::Fail(kTooLong);
  }

  if (parsing.exchange(true)) return base::Fail("上一条未解析完成");
  ParsingFlag clearsOnReturn;

  if (!UserInfo()) return base::Fail("用户信息不存在，请先登录");
  RunningSubmission running(*this);
  Submission submission{*httpApi_, events, uploadWaits_};
  if (auto done = DoParseVideo(running.Context(), submission, id, path, *duration); !done) {
    events.ParseVideoEvent(id, kFailed, done.error().message);
    return done;
  }
  events.ParseVideoEvent(id, kFinished, "上传成功");
  return {};
}

base::Status DoParseVideo(std::stop_token context, const Submission& submission, int64_t id, const std::string& path,
                          double duration) {
  // The Part's message of the current stage, repeated with every progress report.
  std::atomic<const char*> stage{"视频分析中"};
  auto say = [&](const char* message) {
    stage.store(message);
    submission.events.ParseVideoEvent(id, kInProgress, message);
  };
  SubmissionProgress progress(
      [&](const events::Progress& figures) { submission.events.ParseVideoProgress(id, stage.load(), figures); });

  say("视频分析中");
  TemporaryFiles made;
  auto sound = extractAudio(context, path, duration, [&](double done) { progress.Sound(done); });
  if (!sound) return base::Fail(sound.error());
  made.Add(*sound);
  auto pictures = compressVideo(context, path, duration,
                                [&](int piece, int pieces, double done) { progress.Picture(piece, pieces, done); });
  if (!pictures) return base::Fail(pictures.error());
  made.Add(*pictures);

  // The uploads' share goes by bytes, over the pictures and the sound together.
  const int files = static_cast<int>(pictures->size() + sound->size());
  int64_t pictureBytes = 0;
  for (const std::string& picture : *pictures) pictureBytes += util::FileSize(picture).value_or(0);
  int64_t allBytes = pictureBytes;
  for (const std::string& file : *sound) allBytes += util::FileSize(file).value_or(0);
  auto uploaded = [&](int64_t before, int first) {
    return [&, before, first](const upload::Sent& sent) {
      const int file = std::min(files, first + static_cast<int>(sent.filesDone));
      progress.Upload(file, files, allBytes > 0 ? static_cast<double>(before + sent.bytes) / allBytes : 0);
    };
  };

  say("上传视频文件中");
  auto pictureFiles = upload::uploadFile(context, submission.httpApi, *pictures, kPictureUpload, submission.waits,
                                         uploaded(0, 1));
  if (!pictureFiles) {
    spdlog::error("上传视频文件失败: {}", pictureFiles.error().message);
    return base::Fail("上传视频文件失败：{}", pictureFiles.error().message);
  }

  std::optional<std::vector<api::requst::FilesData>> soundFiles;
  if (!sound->empty()) {
    say("上传音频文件中");
    auto sent = upload::uploadFile(context, submission.httpApi, *sound, kSoundUpload, submission.waits,
                                   uploaded(pictureBytes, static_cast<int>(pictures->size()) + 1));
    if (!sent) {
      spdlog::error("上传音频文件失败: {}", sent.error().message);
      return base::Fail("上传音频文件失败：{}", sent.error().message);
    }
    soundFiles = std::move(*sent);
  }

  say("文件状态正常，提交解析");
  progress.Submit();
  auto submitted = SubmitParse(submission.httpApi, id, std::llround(duration), *pictureFiles, std::move(soundFiles));
  if (submitted) progress.Finish();
  return submitted;
}

base::Result<std::vector<std::string>> extractAudio(std::stop_token context, const std::string& path,
                                                    double duration, const SoundProgress& onProgress) {
  // The probe answers "no sound" for any failure of its own.
  if (!duration::HasAudioStream(path)) return std::vector<std::string>{};
  auto target = TemporaryPath(UnixTime<std::chrono::seconds>(), ".mp3");
  if (!target) return base::Fail("创建临时文件失败：{}", target.error().message);
  onProgress(0);
  auto extracted = video::ExtractVideoAudio(path, *target, context, [&](double seconds) {
    onProgress(duration > 0 ? seconds / duration : 0);
  });
  if (!extracted) {
    // A half-written sound file belongs to nobody once the extraction failed.
    if (util::CheckFileExists(*target)) (void)util::RemoveFile(*target);
    return base::Fail("音频提取失败: {}", extracted.error().message);
  }
  return std::vector<std::string>{*target};
}

base::Result<std::vector<std::string>> compressVideo(std::stop_token context, const std::string& path,
                                                     double duration, const PictureProgress& onProgress) {
  const bool several = duration > kPieceSeconds;
  const int count = several ? static_cast<int>(std::ceil(duration / kPieceSeconds)) : 1;
  // The runs write "<stem>0.mp4", "<stem>1.mp4", ...; they are renamed after.
  auto stem = TemporaryPath(UnixTime<std::chrono::nanoseconds>(), "-");
  if (!stem) return base::Fail("创建临时文件失败: {}", stem.error().message);

  PieceRuns runs(path, EscapePercent(*stem) + "%d.mp4", duration, count, context);
  onProgress(1, count, 0);
  runs.Run([&](double done) {
    const int piece = std::clamp(static_cast<int>(done / kPieceSeconds) + 1, 1, count);
    onProgress(piece, count, duration > 0 ? done / duration : 0);
  });
  std::vector<std::string> made = PiecesMade(*stem);
  if (auto failed = runs.Failure()) {
    TemporaryFiles leftovers;
    leftovers.Add(made);
    if (several) return base::Fail("压缩视频段 {} 失败: {}", failed->piece, failed->error.message);
    return base::Fail("压缩视频失败: {}", failed->error.message);
  }
  if (made.empty()) return base::Fail("压缩后的文件不存在: {}", *stem + "0.mp4");
  onProgress(count, count, 1);
  return NamePieces(made, several);
}

base::Status SubmitParse(api::HttpApi& httpApi, int64_t id, int64_t duration,
                         const std::vector<api::requst::FilesData>& pictures,
                         std::optional<std::vector<api::requst::FilesData>> sound) {
  if (pictures.empty()) return base::Fail("上传文件为空");
  api::requst::ParseVideo record{id, duration, {pictures, std::move(sound)}};
  return httpApi.ParseVideo(record);
}

}  // namespace core
