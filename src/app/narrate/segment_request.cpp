/*
 * Works out how a segment is cut, without running anything. MakeClipRequest combines the range,
 * the blurred band and the speech into one request, which PlanSourceSegment extends with a frame
 * count and a choice of sound. FreezeFrameExtra feeds SegmentFrames, so a held last frame is part
 * of the segment's length wherever that is asked for.
 */
#include "app/narrate/segment_request.h"

#include <algorithm>
#include <cmath>

#include "common/ffmpeg/local_input.h"
#include "app/types/json.h"
#include "common/util/json_fields.h"

namespace narrate {

BlurBand ComputeBlurBand(const types::Subtitle& style, int64_t videoHeight) {
  BlurBand band{style.BlurTop, style.BlurHeight};
  if (style.Blur == 1 && videoHeight > 0) {
    double height = static_cast<double>(videoHeight);
    // Dividing by 100.0 keeps the fraction: a BlurTop of 75 gives 810 at height 1080, and at 1082
    // the 811.5 is cut to 811.
    band.top = static_cast<int64_t>(style.BlurTop / 100.0 * height);
    band.height = static_cast<int64_t>(style.BlurHeight / 100.0 * height);
  }
  return band;
}

clip::ClipRequest MakeClipRequest(const types::NarrateTask& task, const types::NarrateSegment& segment,
                                  const types::Subtitle& style, const duration::VideoInfo& info,
                                  const std::string& output) {
  BlurBand band = ComputeBlurBand(style, info.H);
  clip::ClipRequest request;
  request.ID = segment.ID;
  request.Source = task.Video ? ffmpeg::LocalInput(task.Video->Path) : std::string();
  request.Output = output;
  request.Start = segment.ClipStart;
  request.End = segment.ClipEnd;
  request.Blur = style.Blur;
  request.BlurTop = band.top;
  request.BlurHeight = band.height;
  // Returning here leaves speech and volume unset, which is how callers see that there is nothing
  // to lay under the picture.
  if (segment.OST == 1) {
    request.Blur = 0;
    return request;
  }
  if (!segment.SpeechDir.empty()) request.Speech = ffmpeg::LocalInput(segment.SpeechDir);
  // Voice settings that do not decode leave the volume to the merge's default.
  if (auto deploy = util::Decode<types::VoiceDeploy>(task.VoiceDeploy)) request.Volume = deploy->Volume;
  return request;
}

// A hold needs the final segment, a lastHandle of 2 and speech longer than the range. A range from
// 10 to 14 with 5.5 seconds of speech gives 1.5.
std::optional<double> FreezeFrameExtra(const types::NarrateSegment& segment, int lastHandle, bool last) {
  double clipLength = segment.ClipEnd - segment.ClipStart;
  if (!last || lastHandle != 2 || segment.AudioDuration <= 0 || segment.AudioDuration <= clipLength) {
    return std::nullopt;
  }
  return segment.AudioDuration - clipLength;
}

int64_t SegmentFrames(const types::NarrateSegment& segment, int lastHandle, bool last) {
  // Each end is cut to milliseconds before subtracting, so the length is the difference of two
  // whole figures.
  auto milliseconds = [](double seconds) { return static_cast<int64_t>(std::trunc(seconds * 1000)); };
  double seconds = static_cast<double>(milliseconds(segment.ClipEnd) - milliseconds(segment.ClipStart)) / 1000;
  seconds += FreezeFrameExtra(segment, lastHandle, last).value_or(0);
  if (segment.OST != 1 && !segment.SpeechDir.empty() && segment.AudioDuration > 0) {
    // A range of 4 seconds with 2.5 seconds of speech lasts 2.5. With a hold, 4 plus 1.5 already
    // equals the speech of 5.5, so nothing is cut off.
    seconds = std::min(seconds, segment.AudioDuration);
  }
  // An empty or reversed range still yields one picture.
  return std::max<int64_t>(1, std::llround(seconds * static_cast<double>(clip::kFrameRate)));
}

clip::SourceSegment PlanSourceSegment(const types::NarrateTask& task, const types::NarrateSegment& segment,
                                      const types::Subtitle& style, const duration::VideoInfo& info, bool last,
                                      bool sourceHasSound) {
  clip::SourceSegment planned;
  planned.range = MakeClipRequest(task, segment, style, info, "");
  planned.frames = SegmentFrames(segment, task.LastHandle, last);
  // A source turned a quarter when decoded shows its width as its height.
  planned.knownHeight = std::min(info.W, info.H);
  // TempPath must already hold the sound from LaySegmentSounds. An original-sound segment ignores
  // it, even when it is set.
  if (segment.OST != 1 && !segment.TempPath.empty()) {
    planned.sound = clip::SegmentSound::kFile;
    planned.soundFile = ffmpeg::LocalInput(segment.TempPath);
  } else if (!sourceHasSound) {
    planned.sound = clip::SegmentSound::kSilence;
  }
  return planned;
}

}  // namespace narrate
