#pragma once
// Assembling a narrated task: measuring the speech, computing the clip
// ranges, building the subtitle script, cutting every segment and joining
// the cuts with background music and burned-in subtitles (or, for target 3,
// exporting an editor draft). Stages and the outcome go to a reporter.

#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "app/clip/renderer.h"
#include "common/base/result.h"
#include "app/duration/video_info.h"
#include "app/types/records.h"

namespace narrate {

// Passes a stage or the outcome of task `id` on (status word of
// types/status.h, message, output path). The task driver hands in the
// narration outcome relay; an empty reporter reports nothing.
using Reporter = std::function<void(int64_t id, const std::string& status, const std::string& message,
                                    const std::optional<std::string>& path)>;

// The message of a failure after the task was stopped.
inline constexpr const char* kTaskStopped = "任务已经被停止";

// Runs the assembly of the bundle's own segments, reports the outcome and
// announces a finished task with a desktop notification.
base::Status ClipNarrator(std::stop_token stop, types::ClipNarrate& bundle, const Reporter& report);

// The assembly's stages; gives the finished video's (or draft's) path. The
// segment list is cut down to the kept segments, and the task's Volume is
// raised to at least 30. Pictures are encoded with the settings' encoder as
// it is when the task starts.
base::Result<std::string> ProcessVideo(std::stop_token stop, types::ClipNarrate& bundle,
                                       std::vector<types::NarrateSegment>& segments, const Reporter& report);

// Renders the finished video into the output folder straight from the
// source: every kept segment's range with the blurred band, its sound (the
// file in TempPath for a narrated segment), the task's music and the
// subtitle script (none for "nosubtitle"). The segments' sound files and the
// script are removed on every way out once rendering starts.
base::Result<std::string> Compound(std::stop_token stop, const types::ClipNarrate& bundle,
                                   const std::vector<types::NarrateSegment>& segments,
                                   const types::Subtitle& style, const duration::VideoInfo& videoInfo,
                                   const std::string& script, const clip::CutEncoding& encoding);

}  // namespace narrate
