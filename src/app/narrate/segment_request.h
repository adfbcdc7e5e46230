#pragma once
// How one kept segment is to be cut: the blurred band, the
// request for the clip renderer and whether the last frame is held. Pure
// computations; the cutting itself runs the clip renderer.

#include <cstdint>
#include <optional>
#include <string>

#include "app/clip/renderer.h"
#include "common/contract/task_codes.h"
#include "app/clip/source_render.h"
#include "app/duration/video_info.h"
#include "app/types/records.h"

namespace narrate {

// The band to blur, in pixels. With blur on and a known height the
// percentages are turned into pixels, cut toward zero; otherwise the style's
// figures pass unchanged.
struct BlurBand {
  int64_t top = 0;
  int64_t height = 0;

  bool operator==(const BlurBand&) const = default;
};
BlurBand ComputeBlurBand(const types::Subtitle& style, int64_t videoHeight);

// The renderer's request for the segment's clip, written to `output`.
// Original-sound segments are never blurred and get no speech; a narrated
// segment gets its speech file and, when the task's voice settings decode,
// their volume.
clip::ClipRequest MakeClipRequest(const types::NarrateTask& task, const types::NarrateSegment& segment,
                                  const types::Subtitle& style, const duration::VideoInfo& info,
                                  const std::string& output);

// Seconds by which the last frame of the final segment is held so that the
// picture covers its speech; nothing when no hold is needed.
std::optional<double> FreezeFrameExtra(const types::NarrateSegment& segment, int lastHandle, bool last);

// The segment's length in the finished video, in pictures (at least one):
// its range to whole milliseconds plus the held last frame, ended by its
// speech when that is shorter, as a narrated clip ends with the shorter of
// picture and speech.
int64_t SegmentFrames(const types::NarrateSegment& segment, int lastHandle, bool last);

// The segment as the render reads it from the source: the range and band of
// its request, its frames (with the held last frame), and its sound: the file in
// TempPath (its speech laid to its length) for a narrated segment that has
// one, else the source's own sound, or silence when the source has none.
clip::SourceSegment PlanSourceSegment(const types::NarrateTask& task, const types::NarrateSegment& segment,
                                      const types::Subtitle& style, const duration::VideoInfo& info, bool last,
                                      bool sourceHasSound);

}  // namespace narrate
