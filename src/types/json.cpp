/*
 * Converts the narration records between C++ and JSON. Each from_json resets its record, takes
 * null as the zero record, demands an object and then pulls the keys through Read, where the type
 * of the field picks the ReadValue overload that checks the kind. Failures are thrown, as
 * DecodeError or as nlohmann's own exceptions, and become error values in ParseJson and in the
 * header's templates, with DecodeErrorText giving both the same shape. The keys are spelled out
 * separately for writing and reading, so a new field has to be added to both functions of its
 * record.
 */
#include "types/json.h"

#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include <fmt/format.h>

namespace types {

namespace {

using nlohmann::json;

// The kind of a JSON value as the error texts name it.
const char* KindName(const json& value) {
  // The parser makes no binary values out of JSON text, so for parsed input the default case means
  // null.
  switch (value.type()) {
    case json::value_t::string:
      return "string";
    case json::value_t::boolean:
      return "bool";
    case json::value_t::number_integer:
    case json::value_t::number_unsigned:
    case json::value_t::number_float:
      return "number";
    case json::value_t::array:
      return "array";
    case json::value_t::object:
      return "object";
    default:
      return "null";
  }
}

// Does not return, so a reader can go on after its check as if the kind were right. `wanted` is
// only text for the message and is not derived from the field's type.
[[noreturn]] void WrongKind(const json& value, const char* record, const char* key, const char* wanted) {
  throw DecodeError(fmt::format("json: cannot unmarshal {} into field {}.{} of type {}", KindName(value), record, key,
                                wanted));
}

void ReadValue(const json& value, const char* record, const char* key, std::string& out) {
  if (!value.is_string()) WrongKind(value, record, key, "string");
  out = value.get<std::string>();
}

void ReadValue(const json& value, const char* record, const char* key, bool& out) {
  if (!value.is_boolean()) WrongKind(value, record, key, "bool");
  out = value.get<bool>();
}

// is_number also covers whole numbers, so 3 is accepted and read as 3.0.
void ReadValue(const json& value, const char* record, const char* key, double& out) {
  if (!value.is_number()) WrongKind(value, record, key, "float64");
  out = value.get<double>();
}

// Whole numbers only: a fraction or a number outside the field's range is
// refused rather than cut.
template <class Integer>
void ReadInteger(const json& value, const char* record, const char* key, Integer& out, const char* wanted) {
  // Signed and unsigned values both pass this test. A literal such as 2.0 is stored by the parser
  // as a float and is refused, though its value is whole.
  if (!value.is_number_integer()) WrongKind(value, record, key, wanted);
  // The parser stores literals without a minus sign as unsigned. They are compared as uint64_t
  // because a detour through int64_t would turn 18446744073709551615 into -1, which would pass the
  // range check below.
  if (value.is_number_unsigned()) {
    // With a 32-bit int, 2147483647 passes and 2147483648 is refused.
    if (value.get<uint64_t>() > static_cast<uint64_t>(std::numeric_limits<Integer>::max())) {
      WrongKind(value, record, key, wanted);
    }
    out = static_cast<Integer>(value.get<uint64_t>());
    return;
  }
  int64_t wide = value.get<int64_t>();
  // Negative numbers come here, so the lower bound matters: -2147483649 does not fit a 32-bit int.
  // For an int64_t field neither comparison can be true.
  if (wide < std::numeric_limits<Integer>::min() || wide > std::numeric_limits<Integer>::max()) {
    WrongKind(value, record, key, wanted);
  }
  out = static_cast<Integer>(wide);
}

void ReadValue(const json& value, const char* record, const char* key, int& out) {
  ReadInteger(value, record, key, out, "int");
}

void ReadValue(const json& value, const char* record, const char* key, int64_t& out) {
  ReadInteger(value, record, key, out, "int64");
}

// Nested records read themselves.
template <class T>
void ReadValue(const json& value, const char*, const char*, T& out) {
  // get finds the from_json for T by its type, and that function names its own record in its
  // errors. A wrong value inside a nested record is therefore reported under the nested record's
  // name, which is why the outer record and key go unused.
  out = value.get<T>();
}

// Reads into a fresh value first, so the optional is filled only once the inner read has
// succeeded. A missing or null key is stopped in Read and never gets here, which leaves the
// optional of a reset record empty.
template <class T>
void ReadValue(const json& value, const char* record, const char* key, std::optional<T>& out) {
  T inner{};
  ReadValue(value, record, key, inner);
  out = std::move(inner);
}

// The array replaces what the vector held. Elements go through nlohmann's get and not through
// ReadValue, so a plain element of the wrong kind throws nlohmann's own error, without a field
// name. A failing element leaves the ones before it in the vector.
template <class T>
void ReadValue(const json& value, const char* record, const char* key, std::vector<T>& out) {
  if (!value.is_array()) WrongKind(value, record, key, "array");
  out.clear();
  for (const auto& element : value) out.push_back(element.get<T>());
}

// A missing or null key leaves the field as it is (the caller starts from a
// zero record).
template <class T>
void Read(const json& j, const char* record, const char* key, T& out) {
  // `j` has to be an object, which is why the callers run RequireObject first: on any other kind
  // find gives end(), and a wrong value would pass as a record with all its keys missing.
  auto found = j.find(key);
  if (found == j.end() || found->is_null()) return;
  ReadValue(*found, record, key, out);
}

// An empty optional is written as an explicit null and not left out. Read skips null, so the field
// comes back empty.
template <class T>
json OptionalToJson(const std::optional<T>& value) {
  return value ? json(*value) : json(nullptr);
}

}  // namespace

void RequireObject(const json& j, const char* record) {
  if (!j.is_object()) throw DecodeError(fmt::format("json: cannot unmarshal {} into {}", KindName(j), record));
}

// This overload and the next open the file-local Read to other folders. Another field type needs
// its own overload here and in the header.
void ReadField(const json& j, const char* record, const char* key, int64_t& out) { Read(j, record, key, out); }

void ReadField(const json& j, const char* record, const char* key, bool& out) { Read(j, record, key, out); }

// A DecodeError already starts with "json: " and is not an nlohmann exception, so its text passes
// through unchanged.
std::string DecodeErrorText(const std::exception& failure) {
  std::string text = failure.what();
  // nlohmann prefixes its messages with "[json.exception.kind.number] ".
  if (dynamic_cast<const nlohmann::json::exception*>(&failure) != nullptr && text.starts_with("[json.exception.")) {
    // Cuts after the first "] ": "[json.exception.type_error.302] type must be string" becomes
    // "json: type must be string".
    auto end = text.find("] ");
    if (end != std::string::npos) text = "json: " + text.substr(end + 2);
  }
  return text;
}

// The parser also throws when anything but white space follows the first value, so the text must
// hold exactly one.
base::Result<nlohmann::json> ParseJson(std::string_view text) {
  try {
    return json::parse(text);
  } catch (const std::exception& failure) {
    return base::Fail(base::Error(DecodeErrorText(failure)));
  }
}

// Empty remarks and path are left out. Read treats a missing key as unchanged, so they still come
// back empty.
void to_json(json& j, const Material& r) {
  // nlohmann turns a braced list into an object when every element is a pair that starts with a
  // string; otherwise it would become an array.
  j = {{"id", r.ID}, {"type", r.Type}};
  if (!r.Remarks.empty()) j["remarks"] = r.Remarks;
  if (!r.Path.empty()) j["path"] = r.Path;
  j["status"] = r.Status;
}

void from_json(const json& j, Material& r) {
  // The reset has to come first: Read leaves a field alone when its key is missing, so a reused
  // record would keep old values.
  r = Material();
  // Reached for a null at the top level or inside an array; a null field is already skipped by
  // Read.
  if (j.is_null()) return;
  RequireObject(j, "Material");
  Read(j, "Material", "id", r.ID);
  Read(j, "Material", "type", r.Type);
  Read(j, "Material", "remarks", r.Remarks);
  Read(j, "Material", "path", r.Path);
  Read(j, "Material", "status", r.Status);
}

// Unlike Material, this writes every key even when its field is empty; a missing video shows as
// null.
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
       {"created_at", r.CreatedAt},
       {"video", OptionalToJson(r.Video)}};
}

// The first wrong field throws and leaves the later ones at zero. DecodeValue gives no record back
// in that case, but a direct caller of from_json is left with a half-filled one.
void from_json(const json& j, NarrateTask& r) {
  r = NarrateTask();
  if (j.is_null()) return;
  const char* record = "NarrateTask";
  RequireObject(j, record);
  Read(j, record, "id", r.ID);
  Read(j, record, "userid", r.Userid);
  Read(j, record, "videoid", r.VideoId);
  Read(j, record, "target", r.Target);
  Read(j, record, "plan", r.Plan);
  Read(j, record, "describe", r.Describe);
  Read(j, record, "introduce", r.Introduce);
  Read(j, record, "status", r.Status);
  Read(j, record, "message", r.Message);
  Read(j, record, "subtitle", r.Subtitle);
  Read(j, record, "voicetype", r.VoiceType);
  Read(j, record, "voiceid", r.VoiceID);
  Read(j, record, "voicerate", r.VoiceRate);
  Read(j, record, "volume", r.Volume);
  Read(j, record, "pitch", r.Pitch);
  Read(j, record, "emotion", r.Emotion);
  Read(j, record, "voicedeploy", r.VoiceDeploy);
  Read(j, record, "bgm", r.Bgm);
  Read(j, record, "bgmvolume", r.BgmVolume);
  Read(j, record, "lasthandle", r.LastHandle);
  Read(j, record, "width", r.Width);
  Read(j, record, "height", r.Height);
  Read(j, record, "path", r.Path);
  Read(j, record, "created_at", r.CreatedAt);
  Read(j, record, "video", r.Video);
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
  RequireObject(j, record);
  Read(j, record, "id", r.ID);
  Read(j, record, "userid", r.Userid);
  Read(j, record, "taskid", r.TaskID);
  Read(j, record, "narration", r.Narration);
  Read(j, record, "duration", r.Duration);
  Read(j, record, "speech", r.Speech);
  Read(j, record, "speechdir", r.SpeechDir);
  Read(j, record, "ost", r.OST);
  Read(j, record, "start", r.Start);
  Read(j, record, "end", r.End);
  Read(j, record, "clipstart", r.ClipStart);
  Read(j, record, "clipend", r.ClipEnd);
  Read(j, record, "newstart", r.NewStart);
  Read(j, record, "temppath", r.TempPath);
  Read(j, record, "audioduration", r.AudioDuration);
}

void to_json(json& j, const Voice& r) {
  j = {{"id", r.ID},         {"pt", r.PT},           {"model", r.Model}, {"name", r.Name},
       {"voice", r.VoiceKey}, {"emotion", r.Emotion}, {"demo", r.Demo}};
}

void from_json(const json& j, Voice& r) {
  r = Voice();
  if (j.is_null()) return;
  const char* record = "Voice";
  RequireObject(j, record);
  Read(j, record, "id", r.ID);
  Read(j, record, "pt", r.PT);
  Read(j, record, "model", r.Model);
  Read(j, record, "name", r.Name);
  // The key is "voice" although the member is VoiceKey; to_json uses the same pair.
  Read(j, record, "voice", r.VoiceKey);
  Read(j, record, "emotion", r.Emotion);
  Read(j, record, "demo", r.Demo);
}

void to_json(json& j, const VoiceDeploy& r) {
  j = {{"clone_name", r.CloneName}, {"spk_audio", r.SpkAudio},   {"emo_audio", r.EmoAudio}, {"speed", r.Speed},
       {"pitch", r.Pitch},          {"voicerate", r.VoiceRate}, {"volume", r.Volume},      {"emotion", r.Emotion}};
}

void from_json(const json& j, VoiceDeploy& r) {
  r = VoiceDeploy();
  if (j.is_null()) return;
  const char* record = "VoiceDeploy";
  RequireObject(j, record);
  Read(j, record, "clone_name", r.CloneName);
  Read(j, record, "spk_audio", r.SpkAudio);
  Read(j, record, "emo_audio", r.EmoAudio);
  Read(j, record, "speed", r.Speed);
  Read(j, record, "pitch", r.Pitch);
  Read(j, record, "voicerate", r.VoiceRate);
  Read(j, record, "volume", r.Volume);
  Read(j, record, "emotion", r.Emotion);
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
  RequireObject(j, record);
  Read(j, record, "font", r.Font);
  Read(j, record, "fontsize", r.FontSize);
  Read(j, record, "position", r.Position);
  // Keys are matched by exact case: "positiony" would be ignored like any unknown key.
  Read(j, record, "positionY", r.PositionY);
  Read(j, record, "color", r.Color);
  Read(j, record, "stroke_color", r.StrokeColor);
  Read(j, record, "stroke_width", r.StrokeWidth);
  Read(j, record, "bg_color", r.BgColor);
  Read(j, record, "blur", r.Blur);
  Read(j, record, "blurtop", r.BlurTop);
  Read(j, record, "blurheight", r.BlurHeight);
}

void to_json(json& j, const ClipNarrate& r) {
  j = {{"task", r.Task}, {"segment", r.Segment}, {"voice", OptionalToJson(r.Voice)}};
}

// Without their keys, task and segment stay at their defaults. Only voice, held in an optional,
// lets a caller tell an absent value from an empty one.
void from_json(const json& j, ClipNarrate& r) {
  r = ClipNarrate();
  if (j.is_null()) return;
  const char* record = "ClipNarrate";
  RequireObject(j, record);
  Read(j, record, "task", r.Task);
  Read(j, record, "segment", r.Segment);
  Read(j, record, "voice", r.Voice);
}

}  // namespace types
