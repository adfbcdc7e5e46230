/*
 * Turns one narration text into captions with start and end times. The text is first cut into
 * lines that fit the width, then each line gets a share of the duration by its display width. A
 * running cursor links the entries: one line's end is the next line's start, so the captions
 * follow each other without gaps.
 */
#include "app/clip/subtitle_timing.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include <fmt/format.h>

#include "app/clip/subtitle_chars.h"
#include "app/clip/subtitle_split.h"

namespace clip {

namespace {

// Whole part toward zero, kept inside the integer range so that absurd
// inputs give an absurd time rather than undefined behaviour.
std::int64_t WholePart(double value) {
  if (!std::isfinite(value)) return 0;
  // Just below the largest 64-bit value, about 9.22e18, so the cast always fits.
  constexpr double kLimit = 9.0e18;
  return static_cast<std::int64_t>(std::clamp(value, -kLimit, kLimit));
}

// The segment's caption lines: punctuation pieces, too-wide pieces halved,
// short non-Chinese pieces joined again.
std::vector<std::string> CaptionLines(std::string_view text, int maxWidth) {
  std::vector<std::string> lines;
  for (const std::string& piece : intelligentSplit(text)) {
    std::string_view trimmed = TrimSpace(piece);
    if (trimmed.empty()) continue;
    if (getDisplayWidth(trimmed) > maxWidth) {
      for (std::string& line : splitEvenly(trimmed, maxWidth)) lines.push_back(std::move(line));
    } else {
      lines.emplace_back(trimmed);
    }
  }
  return mergeShortSegments(lines, maxWidth);
}

}  // namespace

std::string formatTime(double seconds) {
  // Each unit is taken off before the next is computed: 3725.5 gives 1 hour, then 125.5 left gives
  // 2 minutes, then 5.5 gives 5 seconds and 50 hundredths, "01:02:05.50".
  const std::int64_t hours = WholePart(seconds / 3600);
  double rest = seconds - static_cast<double>(hours * 3600);
  const std::int64_t minutes = WholePart(rest / 60);
  rest -= static_cast<double>(minutes * 60);
  const std::int64_t wholeSeconds = WholePart(rest);
  const std::int64_t hundredths = WholePart(std::round((rest - static_cast<double>(wholeSeconds)) * 100));
  return fmt::format("{:02d}:{:02d}:{:02d}.{:02d}", hours, minutes, wholeSeconds, hundredths);
}

std::vector<CaptionEntry> AutoCalculate(std::string_view text, int maxWidth, double start, double duration) {
  const std::vector<std::string> lines = CaptionLines(text, maxWidth);

  std::vector<int> widths;
  int total = 0;
  for (const std::string& line : lines) {
    widths.push_back(getDisplayWidth(line));
    total += widths.back();
  }

  std::vector<CaptionEntry> entries;
  double cursor = start;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    CaptionEntry entry;
    entry.start = formatTime(cursor);
    // Widths 10 and 30 over 8 seconds from 2.0 give 2.0 to 4.0 and 4.0 to 10.0. The cursor stays
    // unrounded, so rounding in the formatted times does not add up.
    cursor += static_cast<double>(widths[i]) / total * duration;
    entry.end = formatTime(cursor);
    entry.text = lines[i];
    entries.push_back(std::move(entry));
  }
  return entries;
}

}  // namespace clip
