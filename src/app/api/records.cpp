/*
 * Converts the request and reply records to and from JSON. nlohmann::json finds these functions by
 * argument-dependent lookup, so each must stay in the namespace of its record. Nested records
 * convert through their own functions: ParseVideo writes UploadFiles, which writes its FilesData
 * lists. A key appears as separate text in the writer and the reader, so a renamed key has to
 * change in both.
 */
#include "app/api/records.h"

#include "common/util/base64.h"
#include "common/util/json_fields.h"

namespace api {

namespace requst {

// Both brace levels matter: a list made up of string-first pairs becomes an object, so id 7 gives
// {"id":7}, while a single level would give the array ["id",7].
void to_json(nlohmann::json& j, const IdRequest& r) { j = {{"id", r.id}}; }

void to_json(nlohmann::json& j, const FilesData& r) { j = {{"id", r.id}, {"url", r.url}}; }

void from_json(const nlohmann::json& j, FilesData& r) {
  util::RequireObject(j, "FilesData");
  util::ReadField(j, "FilesData", "id", r.id);
  util::ReadField(j, "FilesData", "url", r.url);
}

// Starts from an empty object and adds both keys whatever they hold. One video file and no audio
// gives {"video_files":[{"id":3,"url":"a"}],"audio_file":null}.
void to_json(nlohmann::json& j, const UploadFiles& r) {
  j = nlohmann::json::object();
  util::WriteNullable(j, "video_files", r.video_files);
  util::WriteNullable(j, "audio_file", r.audio_file);
}

void from_json(const nlohmann::json& j, UploadFiles& r) {
  util::RequireObject(j, "UploadFiles");
  util::ReadField(j, "UploadFiles", "video_files", r.video_files);
  util::ReadField(j, "UploadFiles", "audio_file", r.audio_file);
}

// The files key is an object even when neither list is set; its two keys are then null.
void to_json(nlohmann::json& j, const ParseVideo& r) {
  j = {{"id", r.id}, {"duration", r.duration}, {"files", r.files}};
}

void from_json(const nlohmann::json& j, ParseVideo& r) {
  util::RequireObject(j, "ParseVideo");
  util::ReadField(j, "ParseVideo", "id", r.id);
  util::ReadField(j, "ParseVideo", "duration", r.duration);
  util::ReadField(j, "ParseVideo", "files", r.files);
}

void to_json(nlohmann::json& j, const UploadTokenRequest& r) {
  j = {{"upload_type", r.upload_type}, {"file_name", r.file_name}, {"file_size", r.file_size}};
}

void from_json(const nlohmann::json& j, UploadTokenRequest& r) {
  util::RequireObject(j, "UploadTokenRequest");
  util::ReadField(j, "UploadTokenRequest", "upload_type", r.upload_type);
  util::ReadField(j, "UploadTokenRequest", "file_name", r.file_name);
  util::ReadField(j, "UploadTokenRequest", "file_size", r.file_size);
}

void to_json(nlohmann::json& j, const UpdateVoicePath& r) { j = {{"id", r.id}, {"path", r.path}}; }

void from_json(const nlohmann::json& j, UpdateVoicePath& r) {
  util::RequireObject(j, "UpdateVoicePath");
  util::ReadField(j, "UpdateVoicePath", "id", r.id);
  util::ReadField(j, "UpdateVoicePath", "path", r.path);
}

// The segment list is a plain vector, so an empty one is sent as [] and not as null. Task 5 with
// one segment 8 gives {"taskid":5,"segment":[{"id":8,"path":"a.wav"}]}.
void to_json(nlohmann::json& j, const UpdateNarrateSpeechRequest& r) {
  j = {{"taskid", r.taskid}, {"segment", r.segment}};
}

void from_json(const nlohmann::json& j, UpdateNarrateSpeechRequest& r) {
  util::RequireObject(j, "UpdateNarrateSpeechRequest");
  util::ReadField(j, "UpdateNarrateSpeechRequest", "taskid", r.taskid);
  util::ReadField(j, "UpdateNarrateSpeechRequest", "segment", r.segment);
}

void to_json(nlohmann::json& j, const NarrateTaskStatus& r) {
  j = {{"taskid", r.taskid}, {"status", r.status}};
  util::WriteNullable(j, "message", r.message);
  util::WriteNullable(j, "path", r.path);
}

// Empty values are treated differently by key: id becomes null, clone_name disappears, and
// emo_text is null in any case. Segment 12 with neither optional set gives
// {"id":null,"segmentid":12,"emo_text":null}.
void to_json(nlohmann::json& j, const GenRequest& r) {
  j = nlohmann::json::object();
  util::WriteNullable(j, "id", r.id);
  j["segmentid"] = r.segmentid;
  util::WriteOmittable(j, "clone_name", r.clone_name);
  j["emo_text"] = nullptr;
}

// Only the fields that are set travel with the id: id 9 with just a path gives
// {"id":9,"path":"a.mp4"}.
void to_json(nlohmann::json& j, const UpdateNarrateVideo& r) {
  j = {{"id", r.id}};
  util::WriteOmittable(j, "remarks", r.remarks);
  util::WriteOmittable(j, "path", r.path);
  util::WriteOmittable(j, "parsename", r.parsename);
  util::WriteOmittable(j, "parseurl", r.parseurl);
}

void from_json(const nlohmann::json& j, UpdateNarrateVideo& r) {
  util::RequireObject(j, "UpdateNarrateVideo");
  util::ReadField(j, "UpdateNarrateVideo", "id", r.id);
  util::ReadField(j, "UpdateNarrateVideo", "remarks", r.remarks);
  util::ReadField(j, "UpdateNarrateVideo", "path", r.path);
  util::ReadField(j, "UpdateNarrateVideo", "parsename", r.parsename);
  util::ReadField(j, "UpdateNarrateVideo", "parseurl", r.parseurl);
}

}  // namespace requst

namespace response {

void to_json(nlohmann::json& j, const TokenData& r) {
  j = {{"server_id", r.server_id}, {"server_url", r.server_url}, {"token", r.token}};
}

void from_json(const nlohmann::json& j, TokenData& r) {
  util::RequireObject(j, "TokenData");
  util::ReadField(j, "TokenData", "server_id", r.server_id);
  util::ReadField(j, "TokenData", "server_url", r.server_url);
  util::ReadField(j, "TokenData", "token", r.token);
}

// The two keys differ when empty: geminikey is left out, alikey is written as "". The token is
// written in whatever form the record holds, which after GetCfUrl is the decrypted one.
void to_json(nlohmann::json& j, const CfUrl& r) {
  j = {{"serverurl", r.serverurl}, {"token", r.token}, {"status", r.status}};
  if (!r.geminikey.empty()) j["geminikey"] = r.geminikey;
  j["alikey"] = r.alikey;
}

// Stores the token exactly as it arrives; GetCfUrl decrypts it afterwards, because the key depends
// on the client's sign-in token, which is not known here.
void from_json(const nlohmann::json& j, CfUrl& r) {
  util::RequireObject(j, "CfUrl");
  util::ReadField(j, "CfUrl", "serverurl", r.serverurl);
  util::ReadField(j, "CfUrl", "token", r.token);
  util::ReadField(j, "CfUrl", "status", r.status);
  util::ReadField(j, "CfUrl", "geminikey", r.geminikey);
  util::ReadField(j, "CfUrl", "alikey", r.alikey);
}

}  // namespace response

// JSON strings must be UTF-8, which raw audio bytes generally are not, hence the Base64 text.
// GenWithMeta sets size to the raw byte count, so 300 bytes of audio give size 300 beside 400
// characters of text.
void to_json(nlohmann::json& j, const VoiceResponse& r) {
  j = {{"audio_data", util::Base64Encode(r.audio_data)},
       {"content_type", r.content_type},
       {"size", r.size},
       {"segment_id", r.segment_id}};
}

}  // namespace api
