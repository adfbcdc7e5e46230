// Sign-in, the sign-in check and the signed-in user.

#include <spdlog/spdlog.h>

#include "app/core/core.h"
#include "common/util/md5.h"
#include "common/util/token.h"

namespace core {

namespace {

api::types::Resp Failure(const std::string& message) { return {message, api::types::kFailure, std::nullopt}; }

}  // namespace

// Must run before the calls below, which use httpApi_ without a null test. The channel may be
// null; Login then stores the token directly.
void Core::Attach(api::HttpApi* httpApi, handler::PushChannel* channel) {
  httpApi_ = httpApi;
  channel_ = channel;
}

std::optional<api::UserInfo> Core::UserInfo() const {
  std::lock_guard lock(userMutex_);
  return userInfo_;
}

nlohmann::json Core::Login(const std::string& account, const std::string& password) {
  nlohmann::json body = {{"acc", account}, {"pass", util::MD5(password)}};
  api::EnvelopeReply reply = httpApi_->Held().Request("POST", "/user/login", body);
  if (!reply.envelope) return Failure(reply.envelope.error().message);
  // A refusal by the service goes back unchanged, so the caller sees its own status and message.
  if (reply.envelope->status != api::response::kSuccess) return *reply.envelope;

  api::LoginResp login;
  if (!reply.envelope->data || reply.envelope->data->is_null()) return Failure("解析登录结果失败");
  try {
    reply.envelope->data->get_to(login);
  } catch (const std::exception&) {
    return Failure("解析登录结果失败");
  }

  // Reached only once the answer has been parsed, so a failed sign-in leaves the previous key and
  // user as they were. The key is set before the user is published under the lock.
  httpApi_->SetApikey(login.token);
  {
    std::lock_guard lock(userMutex_);
    userInfo_ = login.userInfo;
  }
  // A token file that cannot be written leaves the sign-in valid for this run only.
  auto saved = channel_ ? handler::LoginSuccess(*channel_, login.token, login.userInfo)
                        : util::SetUserToken(login.token);
  if (!saved) spdlog::warn("保存登录凭证失败: {}", saved.error().message);
  return *reply.envelope;
}

nlohmann::json Core::CheckLogin() { return httpApi_->POST("/aigc/user/check", nullptr); }

// Fetches the user again and replaces the stored copy only after the answer has parsed; on failure
// UserInfo() goes on giving the earlier one. The lock covers just the assignment, not the request.
api::types::Resp Core::GetUserInfo() {
  auto envelope = httpApi_->XTPOST("/aigc/user/info", nullptr);
  if (!envelope) return Failure("解析用户信息失败");
  api::UserInfo user;
  auto parsed = api::ParseResponse(user, envelope);
  if (!parsed) return Failure(parsed.error().message);
  {
    std::lock_guard lock(userMutex_);
    userInfo_ = user;
  }
  return {"", api::types::kSuccess, nlohmann::json(user)};
}

}  // namespace core
