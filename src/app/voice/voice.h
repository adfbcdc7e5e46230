#pragma once
// Speech synthesis for a narration task: the service speaks every narrated
// segment, the bytes are stored under temp/speech, and the stored paths are
// reported back to the service so that a later run can reuse them.

#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "app/api/http_api.h"
#include "app/api/user.h"
#include "common/base/result.h"
#include "app/types/records.h"

namespace voice {

// Synthesizes the speech of every eligible segment of the bundle (three
// requests at a time), sets each one's SpeechDir and reports the paths.
base::Status Compound(std::stop_token stop, api::HttpApi& httpApi, const api::UserInfo* user, types::ClipNarrate& bundle);

// A segment that gets speech: narrated (not original sound) with some text.
inline bool IsEligible(const types::NarrateSegment& segment) {
  return segment.OST != 1 && !segment.Narration.empty();
}

// Requests and stores the speech of every eligible segment and writes the
// SpeechDir of each one that succeeded. Fails only when the settings are
// unusable, on a stop during the walk, or when every segment failed.
base::Status GenerateHttpApiGen(std::stop_token stop, api::HttpApi& httpApi,
                                std::vector<types::NarrateSegment>& segments,
                                const std::optional<types::Voice>& voice, const types::NarrateTask& task);

// The audio bytes of one segment; a failed request is made once more at once.
base::Result<std::string> generateVoiceWithRetry(std::stop_token stop, api::HttpApi& httpApi,
                                                 std::optional<int64_t> voiceId, int64_t segmentId,
                                                 const std::optional<std::string>& cloneName);

// Reports the speech paths of the eligible segments; fails when one of them
// has none. A refused report is only logged.
base::Status UpdateVoice(api::HttpApi& httpApi, int64_t taskId, const std::vector<types::NarrateSegment>& segments);

}  // namespace voice
