#include "app/types/json.h"

#include "common/util/json_fields.h"

namespace types {

using nlohmann::json;

void to_json(json& j, const Material& r) {
  j = {{"id", r.ID}, {"type", r.Type}};
  if (!r.Remarks.empty()) j["remarks"] = r.Remarks;
  if (!r.Path.empty()) j["path"] = r.Path;
  j["status"] = r.Status;
}

void from_json(const json& j, Material& r) {
  r = Material();
  if (j.is_null()) return;
  util::RequireObject(j, "Material");
  util::ReadField(j, "Material", "id", r.ID);
  util::ReadField(j, "Material", "type", r.Type);
  util::ReadField(j, "Material", "remarks", r.Remarks);
  util::ReadField(j, "Material", "path", r.Path);
  util::ReadField(j, "Material", "status", r.Status);
}

void to_json(json& j, const NarrateTask& r) {
  j = {{"id", r.ID},
       {"userid", r.Userid},
       {"videoid", r.VideoId},
       {"target", r.Target},
       {"plan", r.Plan},
       {"describe", r.Describe},
       {"introduce", r.Introduce},
       {"status", r.Status},
       {"message", r.Message},
       {"subtitle", r.Subtitle},
       {"voicetype", r.VoiceType},
       {"voiceid", r.VoiceID},
       {"voicerate", r.VoiceRate},
       {"volume", r.Volume},
       {"pitch", r.Pitch},
       {"emotion", r.Emotion},
       {"voicedeploy", r.VoiceDeploy},
       {"bgm", r.Bgm},
       {"bgmvolume", r.BgmVolume},
       {"lasthandle", r.LastHandle},
       {"width", r.Width},
       {"height", r.Height},
       {"path", r.Path},
       {"created_at", r.CreatedAt}};
  util::WriteNullable(j, "video", r.Video);
}

void from_json(const json& j, NarrateTask& r) {
  r = NarrateTask();
  if (j.is_null()) return;
  const char* record = "NarrateTask";
  util::RequireObject(j, record);
  util::ReadField(j, record, "id", r.ID);
  util::ReadField(j, record, "userid", r.Userid);
  util::ReadField(j, record, "videoid", r.VideoId);
  util::ReadField(j, record, "target", r.Target);
  util::ReadField(j, record, "plan", r.Plan);
  util::ReadField(j, record, "describe", r.Describe);
  util::ReadField(j, record, "introduce", r.Introduce);
  util::ReadField(j, record, "status", r.Status);
  util::ReadField(j, record, "message", r.Message);
  util::ReadField(j, record, "subtitle", r.Subtitle);
  util::ReadField(j, record, "voicetype", r.VoiceType);
  util::ReadField(j, record, "voiceid", r.VoiceID);
  util::ReadField(j, record, "voicerate", r.VoiceRate);
  util::ReadField(j, record, "volume", r.Volume);
  util::ReadField(j, record, "pitch", r.Pitch);
  util::ReadField(j, record, "emotion", r.Emotion);
  util::ReadField(j, record, "voicedeploy", r.VoiceDeploy);
  util::ReadField(j, record, "bgm", r.Bgm);
  util::ReadField(j, record, "bgmvolume", r.BgmVolume);
  util::ReadField(j, record, "lasthandle", r.LastHandle);
  util::ReadField(j, record, "width", r.Width);
  util::ReadField(j, record, "height", r.Height);
  util::ReadField(j, record, "path", r.Path);
  util::ReadField(j, record, "created_at", r.CreatedAt);
  util::ReadField(j, record, "video", r.Video);
}

void to_json(json& j, const NarrateSegment& r) {
  j = {{"id", r.ID},
       {"userid", r.Userid},
       {"taskid", r.TaskID},
       {"narration", r.Narration},
       {"duration", r.Duration},
       {"speech", r.Speech},
       {"speechdir", r.SpeechDir},
       {"ost", r.OST},
       {"start", r.Start},
       {"end", r.End},
       {"clipstart", r.ClipStart},
       {"clipend", r.ClipEnd},
       {"newstart", r.NewStart},
       {"temppath", r.TempPath},
       {"audioduration", r.AudioDuration}};
}

void from_json(const json& j, NarrateSegment& r) {
  r = NarrateSegment();
  if (j.is_null()) return;
  const char* record = "NarrateSegment";
  util::RequireObject(j, record);
  util::ReadField(j, record, "id", r.ID);
  util::ReadField(j, record, "userid", r.Userid);
  util::ReadField(j, record, "taskid", r.TaskID);
  util::ReadField(j, record, "narration", r.Narration);
  util::ReadField(j, record, "duration", r.Duration);
  util::ReadField(j, record, "speech", r.Speech);
  util::ReadField(j, record, "speechdir", r.SpeechDir);
  util::ReadField(j, record, "ost", r.OST);
  util::ReadField(j, record, "start", r.Start);
  util::ReadField(j, record, "end", r.End);
  util::ReadField(j, record, "clipstart", r.ClipStart);
  util::ReadField(j, record, "clipend", r.ClipEnd);
  util::ReadField(j, record, "newstart", r.NewStart);
  util::ReadField(j, record, "temppath", r.TempPath);
  util::ReadField(j, record, "audioduration", r.AudioDuration);
}

void to_json(json& j, const Voice& r) {
  j = {{"id", r.ID},         {"pt", r.PT},           {"model", r.Model}, {"name", r.Name},
       {"voice", r.VoiceKey}, {"emotion", r.Emotion}, {"demo", r.Demo}};
}

void from_json(const json& j, Voice& r) {
  r = Voice();
  if (j.is_null()) return;
  const char* record = "Voice";
  util::RequireObject(j, record);
  util::ReadField(j, record, "id", r.ID);
  util::ReadField(j, record, "pt", r.PT);
  util::ReadField(j, record, "model", r.Model);
  util::ReadField(j, record, "name", r.Name);
  util::ReadField(j, record, "voice", r.VoiceKey);
  util::ReadField(j, record, "emotion", r.Emotion);
  util::ReadField(j, record, "demo", r.Demo);
}

void to_json(json& j, const VoiceDeploy& r) {
  j = {{"clone_name", r.CloneName}, {"spk_audio", r.SpkAudio},   {"emo_audio", r.EmoAudio}, {"speed", r.Speed},
       {"pitch", r.Pitch},          {"voicerate", r.VoiceRate}, {"volume", r.Volume},      {"emotion", r.Emotion}};
}

void from_json(const json& j, VoiceDeploy& r) {
  r = VoiceDeploy();
  if (j.is_null()) return;
  const char* record = "VoiceDeploy";
  util::RequireObject(j, record);
  util::ReadField(j, record, "clone_name", r.CloneName);
  util::ReadField(j, record, "spk_audio", r.SpkAudio);
  util::ReadField(j, record, "emo_audio", r.EmoAudio);
  util::ReadField(j, record, "speed", r.Speed);
  util::ReadField(j, record, "pitch", r.Pitch);
  util::ReadField(j, record, "voicerate", r.VoiceRate);
  util::ReadField(j, record, "volume", r.Volume);
  util::ReadField(j, record, "emotion", r.Emotion);
}

void to_json(json& j, const Subtitle& r) {
  j = {{"font", r.Font},
       {"fontsize", r.FontSize},
       {"position", r.Position},
       {"positionY", r.PositionY},
       {"color", r.Color},
       {"stroke_color", r.StrokeColor},
       {"stroke_width", r.StrokeWidth},
       {"bg_color", r.BgColor},
       {"blur", r.Blur},
       {"blurtop", r.BlurTop},
       {"blurheight", r.BlurHeight}};
}

void from_json(const json& j, Subtitle& r) {
  r = Subtitle();
  if (j.is_null()) return;
  const char* record = "Subtitle";
  util::RequireObject(j, record);
  util::ReadField(j, record, "font", r.Font);
  util::ReadField(j, record, "fontsize", r.FontSize);
  util::ReadField(j, record, "position", r.Position);
  util::ReadField(j, record, "positionY", r.PositionY);
  util::ReadField(j, record, "color", r.Color);
  util::ReadField(j, record, "stroke_color", r.StrokeColor);
  util::ReadField(j, record, "stroke_width", r.StrokeWidth);
  util::ReadField(j, record, "bg_color", r.BgColor);
  util::ReadField(j, record, "blur", r.Blur);
  util::ReadField(j, record, "blurtop", r.BlurTop);
  util::ReadField(j, record, "blurheight", r.BlurHeight);
}

void to_json(json& j, const ClipNarrate& r) {
  j = {{"task", r.Task}, {"segment", r.Segment}};
  util::WriteNullable(j, "voice", r.Voice);
}

void from_json(const json& j, ClipNarrate& r) {
  r = ClipNarrate();
  if (j.is_null()) return;
  const char* record = "ClipNarrate";
  util::RequireObject(j, record);
  util::ReadField(j, record, "task", r.Task);
  util::ReadField(j, record, "segment", r.Segment);
  util::ReadField(j, record, "voice", r.Voice);
}

}  // namespace types
