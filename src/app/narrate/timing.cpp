#include "app/narrate/timing.h"

#include <algorithm>
#include <cmath>

#include <spdlog/spdlog.h>

namespace narrate {

namespace {

// How many opening segments are looked at for an overlap.
constexpr std::size_t kOverlapWindow = 15;

bool HasSpeech(const types::NarrateSegment& segment) { return segment.OST == 0 && segment.AudioDuration > 0; }

// The running state of the walk over the segments.
struct Walk {
  int lastHandle = 0;
  double x = 0;       // source duration
  std::size_t k = 0;  // formal start index
  double b = 0;       // cursor: where the previous main clip ended
  double t = 0;       // total length of the kept clips
};

// The range a segment asks for before the end of the source is considered.
// False when the segment is dropped because it lies before the cursor.
bool ProposeRange(Walk& walk, std::size_t i, const types::NarrateSegment& segment, double& s, double& e) {
  s = segment.Start;
  e = segment.End;
  if (i < walk.k) {
    if (HasSpeech(segment)) e = segment.Start + segment.AudioDuration;
    return true;
  }
  if (i == walk.k) walk.b = segment.Start;
  if (segment.End <= walk.b) return false;
  double gap = segment.Start - walk.b;
  if (gap > 0 && gap <= 1) s = walk.b;  // a short gap after the previous clip is closed
  if (s >= walk.b) {
    if (HasSpeech(segment)) e = s + segment.AudioDuration;
    return true;
  }
  // The segment begins inside the previous clip: move it to the cursor.
  s = walk.b;
  if (segment.OST == 0) {
    if (segment.AudioDuration > 0) {
      e = walk.b + segment.AudioDuration;
    } else if (segment.Start < segment.End) {
      e = walk.b + (segment.End - segment.Start);
    }
  }
  return true;
}

// Fits a range that runs past the end of the source; false when the
// segment cannot be placed.
bool FitToSourceEnd(const Walk& walk, std::size_t i, const types::NarrateSegment& segment, double& s, double& e) {
  double shifted = walk.x - (e - s);  // the same length, ending at the source's end
  if (shifted < 0 || walk.x - shifted < 1) return false;
  if (i >= walk.k && shifted < walk.b) {
    if (segment.OST == 0 && segment.AudioDuration > walk.x - walk.b && walk.lastHandle == 1) return false;
    s = walk.b;
  } else {
    s = shifted;
  }
  e = walk.x;
  return true;
}

}  // namespace

double Round3(double seconds) { return std::round(seconds * 1000) / 1000; }

std::size_t FormalStartIndex(const std::vector<types::NarrateSegment>& segments) {
  const std::size_t n = segments.size();
  if (n < 2) return 0;
  bool overlap = false;
  for (std::size_t i = 1; i < std::min(n, kOverlapWindow); ++i) {
    if (segments[i].Start < segments[i - 1].End) overlap = true;
  }
  if (!overlap) return 0;
  for (std::size_t j = 1; j < n; ++j) {
    if (segments[j].Start < segments[j - 1].End && j + 2 < n && segments[j].End <= segments[j + 1].Start &&
        segments[j + 1].End <= segments[j + 2].Start) {
      return j;
    }
  }
  return n;
}

void ParseStartAndEndTime(std::vector<types::NarrateSegment>& segments, int lastHandle, double sourceDuration) {
  Walk walk;
  walk.lastHandle = lastHandle;
  walk.x = sourceDuration;
  walk.k = FormalStartIndex(segments);
  spdlog::info("找到正式起始片段索引: {}", walk.k);

  std::vector<types::NarrateSegment> kept;
  for (std::size_t i = 0; i < segments.size(); ++i) {
    types::NarrateSegment segment = segments[i];
    if (types::HasNoRange(segment)) continue;
    if (segment.OST == 0 && segment.Narration.empty()) segment.OST = 1;

    double s = 0;
    double e = 0;
    if (!ProposeRange(walk, i, segment, s, e)) continue;
    if (s < 0 || s > walk.x || s >= e || (segment.OST == 1 && e - s < 1)) continue;
    if (e > walk.x && !FitToSourceEnd(walk, i, segment, s, e)) continue;

    segment.ClipStart = Round3(s);
    segment.ClipEnd = Round3(e);
    segment.NewStart = walk.t;
    segment.AudioDuration = HasSpeech(segment) ? Round3(segment.AudioDuration) : e - s;
    walk.t += e - s;
    if (i >= walk.k) walk.b = Round3(e);
    kept.push_back(std::move(segment));
  }
  segments = std::move(kept);
}

}  // namespace narrate
