/*
 * Prepares each segment's own file and records it in the segment's TempPath. ProcessSegment cuts
 * full clips through ClipSegment, which renders the range, holds the last frame if needed and
 * merges the speech; LaySegmentSounds makes sound alone. Both walk the caller's vector in order,
 * check for a stop before each segment and end at the first failure, leaving the TempPath of
 * earlier segments set.
 */
#include "app/narrate/segment_clip.h"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "app/clip/renderer.h"
#include "app/clip/source_render.h"
#include "app/narrate/segment_request.h"
#include "common/util/files.h"
#include "common/util/paths.h"

namespace narrate {

namespace {

constexpr int64_t kDefaultSpeechVolume = 100;

// Removes an intermediate clip; a failure only costs disk space.
void RemoveClip(const std::string& path) {
  if (auto removed = util::RemoveFile(path); !removed) {
    spdlog::warn("删除临时片段失败: {}", removed.error().message);
  }
}

// Holds the clip's last frame for `extra` seconds. Gives the extended clip,
// or the clip unchanged when the extension itself fails; only a folder that
// cannot be made is an error.
base::Result<std::string> HoldLastFrame(std::stop_token stop, const std::string& clipPath, int64_t id,
                                        const clip::CutEncoding& encoding, double extra) {
  // The extended clip needs a name of its own, since the original is still being read while it is
  // written. The original is removed only after the extension succeeds, because on failure it is
  // the result.
  auto extended = util::GetOutputDir(util::kTempDir, "segment/temp", fmt::format("{}_extended.mp4", id));
  if (!extended) return base::Fail(extended.error());
  if (auto held = clip::ExtendVideoLastFrame(stop, clipPath, *extended, encoding, extra); !held) {
    spdlog::error("定格延长失败: {}", held.error().message);
    return clipPath;
  }
  RemoveClip(clipPath);
  spdlog::info("定格延长成功");
  return *extended;
}

}  // namespace

base::Status ProcessSegment(std::stop_token stop, const types::ClipNarrate& bundle,
                            std::vector<types::NarrateSegment>& segments, const types::Subtitle& style,
                            const duration::VideoInfo& videoInfo, const clip::CutEncoding& encoding) {

  for (std::size_t i = 0; i < segments.size(); ++i) {
    types::NarrateSegment& segment = segments[i];
    if (stop.stop_requested()) {
      spdlog::info("视频剪辑任务已取消");
      return base::Fail(base::Error(kClipCancelled));
    }
    // A range of zero to zero marks a segment with nothing to cut; its TempPath is left as it was.
    if (segment.ClipStart == 0 && segment.ClipEnd == 0) {
      spdlog::info("跳过片段 {} {} {}", segment.ID, segment.Start, segment.End);
      continue;
    }
    // The last segment is told by its position in the vector, counting skipped ones too.
    auto result = ClipSegment(stop, bundle, segment, style, videoInfo, encoding, i + 1 == segments.size());
    if (!result) return base::Fail(result.error());
    segment.TempPath = *result;
  }
  return {};
}

base::Status LaySegmentSounds(std::stop_token stop, const types::ClipNarrate& bundle,
                              std::vector<types::NarrateSegment>& segments, const types::Subtitle& style,
                              const duration::VideoInfo& videoInfo) {
  for (std::size_t i = 0; i < segments.size(); ++i) {
    types::NarrateSegment& segment = segments[i];
    if (stop.stop_requested()) {
      spdlog::info("视频剪辑任务已取消");
      return base::Fail(base::Error(kClipCancelled));
    }
    if (segment.ClipStart == 0 && segment.ClipEnd == 0) continue;
    // The output is empty because no clip is cut from this request; just its speech and volume are
    // used.
    clip::ClipRequest request = MakeClipRequest(bundle.Task, segment, style, videoInfo, "");
    // Original-sound segments and those without a speech file end here with TempPath untouched,
    // which PlanSourceSegment reads as having no laid sound when it is empty.
    if (!request.Speech) continue;
    auto soundPath = util::GetOutputDir(util::kTempDir, "segment", fmt::format("{}.mp4", segment.ID));
    if (!soundPath) return base::Fail(soundPath.error());
    // The length is counted in whole frames first and then turned back into seconds.
    // PlanSourceSegment takes its frame count from the same function, so sound and picture agree
    // instead of drifting apart by rounding.
    const int64_t frames = SegmentFrames(segment, bundle.Task.LastHandle, i + 1 == segments.size());
    auto laid = clip::CutSegmentSound(stop, *request.Speech, *soundPath, request.Volume.value_or(kDefaultSpeechVolume),
                                      static_cast<double>(frames) / clip::kFrameRate);
    if (!laid) return base::Fail(laid.error());
    segment.TempPath = *soundPath;
  }
  return {};
}

// The clip passes through up to three files: the cut, the version with the held frame, and the
// merge with the speech. cutClip names the current one, so each step works on the latest result.
base::Result<std::string> ClipSegment(std::stop_token stop, const types::ClipNarrate& bundle,
                                      const types::NarrateSegment& segment, const types::Subtitle& style,
                                      const duration::VideoInfo& videoInfo, const clip::CutEncoding& encoding,
                                      bool last) {
  auto clipPath = util::GetOutputDir(util::kTempDir, "segment/temp", fmt::format("{}.mp4", segment.ID));
  if (!clipPath) return base::Fail(clipPath.error());
  clip::ClipRequest request = MakeClipRequest(bundle.Task, segment, style, videoInfo, *clipPath);
  if (auto cut = clip::ClipVideoClips(stop, request, encoding); !cut) return base::Fail(cut.error());

  std::string cutClip = *clipPath;
  // The hold comes before the merge, so that the picture already covers the speech when the two
  // are joined.
  if (auto extra = FreezeFrameExtra(segment, bundle.Task.LastHandle, last)) {
    auto held = HoldLastFrame(stop, cutClip, segment.ID, encoding, *extra);
    if (!held) return base::Fail(held.error());
    cutClip = *held;
  }

  // Without speech to merge, the intermediate clip is itself the result and must not be removed.
  if (segment.OST == 1 || !request.Speech) return cutClip;

  // From here the clip is consumed: it goes whatever the merge's outcome.
  auto resultPath = util::GetOutputDir(util::kTempDir, "segment", fmt::format("{}.mp4", segment.ID));
  if (!resultPath) {
    RemoveClip(cutClip);
    return base::Fail(resultPath.error());
  }
  // The result has the same file name as the first cut but lies in "segment" rather than
  // "segment/temp", so the merge does not write over its input.
  auto merged = clip::MergeVideoAndAudio(stop, cutClip, request.Speech, *resultPath,
                                         request.Volume.value_or(kDefaultSpeechVolume));
  RemoveClip(cutClip);
  if (!merged) return base::Fail(merged.error());
  return *resultPath;
}

}  // namespace narrate
