/*
 * Sends requests to the service and turns the replies into JSON for the page or typed results for
 * the backend. The generic calls take the base address from the held client and the token from the
 * token file. XTPOST and XTPOSTRaw also watch for a lost sign-in, and the named operations built
 * on them inherit that. The mutex covers only the copying and replacing of the held client and the
 * emitter, so requests and listeners run without it.
 */
#include "app/api/http_api.h"

#include "common/util/crypto.h"
#include "common/util/md5.h"
#include "common/util/token.h"

namespace api {

namespace {

// The empty data drops its key, so an error "x" reaches the page as {"msg":"x","status":1}.
nlohmann::json FailureResp(const base::Error& error) {
  return types::Resp{error.message, types::kFailure, std::nullopt};
}

}  // namespace

API HttpApi::Held() const {
  std::lock_guard lock(mutex_);
  return held_;
}

void HttpApi::SetHeld(API held) {
  std::lock_guard lock(mutex_);
  held_ = std::move(held);
}

// Calls that go through FromTokenFile overwrite this token in their own copy, so the change shows
// only in calls made with Held().
void HttpApi::SetApikey(const std::string& token) {
  std::lock_guard lock(mutex_);
  held_.Apikey = token;
}

// The token file is read after Held() has released the mutex, and only the local copy gets the
// token; held_ keeps its own.
API HttpApi::FromTokenFile() const {
  API client = Held();
  client.Apikey = util::GetUserToken();
  return client;
}

void HttpApi::Start(Emitter emit) {
  std::lock_guard lock(mutex_);
  emit_ = std::move(emit);
}

void HttpApi::LoginEmit() {
  // The emitter is copied out and called without the lock. A listener may call back into SetApikey
  // or Held, and std::mutex is not recursive, so emitting under the lock would deadlock.
  Emitter emit;
  {
    std::lock_guard lock(mutex_);
    emit = emit_;
  }
  if (emit) emit("loginEmit", nullptr);
}

// A lost sign-in shows up in two ways: HTTP 401, which Request reports as a failure, or a decoded
// envelope with status 99. The first branch returns, so one call emits at most once.
base::Result<response::Resp> HttpApi::XTPOST(const std::string& path, const nlohmann::json& body) {
  EnvelopeReply reply = FromTokenFile().Request("POST", path, body);
  if (!reply.envelope) {
    if (reply.status == 401) LoginEmit();
    return reply.envelope;
  }
  if (reply.envelope->status == response::kSignInLost) LoginEmit();
  return reply.envelope;
}

nlohmann::json HttpApi::POST(const std::string& path, const nlohmann::json& body) {
  auto envelope = XTPOST(path, body);
  if (!envelope) return FailureResp(envelope.error());
  return *envelope;
}

// Calls Request directly rather than XTPOST, so no "loginEmit" follows a 401 here. A failure is a
// JSON string, not an object, which the caller has to tell apart by type.
nlohmann::json HttpApi::GET(const std::string& path) {
  EnvelopeReply reply = FromTokenFile().Request("GET", path, nullptr);
  if (!reply.envelope) return reply.envelope.error().message;
  return *reply.envelope;
}

nlohmann::json HttpApi::PUT(const std::string& path, const nlohmann::json& body) {
  EnvelopeReply reply = FromTokenFile().Request("PUT", path, body);
  if (!reply.envelope) return FailureResp(reply.envelope.error());
  return *reply.envelope;
}

base::Result<std::string> HttpApi::XTPOSTRaw(std::stop_token context, const std::string& path,
                                             const nlohmann::json& body) {
  BytesReply reply = FromTokenFile().RequestBinary(context, "POST", path, body);
  // RequestBinary does not judge the status. The transport error is returned before the 200 check,
  // because with status 0 that check would replace its text with a bare status code.
  if (reply.status == 401) LoginEmit();
  if (!reply.body) return reply.body;
  if (reply.status != 200) return base::Fail("请求失败，状态码：{}", reply.status);
  return reply.body;
}

base::Result<VoiceResponse> HttpApi::GenWithMeta(std::stop_token context, std::optional<int64_t> id,
                                                 int64_t segmentId, std::optional<std::string> cloneName) {
  requst::GenRequest request{id, segmentId, std::move(cloneName)};
  auto bytes = XTPOSTRaw(context, "/aigc/voice/gen", request);
  if (!bytes) return base::Fail("生成语音失败:{}", bytes.error().message);
  VoiceResponse voice;
  // The size is taken before the move, which leaves the source string unspecified.
  voice.size = static_cast<int>(bytes->size());
  voice.audio_data = std::move(*bytes);
  voice.segment_id = segmentId;
  return voice;
}

base::Result<response::CfUrl> HttpApi::GetCfUrl(bool openProxy) {
  // One copy serves both the request and the decryption key. Reading the held client twice could
  // let a sign-in change the token in between, and the key would no longer match the request.
  API held = Held();
  EnvelopeReply reply = held.Request("POST", "/aigc/config/transfer/url", {{"openproxy", openProxy}});
  if (!reply.envelope) return std::unexpected(reply.envelope.error());
  response::CfUrl url;
  if (auto parsed = ParseResponse(url, reply.envelope); !parsed) return std::unexpected(parsed.error());
  // The token is encrypted under the MD5 text of the sign-in token.
  auto token = util::Decrypt(url.token, util::MD5(held.Apikey));
  if (!token) return std::unexpected(token.error());
  url.token = std::move(*token);
  return url;
}

base::Result<::types::ClipNarrate> HttpApi::GetNarrateTask(int64_t taskId) {
  ::types::ClipNarrate task;
  // A null data counts as success in ParseResponse, so the caller then gets a default ClipNarrate.
  auto parsed = ParseResponse(task, XTPOST("/aigc/narrate/gettask", requst::IdRequest{taskId}));
  if (!parsed) return std::unexpected(parsed.error());
  return task;
}

base::Result<response::TokenData> HttpApi::RequestUploadToken(const requst::UploadTokenRequest& record) {
  EnvelopeReply reply = Held().Request("POST", "/aigc/file/gettoken", record);
  response::TokenData token;
  auto parsed = ParseResponse(token, reply.envelope);
  if (!parsed) return std::unexpected(parsed.error());
  return token;
}

// With no envelope, the underlying error is replaced by the operation's fixed text; with an
// envelope whose status is not 2, the service's msg is passed on. Data in a successful reply is
// dropped.
base::Status HttpApi::PostNamed(const std::string& path, const nlohmann::json& body, const char* failure) {
  auto envelope = XTPOST(path, body);
  if (!envelope) return base::Fail("{}", failure);
  if (envelope->status != response::kSuccess) return base::Fail(base::Error(envelope->msg));
  return {};
}

base::Status HttpApi::UpdateNarrateTaskStatus(int64_t taskId, const std::string& status,
                                              std::optional<std::string> message, std::optional<std::string> path) {
  requst::NarrateTaskStatus record{taskId, status, std::move(message), std::move(path)};
  return PostNamed("/aigc/narrate/pushtaskstatus", record, "更新任务状态失败");
}

base::Status HttpApi::UpdateVoicePath(const requst::UpdateNarrateSpeechRequest& record) {
  return PostNamed("/aigc/narrate/updatevoicepath", record, "更新音频保存地址失败");
}

base::Status HttpApi::UpdateVideoMaterial(const requst::UpdateNarrateVideo& record) {
  return PostNamed("/aigc/material/update", record, "更新视频信息失败");
}

base::Status HttpApi::ParseVideo(const requst::ParseVideo& record) {
  return PostNamed("/aigc/material/parse", record, "提交解析视频失败");
}

}  // namespace api
