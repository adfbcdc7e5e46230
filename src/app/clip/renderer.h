#pragma once
// The clip renderer: cutting a segment out of the source (optionally blurring
// a band and dropping its sound), freezing a clip's last frame and laying
// speech under a clip, each one FFmpeg run that a stop kills; and the filter
// pieces the render from the source shares (blurred band, music, subtitles).

#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "common/base/result.h"
#include "common/ffmpeg/ffmpeg.h"

namespace clip {

// One segment cut.
struct ClipRequest {
  int64_t ID = 0;
  std::string Source;
  std::string Output;
  double Start = 0;  // seconds in the source
  double End = 0;
  int64_t Blur = 0;  // 1 = blur the band below
  int64_t BlurTop = 0;
  int64_t BlurHeight = 0;
  std::optional<std::string> Speech;  // present and not empty: cut without sound
  std::optional<int64_t> Volume;      // speech volume in percent, for MergeVideoAndAudio
};

// How a finished picture is encoded, always at 30 frames per second.
struct CutEncoding {
  std::string encoder;
  std::string preset;
  int64_t crf = 0;
};

// The finished video's settings: `encoder` (the settings' VideoEncoder),
// "slow", 18.
CutEncoding FinalCut(const std::string& encoder);

// Cuts [Start, End) of the source, to whole milliseconds. A failed run's
// argument list is logged.
base::Status ClipVideoClips(std::stop_token stop, const ClipRequest& request, const CutEncoding& encoding);
ffmpeg::Ffmpeg ClipVideoClipsCommand(const ClipRequest& request, const CutEncoding& encoding);

// Repeats the last frame for `extra` seconds; the audio is copied, not
// lengthened. Fails with "定格延长视频失败: %v".
base::Status ExtendVideoLastFrame(std::stop_token stop, const std::string& input, const std::string& output,
                                  const CutEncoding& encoding, double extra);
ffmpeg::Ffmpeg ExtendVideoLastFrameCommand(const std::string& input, const std::string& output,
                                           const CutEncoding& encoding, double extra);

// Lays the speech under the clip (the result ends with the shorter of both),
// or keeps the clip's own sound when there is no speech. The picture is copied.
base::Status MergeVideoAndAudio(std::stop_token stop, const std::string& video,
                                const std::optional<std::string>& speech, const std::string& output, int64_t volume);
ffmpeg::Ffmpeg MergeVideoAndAudioCommand(const std::string& video, const std::optional<std::string>& speech,
                                         const std::string& output, int64_t volume);

// A path made safe inside the subtitle filter's arguments: "\" becomes "/",
// then ":" becomes "\:", " " becomes "\ ", "=" becomes "\=" and "'"
// becomes "\'\''" (escaped for the filter's option parser, then for the
// quotes of the filter graph around the value).
std::string EscapeFilterPath(const std::string& path);

// The subtitle filter alone: "ass='<script>:fontsdir=<fonts>'".
std::string SubtitleFilter(const std::string& script, const std::string& fontsFolder);

// The three chains that blur the band of `height` pixels from `top` of the
// picture `input` (such as "[0:v]"): split, crop and blur, overlay. The
// overlay's output is left unlabelled; `suffix` tells the labels of several
// such groups in one graph apart.
std::vector<std::string> BandBlurChains(const std::string& input, const std::string& suffix, int64_t top,
                                        int64_t height);

// The chains that loop the music of input `musicInput` at `volume` percent
// and mix it under "[0:a]" into "[aout]", which lasts as long as "[0:a]".
std::vector<std::string> MusicChains(int musicInput, int64_t volume);

// The "fonts" folder of the working folder ("fonts" when the working folder
// cannot be determined).
std::string FontsFolder();

}  // namespace clip
