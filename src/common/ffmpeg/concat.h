#pragma once
// The concat demuxer's list file, which the merge strategies and the clip
// renderer both hand to FFmpeg as input 0.

#include <string>
#include <vector>

#include "common/base/result.h"

namespace ffmpeg {

// The list text: one "file '<path>'" line per path, in order, with every
// "'" written as "'\''" (close quote, escaped quote, reopen quote).
std::string ConcatList(const std::vector<std::string>& paths);

// Writes the list of `paths` to `listFile` (created or replaced), each path
// made absolute first, since the demuxer reads relative names against the
// list's own folder. The error is the file's own.
base::Status WriteConcatList(const std::string& listFile, const std::vector<std::string>& paths);

}  // namespace ffmpeg
