#pragma once
// Joining several videos into one with the cheapest strategy that works:
// stream copy when everything matches, audio re-encoding when only the audio
// differs, a full re-encode to the first file's frame size otherwise.

#include <functional>
#include <string>
#include <vector>

#include "common/base/result.h"
#include "common/ffmpeg/ffmpeg.h"

namespace video {

// Receives the "mergeVideo" progress: 0 started, 2 note, 3 done, -1 failed.
using MergeEventSink = std::function<void(int status, const std::string& message)>;

// The strategy driver. A cheap strategy whose output fails validation is
// deleted and the next one runs; the full re-encode (with `encoder`) is the
// last, and its failure is the error.
base::Status MergeVideos(const std::vector<std::string>& paths, const std::string& output, const std::string& encoder,
                         const MergeEventSink& events);

// Stream copy through the concat demuxer.
base::Status MergeVideosByConcat(const std::vector<std::string>& paths, const std::string& output);
// Video copied, audio re-encoded to AAC 44.1 kHz stereo.
base::Status MergeVideosByAudioReEncode(const std::vector<std::string>& paths, const std::string& output);
// Every input scaled and padded to the first one's frame, all re-encoded
// with `encoder`.
base::Status MergeVideosByReEncode(const std::vector<std::string>& paths, const std::string& output,
                                   const std::string& encoder);

// Width and height of the video, from GetVideoInfo.
base::Result<std::pair<int64_t, int64_t>> GetVideoResolution(const std::string& path);

// Accepts the merged file when it is readable, lasts the inputs' total within
// 1 % and has a video stream of a real size.
base::Status ValidateMergedVideo(const std::string& output, const std::vector<std::string>& inputs);

// Whether a merged file of `actual` seconds lasts the inputs' `expected`
// total within 1 %.
bool MergedDurationMatches(double actual, double expected);

// The commands of the strategies, for a given list file or geometry.
ffmpeg::Ffmpeg ConcatCommand(const std::string& listFile, const std::string& output);
ffmpeg::Ffmpeg AudioReEncodeCommand(const std::string& listFile, const std::string& output);

// What the full re-encode needs to know of each input.
struct ReEncodeInput {
  std::string path;
  bool hasAudio = false;
  double seconds = 0;  // its duration; only read when it has no audio
};
ffmpeg::Ffmpeg ReEncodeCommand(const std::vector<ReEncodeInput>& inputs, int64_t width, int64_t height,
                               const std::string& encoder, const std::string& output);

}  // namespace video
