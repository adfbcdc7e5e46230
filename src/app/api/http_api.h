#pragma once
// HttpApi: the one object through which the backend and the page reach the
// service. The generic operations (and the named ones built on XTPOST and
// XTPOSTRaw) read the token file at every call; GetCfUrl, RequestUploadToken
// and the sign-in use the held client, whose token a sign-in replaces.
// A lost sign-in (HTTP 401, or an envelope status 99 where noted) emits
// "loginEmit" besides the normal result.

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>

#include <nlohmann/json.hpp>

#include "app/api/api.h"
#include "app/api/records.h"
#include "app/api/response.h"
#include "common/base/result.h"
#include "app/types/json.h"
#include "app/types/records.h"

namespace api {

// Delivers a named event to the page and the backend listeners.
using Emitter = std::function<void(const std::string& name, const nlohmann::json& data)>;

class HttpApi {
 public:
  explicit HttpApi(API held = {}) : held_(std::move(held)) {}

  // Hands over the way "loginEmit" is emitted; before that it goes nowhere.
  void Start(Emitter emit);

  // The held client, copied as a whole; and the sign-in's replacement of its token.
  API Held() const;
  void SetHeld(API held);
  void SetApikey(const std::string& token);

  // Generic operations. A null body sends no body.
  // POST and PUT: the envelope whatever its status, or a types.Resp with
  // status 1 and the error text. GET: the envelope, or the bare error text.
  nlohmann::json POST(const std::string& path, const nlohmann::json& body);
  nlohmann::json GET(const std::string& path);
  nlohmann::json PUT(const std::string& path, const nlohmann::json& body);
  base::Result<response::Resp> XTPOST(const std::string& path, const nlohmann::json& body);
  base::Result<std::string> XTPOSTRaw(std::stop_token context, const std::string& path, const nlohmann::json& body);

  // Named operations.
  base::Result<VoiceResponse> GenWithMeta(std::stop_token context, std::optional<int64_t> id, int64_t segmentId,
                                          std::optional<std::string> cloneName);
  base::Result<response::CfUrl> GetCfUrl(bool openProxy);
  base::Result<::types::ClipNarrate> GetNarrateTask(int64_t taskId);
  base::Status ParseVideo(const requst::ParseVideo& record);
  base::Result<response::TokenData> RequestUploadToken(const requst::UploadTokenRequest& record);
  base::Status UpdateNarrateTaskStatus(int64_t taskId, const std::string& status, std::optional<std::string> message,
                                       std::optional<std::string> path);
  base::Status UpdateVideoMaterial(const requst::UpdateNarrateVideo& record);
  base::Status UpdateVoicePath(const requst::UpdateNarrateSpeechRequest& record);

 private:
  // A client record with the token now on file.
  API FromTokenFile() const;
  void LoginEmit();
  // XTPOST under a named operation's own failure text.
  base::Status PostNamed(const std::string& path, const nlohmann::json& body, const char* failure);

  // Guards held_, which a sign-in replaces while requests read it, and
  // emit_, which start-up sets while requests may already run.
  mutable std::mutex mutex_;
  API held_;
  Emitter emit_;
};

}  // namespace api
