/*
 * Maps the narration records to and from JSON through one table per record, each entry pairing a
 * JSON key with a member. A record's to_json and from_json use the same table, so both directions
 * agree on the keys. A member left out of its table is neither written nor read, so a field added
 * to records.h needs an entry here too. ClipNarrate nests a task, segments and an optional voice,
 * and the task nests an optional Material, while VoiceDeploy and Subtitle stand apart.
 */
#include "app/types/json.h"

#include "common/util/json_fields.h"

namespace types {

using nlohmann::json;

namespace {

// A tuple rather than an array, because the type of each Field depends on the type of its member,
// here int64_t, int or std::string.
constexpr auto kMaterialFields = std::tuple{
    util::Field{"id", &Material::ID},
    util::Field{"type", &Material::Type},
    util::Field{"remarks", &Material::Remarks, true},
    util::Field{"path", &Material::Path, true},
    util::Field{"status", &Material::Status}
};

// The subtitle and voicedeploy members are strings, so their JSON texts pass through unopened;
// video is the one nested record.
constexpr auto kNarrateTaskFields = std::tuple{
    util::Field{"id", &NarrateTask::ID},
    util::Field{"userid", &NarrateTask::Userid},
    util::Field{"videoid", &NarrateTask::VideoId},
    util::Field{"target", &NarrateTask::Target},
    util::Field{"plan", &NarrateTask::Plan},
    util::Field{"describe", &NarrateTask::Describe},
    util::Field{"introduce", &NarrateTask::Introduce},
    util::Field{"status", &NarrateTask::Status},
    util::Field{"message", &NarrateTask::Message},
    util::Field{"subtitle", &NarrateTask::Subtitle},
    util::Field{"voicetype", &NarrateTask::VoiceType},
    util::Field{"voiceid", &NarrateTask::VoiceID},
    util::Field{"voicerate", &NarrateTask::VoiceRate},
    util::Field{"volume", &NarrateTask::Volume},
    util::Field{"pitch", &NarrateTask::Pitch},
    util::Field{"emotion", &NarrateTask::Emotion},
    util::Field{"voicedeploy", &NarrateTask::VoiceDeploy},
    util::Field{"bgm", &NarrateTask::Bgm},
    util::Field{"bgmvolume", &NarrateTask::BgmVolume},
    util::Field{"lasthandle", &NarrateTask::LastHandle},
    util::Field{"width", &NarrateTask::Width},
    util::Field{"height", &NarrateTask::Height},
    util::Field{"path", &NarrateTask::Path},
    util::Field{"created_at", &NarrateTask::CreatedAt},
    util::Field{"video", &NarrateTask::Video}
};

// Keys and members differ in case, as in speechdir for SpeechDir. A member can be renamed freely,
// but a changed key no longer matches the service's data.
constexpr auto kNarrateSegmentFields = std::tuple{
    util::Field{"id", &NarrateSegment::ID},
    util::Field{"userid", &NarrateSegment::Userid},
    util::Field{"taskid", &NarrateSegment::TaskID},
    util::Field{"narration", &NarrateSegment::Narration},
    util::Field{"duration", &NarrateSegment::Duration},
    util::Field{"speech", &NarrateSegment::Speech},
    util::Field{"speechdir", &NarrateSegment::SpeechDir},
    util::Field{"ost", &NarrateSegment::OST},
    util::Field{"start", &NarrateSegment::Start},
    util::Field{"end", &NarrateSegment::End},
    util::Field{"clipstart", &NarrateSegment::ClipStart},
    util::Field{"clipend", &NarrateSegment::ClipEnd},
    util::Field{"newstart", &NarrateSegment::NewStart},
    util::Field{"temppath", &NarrateSegment::TempPath},
    util::Field{"audioduration", &NarrateSegment::AudioDuration}
};

// The key voice holds a string here, while in ClipNarrate the same key holds a whole Voice record.
constexpr auto kVoiceFields = std::tuple{
    util::Field{"id", &Voice::ID},
    util::Field{"pt", &Voice::PT},
    util::Field{"model", &Voice::Model},
    util::Field{"name", &Voice::Name},
    util::Field{"voice", &Voice::VoiceKey},
    util::Field{"emotion", &Voice::Emotion},
    util::Field{"demo", &Voice::Demo}
};

// Speed and pitch are strings here although the task's own pitch is a number, so the same key
// takes a different JSON kind in each record.
constexpr auto kVoiceDeployFields = std::tuple{
    util::Field{"clone_name", &VoiceDeploy::CloneName},
    util::Field{"spk_audio", &VoiceDeploy::SpkAudio},
    util::Field{"emo_audio", &VoiceDeploy::EmoAudio},
    util::Field{"speed", &VoiceDeploy::Speed},
    util::Field{"pitch", &VoiceDeploy::Pitch},
    util::Field{"voicerate", &VoiceDeploy::VoiceRate},
    util::Field{"volume", &VoiceDeploy::Volume},
    util::Field{"emotion", &VoiceDeploy::Emotion}
};

// JSON keys are case-sensitive, so positionY must keep its capital letter even though blurtop and
// blurheight have none.
constexpr auto kSubtitleFields = std::tuple{
    util::Field{"font", &Subtitle::Font},
    util::Field{"fontsize", &Subtitle::FontSize},
    util::Field{"position", &Subtitle::Position},
    util::Field{"positionY", &Subtitle::PositionY},
    util::Field{"color", &Subtitle::Color},
    util::Field{"stroke_color", &Subtitle::StrokeColor},
    util::Field{"stroke_width", &Subtitle::StrokeWidth},
    util::Field{"bg_color", &Subtitle::BgColor},
    util::Field{"blur", &Subtitle::Blur},
    util::Field{"blurtop", &Subtitle::BlurTop},
    util::Field{"blurheight", &Subtitle::BlurHeight}
};

// The key segment is singular but holds an array.
constexpr auto kClipNarrateFields = std::tuple{
    util::Field{"task", &ClipNarrate::Task},
    util::Field{"segment", &ClipNarrate::Segment},
    util::Field{"voice", &ClipNarrate::Voice}
};

}  // namespace

// These pairs have to stay in namespace types, where argument-dependent lookup finds them for
// nlohmann::json.
void to_json(json& j, const Material& r) { util::WriteFields(j, r, kMaterialFields); }
void from_json(const json& j, Material& r) { util::ReadFields(j, "Material", r, kMaterialFields); }

void to_json(json& j, const NarrateTask& r) { util::WriteFields(j, r, kNarrateTaskFields); }
void from_json(const json& j, NarrateTask& r) { util::ReadFields(j, "NarrateTask", r, kNarrateTaskFields); }

void to_json(json& j, const NarrateSegment& r) { util::WriteFields(j, r, kNarrateSegmentFields); }
void from_json(const json& j, NarrateSegment& r) { util::ReadFields(j, "NarrateSegment", r, kNarrateSegmentFields); }

void to_json(json& j, const Voice& r) { util::WriteFields(j, r, kVoiceFields); }
void from_json(const json& j, Voice& r) { util::ReadFields(j, "Voice", r, kVoiceFields); }

// Reading a NarrateTask does not come through here, as its VoiceDeploy member is a plain string;
// that text must be parsed by itself to reach this pair. The same holds for Subtitle below.
void to_json(json& j, const VoiceDeploy& r) { util::WriteFields(j, r, kVoiceDeployFields); }
void from_json(const json& j, VoiceDeploy& r) { util::ReadFields(j, "VoiceDeploy", r, kVoiceDeployFields); }

void to_json(json& j, const Subtitle& r) { util::WriteFields(j, r, kSubtitleFields); }
void from_json(const json& j, Subtitle& r) { util::ReadFields(j, "Subtitle", r, kSubtitleFields); }

// The nested records keep their own tables, so a change to their keys leaves this pair untouched.
void to_json(json& j, const ClipNarrate& r) { util::WriteFields(j, r, kClipNarrateFields); }
void from_json(const json& j, ClipNarrate& r) { util::ReadFields(j, "ClipNarrate", r, kClipNarrateFields); }

}  // namespace types
