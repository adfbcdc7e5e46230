/*
 * Converts the service's request and reply records to and from JSON. nlohmann::json finds each
 * to_json and from_json by argument type, so a record nested in another is converted by its own
 * pair. Readers first refuse anything that is not an object, then copy key by key, and a wrong
 * kind of value throws to whoever asked for the conversion. A missing or null key leaves a plain
 * field untouched but empties an optional one, so read into a freshly made record.
 */
#include "api/records.h"

#include "api/json_fields.h"
#include "util/base64.h"

namespace api {

namespace requst {

// The outer braces list key and value pairs, which nlohmann::json turns into an object: an id of 7
// gives {"id":7}, not an array.
void to_json(nlohmann::json& j, const IdRequest& r) { j = {{"id", r.id}}; }

void to_json(nlohmann::json& j, const FilesData& r) { j = {{"id", r.id}, {"url", r.url}}; }

void from_json(const nlohmann::json& j, FilesData& r) {
  RequireObject(j, "FilesData");
  ReadField(j, "id", r.id);
  ReadField(j, "url", r.url);
}

// Both keys are sent even when unset, so a film without sound still carries "audio_file":null.
void to_json(nlohmann::json& j, const UploadFiles& r) {
  j = nlohmann::json::object();
  WriteNullable(j, "video_files", r.video_files);
  WriteNullable(j, "audio_file", r.audio_file);
}

void from_json(const nlohmann::json& j, UploadFiles& r) {
  RequireObject(j, "UploadFiles");
  ReadField(j, "video_files", r.video_files);
  ReadField(j, "audio_file", r.audio_file);
}

void to_json(nlohmann::json& j, const ParseVideo& r) {
  j = {{"id", r.id}, {"duration", r.duration}, {"files", r.files}};
}

void from_json(const nlohmann::json& j, ParseVideo& r) {
  RequireObject(j, "ParseVideo");
  ReadField(j, "id", r.id);
  ReadField(j, "duration", r.duration);
  ReadField(j, "files", r.files);
}

void to_json(nlohmann::json& j, const UploadTokenRequest& r) {
  j = {{"upload_type", r.upload_type}, {"file_name", r.file_name}, {"file_size", r.file_size}};
}

void from_json(const nlohmann::json& j, UploadTokenRequest& r) {
  RequireObject(j, "UploadTokenRequest");
  ReadField(j, "upload_type", r.upload_type);
  ReadField(j, "file_name", r.file_name);
  ReadField(j, "file_size", r.file_size);
}

void to_json(nlohmann::json& j, const UpdateVoicePath& r) { j = {{"id", r.id}, {"path", r.path}}; }

void from_json(const nlohmann::json& j, UpdateVoicePath& r) {
  RequireObject(j, "UpdateVoicePath");
  ReadField(j, "id", r.id);
  ReadField(j, "path", r.path);
}

void to_json(nlohmann::json& j, const UpdateNarrateSpeechRequest& r) {
  j = {{"taskid", r.taskid}, {"segment", r.segment}};
}

void from_json(const nlohmann::json& j, UpdateNarrateSpeechRequest& r) {
  RequireObject(j, "UpdateNarrateSpeechRequest");
  ReadField(j, "taskid", r.taskid);
  ReadField(j, "segment", r.segment);
}

void to_json(nlohmann::json& j, const NarrateTaskStatus& r) {
  j = {{"taskid", r.taskid}, {"status", r.status}};
  WriteNullable(j, "message", r.message);
  WriteNullable(j, "path", r.path);
}

// Three rules meet here: id is sent as null when unset, clone_name is left out when unset, and
// emo_text is null in every request because no field feeds it.
void to_json(nlohmann::json& j, const GenRequest& r) {
  j = nlohmann::json::object();
  WriteNullable(j, "id", r.id);
  j["segmentid"] = r.segmentid;
  WriteOmittable(j, "clone_name", r.clone_name);
  j["emo_text"] = nullptr;
}

void to_json(nlohmann::json& j, const UpdateNarrateVideo& r) {
  j = {{"id", r.id}};
  WriteOmittable(j, "remarks", r.remarks);
  WriteOmittable(j, "path", r.path);
  WriteOmittable(j, "parsename", r.parsename);
  WriteOmittable(j, "parseurl", r.parseurl);
}

// Null and missing both read as no value, and the writer drops such fields: {"id":3,"path":null}
// read and written back becomes {"id":3}.
void from_json(const nlohmann::json& j, UpdateNarrateVideo& r) {
  RequireObject(j, "UpdateNarrateVideo");
  ReadField(j, "id", r.id);
  ReadField(j, "remarks", r.remarks);
  ReadField(j, "path", r.path);
  ReadField(j, "parsename", r.parsename);
  ReadField(j, "parseurl", r.parseurl);
}

}  // namespace requst

namespace response {

void to_json(nlohmann::json& j, const TokenData& r) {
  j = {{"server_id", r.server_id}, {"server_url", r.server_url}, {"token", r.token}};
}

void from_json(const nlohmann::json& j, TokenData& r) {
  RequireObject(j, "TokenData");
  ReadField(j, "server_id", r.server_id);
  ReadField(j, "server_url", r.server_url);
  ReadField(j, "token", r.token);
}

void to_json(nlohmann::json& j, const CfUrl& r) {
  j = {{"serverurl", r.serverurl}, {"token", r.token}, {"status", r.status}};
  // geminikey is a plain string, so emptiness stands for "not set" and drops the key; alikey is
  // sent even when empty.
  if (!r.geminikey.empty()) j["geminikey"] = r.geminikey;
  j["alikey"] = r.alikey;
}

void from_json(const nlohmann::json& j, CfUrl& r) {
  RequireObject(j, "CfUrl");
  ReadField(j, "serverurl", r.serverurl);
  ReadField(j, "token", r.token);
  ReadField(j, "status", r.status);
  ReadField(j, "geminikey", r.geminikey);
  ReadField(j, "alikey", r.alikey);
}

}  // namespace response

// JSON text must be valid UTF-8 and dump() throws on other bytes, so the raw audio travels as
// Base64. The size sent is the record's own field, not the length of the encoded text.
void to_json(nlohmann::json& j, const VoiceResponse& r) {
  j = {{"audio_data", util::Base64Encode(r.audio_data)},
       {"content_type", r.content_type},
       {"size", r.size},
       {"segment_id", r.segment_id}};
}

}  // namespace api
