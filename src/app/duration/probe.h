#pragma once
// The four questions asked of ffprobe about a media file. Each starts one
// ffprobe run, reads its standard output only and writes no log line.

#include <string>

#include "common/base/result.h"
#include "app/duration/video_info.h"

namespace duration {

// The container duration in seconds; works for audio files too. A file whose
// container reports no duration fails with the number's parse error.
base::Result<double> GetVideoDuration(const std::string& path);

// Width and height of the first video stream and the container duration.
base::Result<VideoInfo> GetVideoInfo(const std::string& path);

// Whether the file has at least one audio stream; any failure answers false.
bool HasAudioStream(const std::string& path);

// The first video and first audio stream's parameters and the duration.
base::Result<VideoMediaInfo> GetVideoMediaInfo(const std::string& path);

// The JSON-reading halves of GetVideoInfo and GetVideoMediaInfo, given the
// tool's answer.
base::Result<VideoInfo> ParseVideoInfo(const std::string& answer);
base::Result<VideoMediaInfo> ParseVideoMediaInfo(const std::string& answer);

}  // namespace duration
