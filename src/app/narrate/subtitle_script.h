#pragma once
// The subtitle script of a whole task: one ASS file with the captions of
// every narrated segment on the output timeline.

#include <string>
#include <vector>

#include "common/base/result.h"
#include "app/duration/video_info.h"
#include "app/types/records.h"

namespace narrate {

// The widest caption line for a font size: 40 up to 60, 36 up to 70, then
// 2400 divided by the size but never below 20.
int SubtitleLineWidth(int fontSize);

// Writes "temp/subtitle/<task id>.ass" (UTF-8 with a byte-order mark) and
// gives its path; an empty path when no segment has a caption to show. The
// builder's defaults are written back into `style`.
base::Result<std::string> GenSubTitle(const types::ClipNarrate& bundle,
                                      const std::vector<types::NarrateSegment>& segments, types::Subtitle& style,
                                      const duration::VideoInfo& videoInfo);

}  // namespace narrate
