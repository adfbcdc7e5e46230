#pragma once
// The segments' own files before the render: an editor draft's cuts (each
// clip with the blurred band, the segment's speech laid under it and, for the
// final segment, its last frame held while the speech goes on), or, for a
// video, each narrated segment's sound laid to its length.

#include <stop_token>
#include <string>
#include <vector>

#include "app/clip/renderer.h"
#include "app/duration/video_info.h"
#include "common/base/result.h"
#include "app/types/records.h"

namespace narrate {

// The failure of a stopped cutting run.
inline constexpr const char* kClipCancelled = "视频剪辑已取消";

// Cuts every segment of an editor draft, one after the other, each a
// finished clip encoded with `encoding`, and writes its TempPath. The first
// failing segment ends the run; results of earlier segments stay on disk.
base::Status ProcessSegment(std::stop_token stop, const types::ClipNarrate& bundle,
                            std::vector<types::NarrateSegment>& segments, const types::Subtitle& style,
                            const duration::VideoInfo& videoInfo, const clip::CutEncoding& encoding);

// Lays every narrated segment's speech, at the task's speech volume, to the
// segment's length (SegmentFrames) in "temp/segment/<id>.mp4" and writes
// that path to its TempPath; the picture is rendered later, straight from
// the source. Stops and fails as ProcessSegment does.
base::Status LaySegmentSounds(std::stop_token stop, const types::ClipNarrate& bundle,
                              std::vector<types::NarrateSegment>& segments, const types::Subtitle& style,
                              const duration::VideoInfo& videoInfo);

// Cuts one segment and gives the path of its result: "temp/segment/<id>.mp4"
// for a narrated segment with speech, else the cut clip in
// "temp/segment/temp". Intermediate clips are removed once consumed.
base::Result<std::string> ClipSegment(std::stop_token stop, const types::ClipNarrate& bundle,
                                      const types::NarrateSegment& segment, const types::Subtitle& style,
                                      const duration::VideoInfo& videoInfo, const clip::CutEncoding& encoding,
                                      bool last);

}  // namespace narrate
