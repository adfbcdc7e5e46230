// The workbench media tools as the page calls them: file checks and output
// names around the operations of the video package.

#include <algorithm>
#include <chrono>
#include <filesystem>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <spdlog/spdlog.h>

#include "common/base/path.h"
#include "app/config/current.h"
#include "app/core/core.h"
#include "app/events/events.h"
#include "common/util/files.h"
#include "common/util/inside.h"
#include "common/util/paths.h"
#include "app/video/audio.h"
#include "app/video/blur.h"
#include "app/video/gpu.h"
#include "app/video/keyframes.h"
#include "app/video/merge.h"

namespace core {

namespace {

constexpr const char* kVideoMissing = "视频文件不存在";
// Relative, so it is found only when the working folder contains "assets".
constexpr const char* kGpuSample = "./assets/test.mp4";

int64_t UnixSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Audio pieces are cut and joined several in one second (a batch of dialogue
// lines), so their names need a finer clock than whole seconds.
int64_t UnixNanoseconds() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// The extension of the path's last element, from its last "." on; empty
// when it has none.
std::string Extension(const std::string& path) {
  size_t slash = path.find_last_of('/');
  size_t dot = path.find_last_of('.');
  // A dot before the last slash belongs to a folder: in "/a.b/clip" the dot is at 2 and the slash
  // at 4, so the result is empty, while "/v/clip.mp4" gives ".mp4".
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
  return path.substr(dot);
}

std::string Folder(const std::string& path) {
  std::string folder = base::Utf8Text(base::Utf8Path(path).parent_path());
  // A bare file name has no parent path; "." keeps the folder usable for joining.
  return folder.empty() ? "." : folder;
}

// Every file under `folder` whose extension is exactly ".jpg", walking the
// folder and its subfolders in lexical order of names.
void CollectFrames(const std::filesystem::path& folder, std::vector<std::string>& frames) {
  std::error_code error;
  std::vector<std::filesystem::directory_entry> entries;
  // A folder that cannot be opened gives an empty range here, so it adds no frames and raises no
  // error.
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) entries.push_back(entry);
  // Directory iteration has no defined order, hence the sort. It compares names character by
  // character, so "10.jpg" comes before "2.jpg".
  std::sort(entries.begin(), entries.end(),
            [](const auto& a, const auto& b) { return a.path().filename() < b.path().filename(); });
  for (const auto& entry : entries) {
    if (entry.is_directory(error)) {
      // Frames of a subfolder land in the shared list at the place where the subfolder's own name
      // sorts.
      CollectFrames(entry.path(), frames);
    } else if (entry.path().extension() == ".jpg") {
      frames.push_back(entry.path().string());
    }
  }
}

// Generating and listing both take the folder from here, so the list reads where the extraction
// wrote: id 7 maps to "frame/7" under the temporary folder.
base::Result<std::string> FrameFolder(int64_t id) {
  return util::GetOutputDir(util::kTempDir, fmt::format("frame/{}", id), "");
}

}  // namespace

base::Result<std::string> Core::MergeVideos(const std::vector<std::string>& paths) {
  if (paths.size() < 2) return base::Fail("至少需要2个视频文件才能合并");
  auto folder = util::GetOutputDir(util::kTempDir, "", "");
  if (!folder) return base::Fail("创建输出目录失败: {}", folder.error().message);
  std::string output = *folder + "/" + fmt::format("merged_{}.mp4", UnixSeconds());

  // Passes the status and message of the merge on to the page as merge events.
  auto sink = [this](int status, const std::string& message) { events_.MergeVideoEvent(status, message); };
  const std::string encoder = config::VideoEncoder(*config::Current());
  if (auto merged = video::MergeVideos(paths, output, encoder, sink); !merged) return std::unexpected(merged.error());
  return output;
}

// An encoder is reported only after a trial run on the sample file succeeded with it. No encoder,
// no sample and a failed trial all give an empty string; only the failed trial is logged.
std::string Core::DetectGPUAcceleration() {
  std::string encoder = video::GetGpuAcceleration();
  if (encoder.empty() || !util::CheckFileExists(kGpuSample)) return "";
  if (auto encoded = video::DetectGPUAcceleration(kGpuSample, encoder); !encoded) {
    spdlog::info("{}", encoded.error().message);
    return "";
  }
  return encoder;
}

base::Result<nlohmann::json> Core::BlurSubtitle(const std::string& path, int64_t top, int64_t height) {
  if (!util::CheckFileExists(path)) return base::Fail(kVideoMissing);
  // The name is derived from the source path plus the current second, and keeps the source's
  // extension. The result is placed beside the source, not in the temporary folder.
  std::string name = util::GetFileName(path + std::to_string(UnixSeconds()), Extension(path));
  std::string output = base::Utf8Text(base::Utf8Path(Folder(path)) / base::Utf8Path(name));
  // Two calls for one source within the same second arrive at the same name, so a file already
  // there is removed before the run; if it cannot be removed, nothing is processed.
  if (util::CheckFileExists(output) && !util::RemoveFile(output)) return base::Fail("处理后文件已存在且删除失败");
  const std::string encoder = config::VideoEncoder(*config::Current());
  if (auto blurred = video::AddBlurArea(path, output, top, height, encoder); !blurred) return std::unexpected(blurred.error());
  return nlohmann::json{{"status", 2}, {"path", output}};
}

base::Result<bool> Core::GenerateKeyFrame(int64_t id, const std::string& path) {
  auto folder = FrameFolder(id);
  if (!folder) return std::unexpected(folder.error());
  // Checked before the old frames are deleted, so a wrong path leaves the earlier frames in place.
  if (!util::CheckFileExists(path)) return base::Fail(kVideoMissing);

  std::vector<std::string> stale;
  CollectFrames(base::Utf8Path(*folder), stale);
  // Frames of an earlier run must go first, or GetKeyFrameList would return them mixed with the
  // new ones. One that cannot be deleted ends the call before the extraction starts.
  for (const std::string& frame : stale) {
    if (auto removed = util::RemoveFile(frame); !removed) return std::unexpected(removed.error());
  }
  folder = FrameFolder(id);
  if (!folder) return std::unexpected(folder.error());
  if (auto frames = video::ExtractKeyFrames(path, *folder); !frames) return std::unexpected(frames.error());
  return true;
}

// Succeeds with an empty list when the folder holds no frames yet; it does not start an
// extraction.
base::Result<std::vector<std::string>> Core::GetKeyFrameList(int64_t id) {
  auto folder = FrameFolder(id);
  if (!folder) return std::unexpected(folder.error());
  std::vector<std::string> frames;
  CollectFrames(base::Utf8Path(*folder), frames);
  return frames;
}

base::Result<std::string> Core::ExtractAudio(const std::string& path, double start, double duration) {
  if (!util::CheckFileExists(path)) return base::Fail(kVideoMissing);
  // Path and nanosecond clock together form the name, so several cuts from one video in the same
  // second get names of their own.
  std::string name = util::GetFileName(path + std::to_string(UnixNanoseconds()), ".wav");
  auto output = util::GetOutputDir(util::kTempDir, "audio", name);
  if (!output) return base::Fail("生成临时文件失败: {}", output.error().message);
  if (auto extracted = video::ExtractAudio(path, *output, start, duration); !extracted) {
    return base::Fail("提取音频失败: {}", extracted.error().message);
  }
  return *output;
}

base::Result<std::string> Core::MergeAudio(const std::vector<std::string>& paths) {
  spdlog::info("提交列表：[{}]", fmt::join(paths, " "));
  // Every input is checked before an output path is requested, so one missing piece stops the
  // whole merge with nothing written or deleted.
  for (const std::string& path : paths) {
    if (!util::CheckFileExists(path)) return base::Fail("{}音频文件不存在", path);
  }
  auto output = util::GetOutputDir(util::kTempDir, "audio", util::GetFileName(std::to_string(UnixNanoseconds()), ".wav"));
  if (!output) return base::Fail("生成临时文件失败: {}", output.error().message);
  // A failed merge returns before the cleanup below, which leaves the inputs available for another
  // try.
  if (auto merged = video::MergeAudio(paths, *output); !merged) {
    return base::Fail("合并音频失败: {}", merged.error().message);
  }
  // The inputs are temporary results of earlier extractions; a path that
  // lies anywhere else is the user's own file and stays.
  auto temp = util::GetOutputDir(util::kTempDir, "", "");
  for (const std::string& path : paths) {
    // Without a known temporary folder no input can be told apart from a user's file, so all of
    // them are kept.
    if (!temp || !util::IsInside(path, *temp)) continue;
    // A failed deletion is only logged, because the merged file already exists and is still the
    // result.
    if (auto removed = util::RemoveFile(path); !removed) spdlog::info("{}", removed.error().message);
  }
  return *output;
}

}  // namespace core
