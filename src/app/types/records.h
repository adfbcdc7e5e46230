#pragma once
// The narration records: the bundle a task run fetches from the service
// (ClipNarrate), its task settings, script segments and voice, the settings
// groups that travel inside the task as JSON texts (VoiceDeploy, Subtitle),
// and the source material. Times are seconds as real numbers.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace types {

// The source video registered with the service.
struct Material {
  int64_t ID = 0;
  int Type = 0;
  std::string Remarks;  // the user's label; names the output file
  std::string Path;     // local path of the source video
  int Status = 0;

  bool operator==(const Material&) const = default;
};

// The task settings. Subtitle and VoiceDeploy hold JSON texts of the records
// of the same names.
struct NarrateTask {
  int64_t ID = 0;
  int64_t Userid = 0;
  int64_t VideoId = 0;
  int Target = 0;  // 3 = editor draft, anything else = finished video
  int Plan = 0;    // 1 = with original sound, 2 = narration only, 3 = subtitle narration
  std::string Describe;
  std::string Introduce;
  std::string Status;
  std::string Message;
  std::string Subtitle;
  int VoiceType = 0;  // 1 = catalogue voice, 2 = cloned voice
  int64_t VoiceID = 0;
  double VoiceRate = 0;
  int Volume = 0;  // narration volume in percent
  double Pitch = 0;
  std::string Emotion;
  std::string VoiceDeploy;
  std::string Bgm;  // local path of the background music
  int BgmVolume = 0;
  int LastHandle = 0;  // 1 = drop speech that does not fit, 2 = freeze the last frame
  int Width = 0;
  int Height = 0;
  std::string Path;
  std::string CreatedAt;
  std::optional<Material> Video;

  bool operator==(const NarrateTask&) const = default;
};

// One script segment. The service fills the range and text; the pipeline
// fills the speech, timing and clip fields as it goes.
struct NarrateSegment {
  int64_t ID = 0;
  int64_t Userid = 0;
  int64_t TaskID = 0;
  std::string Narration;  // empty for a segment that plays the source's own sound
  int Duration = 0;
  std::string Speech;
  std::string SpeechDir;  // local path of the segment's speech file
  int OST = 0;            // 1 = original sound, 0 = narrated
  double Start = 0;
  double End = 0;
  double ClipStart = 0;
  double ClipEnd = 0;
  double NewStart = 0;  // start on the output timeline
  std::string TempPath;  // the segment's sound laid to its length, or an editor draft's cut
  double AudioDuration = 0;

  bool operator==(const NarrateSegment&) const = default;
};

// A catalogue voice.
struct Voice {
  int64_t ID = 0;
  int PT = 0;
  std::string Model;
  std::string Name;
  std::string VoiceKey;  // JSON key "voice"; renamed so it does not clash with the record
  std::string Emotion;
  std::string Demo;

  bool operator==(const Voice&) const = default;
};

// The voice settings decoded from NarrateTask::VoiceDeploy.
struct VoiceDeploy {
  std::string CloneName;
  std::string SpkAudio;
  std::string EmoAudio;
  std::string Speed;
  std::string Pitch;
  double VoiceRate = 0;
  int Volume = 0;  // percent at which a segment's speech is laid under its clip
  std::string Emotion;

  bool operator==(const VoiceDeploy&) const = default;
};

// The subtitle style decoded from NarrateTask::Subtitle.
struct Subtitle {
  std::string Font;
  int FontSize = 0;
  std::string Position;  // "top", ..., "customize", "nosubtitle"
  double PositionY = 0;
  std::string Color;
  std::string StrokeColor;
  int StrokeWidth = 0;
  std::string BgColor;
  int Blur = 0;        // 1 = blur the source's subtitle band in narrated segments
  int BlurTop = 0;     // top of the band, percent of the video height
  int BlurHeight = 0;  // height of the band, percent of the video height

  bool operator==(const Subtitle&) const = default;
};

// The bundle of one task, owned by the run that fetched it.
struct ClipNarrate {
  NarrateTask Task;
  std::vector<NarrateSegment> Segment;  // in playing order
  std::optional<types::Voice> Voice;    // may be absent (null)

  bool operator==(const ClipNarrate&) const = default;
};

// A segment without a source range; every step skips it.
inline bool HasNoRange(const NarrateSegment& segment) { return segment.Start == 0 && segment.End == 0; }

}  // namespace types
