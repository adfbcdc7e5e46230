#pragma once
// Caption lines of one narration segment with their display times.

#include <string>
#include <string_view>
#include <vector>

#include "app/clip/subtitle_records.h"

namespace clip {

// "hh:mm:ss.cc". The hundredths are rounded, so they can read 100
// (1.996 gives "00:00:01.100"); renderers carry that into the next second.
std::string formatTime(double seconds);

// Splits the segment's narration into lines no wider than maxWidth (where
// a line can be cut) and shares the segment's duration, starting at
// `start`, among the lines in proportion to their display widths.
std::vector<CaptionEntry> AutoCalculate(std::string_view text, int maxWidth, double start, double duration);

}  // namespace clip
