#include <exception>
#include <mutex>
#include <semaphore>
#include <thread>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "app/types/json.h"
#include "common/util/files.h"
#include "common/util/json_fields.h"
#include "common/util/paths.h"
#include "common/util/uuid.h"
#include "app/voice/voice.h"

namespace voice {
namespace {

// At most this many speech requests of one call are in flight.
constexpr std::ptrdiff_t kSlots = 3;

// The cancellation text of a stopped task.

// The errors of the segment tasks, in the order they were recorded.
class ErrorList {
 public:
  void Record(base::Error error) {
    std::lock_guard lock(mutex_);
    errors_.push_back(std::move(error));
  }
  // Read only after every segment task has ended.
  const std::vector<base::Error>& All() const { return errors_; }

 private:
  std::mutex mutex_;  // guards errors_, appended by several segment tasks
  std::vector<base::Error> errors_;
};

// What every request of one call names besides the segment.
struct SpeechVoice {
  std::optional<int64_t> id;
  std::optional<std::string> cloneName;
};

// Requests one segment's speech and stores it; the stored path, or the error
// to record for the segment.
base::Result<std::string> synthesizeSegment(std::stop_token stop, api::HttpApi& httpApi, const SpeechVoice& voice,
                                            int64_t segmentId) {
  if (stop.stop_requested()) {
    spdlog::info("任务已取消，跳过片段 {}", segmentId);
    return base::Fail("任务已取消");
  }
  auto audio = generateVoiceWithRetry(stop, httpApi, voice.id, segmentId, voice.cloneName);
  if (!audio) return base::Fail("片段 {} 生成失败：{}", segmentId, audio.error().message);

  auto path = util::GetOutputDir(util::kTempDir, "speech", fmt::format("{}_{}.mp3", util::NewUUID(), segmentId));
  if (!path) {
    spdlog::error("创建输出文件路径失败 (片段 {}): {}", segmentId, path.error().message);
    return base::Fail("片段 {} 创建路径失败：{}", segmentId, path.error().message);
  }
  if (auto written = util::WriteFileWithMode(*path, *audio, 0644); !written) {
    spdlog::error("写入音频文件失败 (片段 {}): {}", segmentId, written.error().message);
    return base::Fail("片段 {} 写入文件失败：{}", segmentId, written.error().message);
  }
  return *path;
}

// A segment task runs on its own thread, so nothing may escape it.
base::Result<std::string> synthesizeGuarded(std::stop_token stop, api::HttpApi& httpApi, const SpeechVoice& voice,
                                            int64_t segmentId) {
  try {
    return synthesizeSegment(stop, httpApi, voice, segmentId);
  } catch (const std::exception& failure) {
    return base::Fail("片段 {} 生成失败：{}", segmentId, failure.what());
  }
}

}  // namespace

base::Result<std::string> generateVoiceWithRetry(std::stop_token stop, api::HttpApi& httpApi,
                                                 std::optional<int64_t> voiceId, int64_t segmentId,
                                                 const std::optional<std::string>& cloneName) {
  auto first = httpApi.GenWithMeta(stop, voiceId, segmentId, cloneName);
  if (first) return std::move(first->audio_data);
  spdlog::warn("生成语音失败 (片段 {}): {}，正在重试...", segmentId, first.error().message);
  auto second = httpApi.GenWithMeta(stop, voiceId, segmentId, cloneName);
  if (second) return std::move(second->audio_data);
  spdlog::error("重试后仍然失败 (片段 {}): {}", segmentId, second.error().message);
  return base::Fail(second.error());
}

base::Status GenerateHttpApiGen(std::stop_token stop, api::HttpApi& httpApi,
                                std::vector<types::NarrateSegment>& segments,
                                const std::optional<types::Voice>& voice, const types::NarrateTask& task) {
  SpeechVoice speechVoice;
  if (voice) speechVoice.id = voice->ID;
  auto deploy = util::Decode<types::VoiceDeploy>(task.VoiceDeploy);
  if (!deploy) return base::Fail("解析语音配置失败: {}", deploy.error().message);
  if (task.VoiceType == 2) {
    if (deploy->CloneName.empty()) return base::Fail("音色克隆名称为空，请重新选择");
    speechVoice.cloneName = deploy->CloneName;
  }

  std::counting_semaphore<kSlots> slots(kSlots);
  ErrorList errors;
  // Declared last so that, on every way out, the started tasks are joined
  // before the slots and the error list they use go away. A stop ends their
  // requests promptly, so waiting for them costs little.
  std::vector<std::jthread> tasks;
  for (size_t i = 0; i < segments.size(); ++i) {
    if (stop.stop_requested()) return base::Fail(base::ErrorKind::kCanceled, "任务已取消: {}", base::kCanceledText);
    if (!IsEligible(segments[i])) continue;
    slots.acquire();
    const int64_t segmentId = segments[i].ID;
    // Each task writes only the SpeechDir of its own segment.
    tasks.emplace_back([&, i, segmentId] {
      auto path = synthesizeGuarded(stop, httpApi, speechVoice, segmentId);
      if (path) {
        segments[i].SpeechDir = std::move(*path);
      } else {
        errors.Record(std::move(path.error()));
      }
      slots.release();
    });
  }
  for (std::jthread& task : tasks) task.join();

  const std::vector<base::Error>& recorded = errors.All();
  if (recorded.empty()) return {};
  if (recorded.size() == segments.size()) return base::Fail(recorded.front());
  spdlog::warn("部分语音片段生成失败，共 {} 个错误", recorded.size());
  return {};
}

}  // namespace voice
