/*
 * Builds an editor draft in memory and turns it into XML text. BuildJianYingDraft sets the project
 * header, then lays the segments end to end on one timeline, adding materials and the track
 * entries that point to them by id. EncodeDraft maps the finished structure to nested elements.
 * Segment times are whole milliseconds, and facts about files, such as whether the music exists,
 * come in through DraftInputs.
 */
#include "app/narrate/draft.h"

#include <fmt/format.h>

#include "app/narrate/xml_writer.h"

namespace narrate {

namespace {

// Canvas used when the task does not give both a width and a height.
constexpr int kDefaultCanvasWidth = 1920;
constexpr int kDefaultCanvasHeight = 1080;

// Seconds to whole milliseconds, cut toward zero.
int64_t Millis(double seconds) { return static_cast<int64_t>(seconds * 1000); }

void FillProject(JianYingDraft& draft, const types::NarrateTask& task, int64_t createTime) {
  draft.Name = fmt::format("解说视频_{}", task.ID);
  draft.Version = "1.0";
  draft.CreateTime = createTime;
  draft.CanvasRatio = "16:9";
  draft.CanvasWidth = kDefaultCanvasWidth;
  draft.CanvasHeight = kDefaultCanvasHeight;
  // Both sizes must be positive: 1080 by 0 keeps the whole default canvas. The ratio is the plain
  // size, not reduced, so 1080 by 1920 gives "1080:1920" and not "9:16".
  if (task.Width > 0 && task.Height > 0) {
    draft.CanvasRatio = fmt::format("{}:{}", task.Width, task.Height);
    draft.CanvasWidth = task.Width;
    draft.CanvasHeight = task.Height;
  }
}

// One segment's entries, placed at `start` on the timeline.
void AddSegment(JianYingDraft& draft, const DraftInputs& in, std::size_t i, const types::NarrateSegment& segment,
                int64_t start, int64_t length) {
  // The in and out points are cut to milliseconds separately from the length, so they can differ
  // by one: 1.0006 to 2.0004 s gives points 1000 and 2000 but a length of 999.
  draft.Tracks.VideoTrack.push_back({"video_main", start, length, Millis(segment.Start), Millis(segment.End)});
  // The same condition by which GetAudioDuration picks the segments to probe, so AudioDuration is
  // a measured value here.
  if (segment.OST == 0 && !segment.SpeechDir.empty()) {
    // The number is the position in the full list, so ids skip numbers where a segment adds no
    // speech. The material and its track entry must carry the same id.
    std::string id = fmt::format("audio_{}", i);
    int64_t speech = Millis(segment.AudioDuration);
    draft.Materials.Audios.push_back({id, fmt::format("解说音频_{}", i), segment.SpeechDir, speech, "audio"});
    // The entry lasts as long as the speech, not as long as the picture, and plays the file from
    // its beginning.
    draft.Tracks.AudioTrack.push_back({id, start, speech, 0, speech, in.task->Volume});
  }
  if (in.hasStyle && !segment.Narration.empty() && segment.OST == 0) {
    // Here the duration comes before the start, the reverse of the track entries above.
    draft.Materials.Subtitles.push_back({fmt::format("subtitle_{}", i), segment.Narration, length, start});
  }
}

XmlElement VideoElement(const JYVideo& video) {
  return {"Material",
          {{"id", video.ID},
           {"name", video.Name},
           {"path", video.Path},
           {"duration", std::to_string(video.Duration)},
           {"width", std::to_string(video.Width)},
           {"height", std::to_string(video.Height)},
           {"type", video.Type}},
          {}};
}

XmlElement AudioElement(const JYAudio& audio) {
  return {"Audio",
          {{"id", audio.ID},
           {"name", audio.Name},
           {"path", audio.Path},
           {"duration", std::to_string(audio.Duration)},
           {"type", audio.Type}},
          {}};
}

XmlElement SubtitleElement(const JYSubtitle& subtitle) {
  return {"Subtitle",
          {{"id", subtitle.ID},
           {"text", subtitle.Text},
           {"duration", std::to_string(subtitle.Duration)},
           {"start", std::to_string(subtitle.Start)}},
          {}};
}

// material_id repeats the id of a material, which is how a track entry finds its file.
XmlElement VideoSegmentElement(const JYVideoSegment& segment) {
  return {"Segment",
          {{"material_id", segment.MaterialID},
           {"start", std::to_string(segment.Start)},
           {"duration", std::to_string(segment.Duration)},
           {"in_point", std::to_string(segment.InPoint)},
           {"out_point", std::to_string(segment.OutPoint)}},
          {}};
}

// Shares the element name "Segment" with the video entries; the enclosing track tells them apart,
// and only this kind has a volume.
XmlElement AudioSegmentElement(const JYAudioSegment& segment) {
  return {"Segment",
          {{"material_id", segment.MaterialID},
           {"start", std::to_string(segment.Start)},
           {"duration", std::to_string(segment.Duration)},
           {"in_point", std::to_string(segment.InPoint)},
           {"out_point", std::to_string(segment.OutPoint)},
           {"volume", std::to_string(segment.Volume)}},
          {}};
}

}  // namespace

// Trailing slashes are dropped first, so "/a/b/" gives "b". A path of slashes only gives "/", a
// name without a slash comes back whole, and an empty path stays empty.
std::string LastPathElement(const std::string& path) {
  std::string trimmed = path;
  while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
  std::size_t slash = trimmed.rfind('/');
  if (slash == std::string::npos || trimmed == "/") return trimmed;
  return trimmed.substr(slash + 1);
}

JianYingDraft BuildJianYingDraft(const DraftInputs& in) {
  const types::NarrateTask& task = *in.task;
  JianYingDraft draft;
  // Has to run before the video material is made, since that copies the canvas size from the
  // draft.
  FillProject(draft, task, in.createTime);

  // Without a known source duration or a task video the material stays unset, and EncodeDraft then
  // writes no element for it.
  if (in.sourceDuration && task.Video) {
    const std::string& source = task.Video->Path;
    draft.Materials.Video = JYVideo{"video_main",           LastPathElement(source), source,
                                    static_cast<int64_t>(*in.sourceDuration), draft.CanvasWidth,
                                    draft.CanvasHeight,     "video"};
  }

  int64_t total = 0;  // T: where the next segment starts on the timeline
  for (std::size_t i = 0; i < in.segments->size(); ++i) {
    const auto& segment = (*in.segments)[i];
    // A segment without a range adds no entries and takes no time on the timeline.
    if (types::HasNoRange(segment)) continue;
    // The cut length is what total grows by, so segments follow each other without gaps: shots of
    // 1.5 s and 2.25 s start at 0 and 1500, and total ends at 3750.
    int64_t length = Millis(segment.End - segment.Start);
    AddSegment(draft, in, i, segment, total, length);
    total += length;
  }

  // Comes after the loop because the music runs from 0 to the final total, the full length of the
  // placed segments.
  if (!task.Bgm.empty() && in.bgmExists) {
    draft.Materials.Audios.push_back({"bgm_main", "背景音乐", task.Bgm, total, "audio"});
    draft.Tracks.AudioTrack.push_back({"bgm_main", 0, total, 0, total, task.BgmVolume});
  }
  // A subtitle script replaces the per-segment subtitles.
  if (!in.script.empty()) draft.Materials.Subtitles = {{"subtitle_file", LastPathElement(in.script), total, 0}};
  return draft;
}

std::string EncodeDraft(const JianYingDraft& draft) {
  XmlElement materials{"Materials", {}, {}};
  if (draft.Materials.Video) materials.children.push_back(VideoElement(*draft.Materials.Video));
  for (const auto& audio : draft.Materials.Audios) materials.children.push_back(AudioElement(audio));
  for (const auto& subtitle : draft.Materials.Subtitles) materials.children.push_back(SubtitleElement(subtitle));

  // Both track elements are added even when they hold no segments, while the materials element
  // receives only what exists.
  XmlElement videoTrack{"VideoTrack", {}, {}};
  for (const auto& segment : draft.Tracks.VideoTrack) videoTrack.children.push_back(VideoSegmentElement(segment));
  XmlElement audioTrack{"AudioTrack", {}, {}};
  for (const auto& segment : draft.Tracks.AudioTrack) audioTrack.children.push_back(AudioSegmentElement(segment));

  // Materials come before the tracks that refer to them, and the video track before the audio
  // track.
  XmlElement project{"Project",
                     {{"name", draft.Name},
                      {"version", draft.Version},
                      {"create_time", std::to_string(draft.CreateTime)},
                      {"canvas_ratio", draft.CanvasRatio},
                      {"canvas_width", std::to_string(draft.CanvasWidth)},
                      {"canvas_height", std::to_string(draft.CanvasHeight)}},
                     {std::move(materials), XmlElement{"Tracks", {}, {std::move(videoTrack), std::move(audioTrack)}}}};
  return WriteXml(project);
}

}  // namespace narrate
