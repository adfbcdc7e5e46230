/*
 * Goes through the segments in list order, skips those that show no caption and appends the ASS
 * text of the others to one string, which is written out only when it is not empty. Caption times
 * come from NewStart, AudioDuration and the clip range, so ParseStartAndEndTime has to fill those
 * fields first.
 */
#include "app/narrate/subtitle_script.h"

#include <algorithm>

#include <fmt/format.h>

#include "app/clip/subtitle.h"
#include "common/util/files.h"
#include "common/util/paths.h"

namespace narrate {

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr double kShortestCaption = 0.1;  // seconds

// How long the segment's caption shows, or nothing when it shows no caption.
std::optional<double> CaptionSeconds(const types::NarrateSegment& segment, int plan) {
  if (segment.ClipStart == 0 && segment.ClipEnd == 0) return std::nullopt;
  if (segment.OST == 1 && plan != 3) return std::nullopt;
  if (segment.Narration.empty()) return std::nullopt;
  // Narration shows for as long as its speech: with AudioDuration 3.2 a clip from 10 to 12 gives
  // 3.2 seconds, with AudioDuration 0 it gives 2.
  double seconds = segment.OST == 0 && segment.AudioDuration > 0 ? segment.AudioDuration
                                                                  : segment.ClipEnd - segment.ClipStart;
  if (seconds < kShortestCaption) return std::nullopt;
  return seconds;
}

}  // namespace

int SubtitleLineWidth(int fontSize) {
  if (fontSize <= 60) return 40;
  if (fontSize <= 70) return 36;
  // Size 80 gives 30; size 150 would give 16 and is raised to 20.
  return std::max(20, 2400 / fontSize);
}

base::Result<std::string> GenSubTitle(const types::ClipNarrate& bundle,
                                      const std::vector<types::NarrateSegment>& segments, types::Subtitle& style,
                                      const duration::VideoInfo& videoInfo) {
  int width = SubtitleLineWidth(style.FontSize);
  std::string script;
  for (const types::NarrateSegment& segment : segments) {
    auto seconds = CaptionSeconds(segment, bundle.Task.Plan);
    if (!seconds) continue;
    auto entries = clip::AutoCalculate(segment.Narration, width, segment.NewStart, *seconds);
    // The first argument stays true until some segment has produced text, so a segment that yields
    // none does not use it up.
    script += clip::CreateCustomASS(script.empty(), entries, style, videoInfo);
  }
  if (script.empty()) return std::string();

  auto path = util::GetOutputDir(util::kTempDir, "subtitle", fmt::format("{}.ass", bundle.Task.ID));
  if (!path) return base::Fail("生成字幕临时文件失败：{}", path.error().message);
  std::string content = std::string(kByteOrderMark) + script;
  if (auto written = util::WriteFileWithMode(*path, content, 0644); !written) {
    return base::Fail("写入字幕临时文件失败：{}", written.error().message);
  }
  return *path;
}

}  // namespace narrate
