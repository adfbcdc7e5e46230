#pragma once
// Request and reply records of the named service operations, each with the
// JSON keys the service uses. "Nullable" fields are always sent, as null
// when empty; "omitted" fields are left out when empty.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace api {

namespace requst {

struct IdRequest {
  int64_t id = 0;
};
void to_json(nlohmann::json& j, const IdRequest& r);

struct FilesData {
  int64_t id = 0;
  std::string url;
};
void to_json(nlohmann::json& j, const FilesData& r);
void from_json(const nlohmann::json& j, FilesData& r);

struct UploadFiles {
  std::optional<std::vector<FilesData>> video_files;  // nullable
  std::optional<std::vector<FilesData>> audio_file;   // nullable
};
void to_json(nlohmann::json& j, const UploadFiles& r);
void from_json(const nlohmann::json& j, UploadFiles& r);

struct ParseVideo {
  int64_t id = 0;
  int64_t duration = 0;
  UploadFiles files;
};
void to_json(nlohmann::json& j, const ParseVideo& r);
void from_json(const nlohmann::json& j, ParseVideo& r);

struct UploadTokenRequest {
  int upload_type = 0;
  std::string file_name;
  int64_t file_size = 0;
};
void to_json(nlohmann::json& j, const UploadTokenRequest& r);
void from_json(const nlohmann::json& j, UploadTokenRequest& r);

struct UpdateVoicePath {
  int64_t id = 0;  // the segment id
  std::string path;
};
void to_json(nlohmann::json& j, const UpdateVoicePath& r);
void from_json(const nlohmann::json& j, UpdateVoicePath& r);

struct UpdateNarrateSpeechRequest {
  int64_t taskid = 0;
  std::vector<UpdateVoicePath> segment;
};
void to_json(nlohmann::json& j, const UpdateNarrateSpeechRequest& r);
void from_json(const nlohmann::json& j, UpdateNarrateSpeechRequest& r);

struct NarrateTaskStatus {
  int64_t taskid = 0;
  std::string status;
  std::optional<std::string> message;  // nullable
  std::optional<std::string> path;     // nullable
};
void to_json(nlohmann::json& j, const NarrateTaskStatus& r);

struct GenRequest {
  std::optional<int64_t> id;              // nullable
  int64_t segmentid = 0;
  std::optional<std::string> clone_name;  // omitted
  // emo_text is always sent as null.
};
void to_json(nlohmann::json& j, const GenRequest& r);

struct UpdateNarrateVideo {
  int64_t id = 0;
  std::optional<std::string> remarks;    // omitted
  std::optional<std::string> path;       // omitted
  std::optional<std::string> parsename;  // omitted
  std::optional<std::string> parseurl;   // omitted
};
void to_json(nlohmann::json& j, const UpdateNarrateVideo& r);
void from_json(const nlohmann::json& j, UpdateNarrateVideo& r);

}  // namespace requst

namespace response {

struct TokenData {
  int64_t server_id = 0;
  std::string server_url;
  std::string token;
};
void to_json(nlohmann::json& j, const TokenData& r);
void from_json(const nlohmann::json& j, TokenData& r);

struct CfUrl {
  std::string serverurl;
  std::string token;      // arrives encrypted; decrypted before it is returned
  int status = 0;
  std::string geminikey;  // omitted when empty
  std::string alikey;
};
void to_json(nlohmann::json& j, const CfUrl& r);
void from_json(const nlohmann::json& j, CfUrl& r);

}  // namespace response

// Synthesized speech of one segment.
struct VoiceResponse {
  std::string audio_data;  // the reply's bytes; Base64 text in JSON
  std::string content_type = "audio/wav";
  int size = 0;
  int64_t segment_id = 0;
};
void to_json(nlohmann::json& j, const VoiceResponse& r);

}  // namespace api
