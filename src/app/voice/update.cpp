/*
 * Reports a task's stored speech paths to the service and tells the caller whether a segment due
 * for speech still has none.
 */
#include <spdlog/spdlog.h>

#include "app/voice/voice.h"

namespace voice {

base::Status UpdateVoice(api::HttpApi& httpApi, int64_t taskId, const std::vector<types::NarrateSegment>& segments) {
  api::requst::UpdateNarrateSpeechRequest report{taskId, {}};
  bool someLackSpeech = false;
  for (const types::NarrateSegment& segment : segments) {
    if (!IsEligible(segment)) continue;
    if (segment.SpeechDir.empty()) {
      someLackSpeech = true;
    } else {
      report.segment.push_back({segment.ID, segment.SpeechDir});
    }
  }
  // The report goes out before the gap is judged, so finished segments are sent even when the call
  // then fails.
  if (!report.segment.empty()) {
    if (auto sent = httpApi.UpdateVoicePath(report); !sent) spdlog::error("更新视频失败: {}", sent.error().message);
  }
  if (someLackSpeech) return base::Fail("部分片段合成语音失败，请检查额度是否充足");
  return {};
}

}  // namespace voice
