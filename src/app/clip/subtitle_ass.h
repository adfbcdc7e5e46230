#pragma once
// The ASS subtitle script of a narration video.

#include <string>
#include <vector>

#include "app/clip/subtitle_records.h"
#include "app/duration/video_info.h"
#include "app/types/records.h"

namespace clip {

// Script text for the entries: with `withHeader`, the script header and
// the "Default" style computed from the subtitle style and the output size
// come first; then one "Dialogue" line per entry with its caption cleaned
// (and, when a background colour is set, a box drawn behind it). Every line
// ends with "\n", so results can be concatenated into one script.
//
// With the header it writes two defaults back into `subtitle`: an empty
// Font becomes the application's default font, and Position "lower" sets
// PositionY to 30.
std::string CreateCustomASS(bool withHeader, const std::vector<CaptionEntry>& entries, types::Subtitle& subtitle,
                            const duration::VideoInfo& videoInfo);

}  // namespace clip
