// Accounts: captcha, text-message code, registration, reset, sign-in and
// sign-out, the signed-in user.

#include "service/accounts/accounts.h"
#include "service/accounts/secrets.h"
#include "service/push/hub.h"
#include "service/routes/routes.h"

namespace localservice::routes {

// The caller's peer address goes to the account code together with the credentials. Success
// answers with the sign-in token, which Logout later takes back through call.token, and with the
// same user JSON that UserInfo gives.
Reply Login(Context& context, const Call& call) {
  auto signIn = context.accounts.Login(Text(call.body, "acc"), Text(call.body, "pass"), call.request.peer);
  if (!signIn) return Reply::Fail(signIn.error());
  return Reply::Data({{"token", signIn->token}, {"userInfo", accounts::UserInfoJson(signIn->user)}}, "登录成功");
}

Reply GetCaptcha(Context& context, const Call&) {
  auto challenge = context.accounts.captchas().Create();
  return Reply::Data({{"image_base64", challenge.imageBase64},
                      {"tile_base64", challenge.tileBase64},
                      {"captcha_key", challenge.key},
                      {"tile_x", challenge.tileX},
                      {"tile_y", challenge.tileY},
                      {"tile_width", challenge.tileWidth},
                      {"tile_height", challenge.tileHeight}});
}

Reply CheckCaptcha(Context& context, const Call& call) {
  // The captcha_key that GetCaptcha handed out names the challenge being answered, so without it
  // there is nothing to compare the slide with.
  std::string key = Text(call.body, "captcha_key");
  if (key.empty()) return Reply::Fail("缺少验证码标识");
  auto x = Real(call.body, "X");
  if (!x) return Reply::Fail(x.error());
  // The slide moves the tile along its row; a widget that does not report
  // the row is judged on the slide alone.
  double y = RealOr(call.body, "Y", -1);
  auto token = context.accounts.captchas().Check(key, *x, y, call.body.contains("Y"));
  if (!token) return Reply::Fail(token.error());
  return Reply::Data(*token, "验证通过");
}

Reply GetSmsCode(Context& context, const Call& call) {
  auto sent = context.accounts.SendCode(Text(call.body, "phone"), static_cast<int>(IntOr(call.body, "type", 0)),
                                        Text(call.body, "key"), Text(call.body, "token"));
  if (!sent) {
    // This kind gets its own status, so the client can tell a demand for a captcha from an
    // ordinary failure. It has to be tested before the general Fail below.
    if (sent.error().kind == base::ErrorKind::kNeedCaptcha) return Reply{kCaptchaNeeded, sent.error().message, {}, {}, {}, {}};
    return Reply::Fail(sent.error());
  }
  return Reply::Ok("验证码已发送，请注意查收");
}

Reply Register(Context& context, const Call& call) {
  // Registering creates no sign-in: the reply holds no token, so the client has to call Login
  // next.
  auto done = context.accounts.Register(Text(call.body, "acc"), Text(call.body, "pass"), Text(call.body, "code"));
  if (!done) return Reply::Fail(done.error());
  return Reply::Ok("注册成功，请登录");
}

Reply ResetPassword(Context& context, const Call& call) {
  auto done = context.accounts.ResetPassword(Text(call.body, "acc"), Text(call.body, "pass"), Text(call.body, "code"));
  if (!done) return Reply::Fail(done.error());
  return Reply::Ok("密码重置成功，请使用新密码登录");
}

// Looks at neither argument and gives one fixed answer, so whether the caller is signed in must be
// settled before this handler runs.
Reply CheckSignIn(Context&, const Call&) { return Reply::Ok("已登录"); }

Reply UserInfo(Context& context, const Call& call) {
  // The id comes from the call and not from a body field, so a request cannot name another user
  // here.
  auto user = context.accounts.Find(call.userId);
  if (!user) return Reply::Fail(user.error());
  return Reply::Data(accounts::UserInfoJson(*user));
}

Reply Logout(Context& context, const Call& call) {
  auto done = context.accounts.Logout(call.token);
  // A failed sign-out stops here and leaves the push channels open. The hub knows a session by the
  // SHA-256 hex of its token, so the token itself is not what CloseSession takes.
  if (!done) return Reply::Fail(done.error());
  // The sign-in's push channels end with it.
  context.hub.CloseSession(accounts::Sha256Hex(call.token));
  return Reply::Ok("退出登录成功");
}

}  // namespace localservice::routes
