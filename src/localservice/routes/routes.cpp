/*
 * Maps request paths to handlers and runs the chosen handler behind common checks. Table exposes
 * the fixed list and Find looks up one path in it. Dispatch takes the route found, turns the body
 * into a JSON object, signs the user in where the route demands it, and then calls the handler. A
 * failed check or a standard exception thrown by the handler comes back as a Reply.
 */
#include "localservice/routes/routes.h"

#include <spdlog/spdlog.h>

#include "localservice/accounts/accounts.h"

namespace localservice::routes {

namespace {

using enum Access;

constexpr Route kRoutes[] = {
    // Accounts and sign-in
    {"/user/login", Public, Login, "LoginResp {token, userInfo}"},
    {"/user/getcaptcha", Public, GetCaptcha,
     "{image_base64, tile_base64, captcha_key, tile_x, tile_y, tile_width, tile_height}"},
    {"/user/checkcaptcha", Public, CheckCaptcha, "verification token (text)"},
    {"/user/getsmscode", Public, GetSmsCode, "status only; 66 asks for a new captcha"},
    {"/user/register", Public, Register, "msg"},
    {"/user/resetpassword", Public, ResetPassword, "msg"},
    {"/aigc/user/check", SignedIn, CheckSignIn, "status only"},
    {"/aigc/user/info", SignedIn, UserInfo, "UserInfo"},
    {"/aigc/user/logout", SignedIn, Logout, "status only"},
    // Texts and version
    {"/protocol/bytype", Public, ProtocolByType, "{content}"},
    {"/news/list", Public, NewsList, "list of questions {title, url, content} or articles {id, image, title, introduce}"},
    {"/news/detail", Public, NewsDetail, "{title, videourl, content}"},
    {"/aigc/config/version", Public, Version, "{version, date, description, update_files}"},
};

std::string BaseUrl(const http::Request& request) {
  std::string host = request.Header("host");
  return "http://" + (host.empty() ? std::string("127.0.0.1") : host);
}

}  // namespace

std::span<const Route> Table() { return kRoutes; }

// The match is exact, with case and trailing slashes counting; null means no such route. The
// pointer refers to the static table and stays valid.
const Route* Find(std::string_view path) {
  for (const auto& route : kRoutes) {
    if (route.path == path) return &route;
  }
  return nullptr;
}

Reply Dispatch(Context& context, const Route& route, const http::Request& request) {
  if (request.bodyTooLarge) return Reply::Fail("请求内容过大");
  nlohmann::json body = nlohmann::json::object();
  if (!request.body.empty()) {
    // With exceptions switched off, bad input yields a discarded value. An empty body and a
    // literal null both count as {}, while "[1]" is refused, so handlers can rely on an object.
    body = nlohmann::json::parse(request.body, nullptr, false);
    if (body.is_discarded()) return Reply::Fail("请求内容不是有效的 JSON");
    if (body.is_null()) body = nlohmann::json::object();
    if (!body.is_object()) return Reply::Fail("请求内容应为 JSON 对象");
  }
  // userId starts at 0 and stays so on Public routes, even when the request carries a token.
  Call call{request, std::move(body), 0, request.Header("authorization"), BaseUrl(request)};
  if (route.access == SignedIn) {
    auto user = context.accounts.Authenticate(call.token);
    if (!user) return Reply{kSignInNeeded, user.error().message, {}, {}, {}, {}};
    call.userId = *user;
  }
  try {
    return route.handler(context, call);
  } catch (const std::exception& e) {
    spdlog::error("处理 {} 时出错: {}", route.path, e.what());
    return Reply::Fail("服务处理请求时出错，请稍后重试");
  }
}

}  // namespace localservice::routes
