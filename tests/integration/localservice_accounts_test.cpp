// The local service's accounts over real HTTP and the real push channel:
// sign-up through captcha and code, sign-in, sign-out, expiry, the
// sign-in rate limit, bad input, and the administration commands.

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "localservice/accounts/accounts.h"
#include "localservice/admin.h"
#include "support/local_service_fixture.h"

namespace {

using testsupport::PassText;

class LocalServiceAccounts : public testsupport::LocalServiceTest {
 protected:
  // A captcha passed from its picture; returns {key, verification token}.
  std::pair<std::string, std::string> PassCaptcha() {
    auto captcha = client->Post("/user/getcaptcha", {{"from", "soft"}}).body["data"];
    int x = testsupport::SolveCaptcha(captcha["image_base64"], captcha["tile_base64"], captcha["tile_y"]);
    auto checked = client->Post("/user/checkcaptcha",
                                {{"captcha_key", captcha["captcha_key"]}, {"X", x}, {"Y", captcha["tile_y"]}});
    EXPECT_EQ(checked.body["status"], 2) << checked.raw;
    return {captcha["captcha_key"], checked.body["data"]};
  }
};

TEST_F(LocalServiceAccounts, SignUpSignInAndOutAsThePagesDo) {
  std::string token = testsupport::SignUp(*client, log, "13800138000", "s3cret");
  ASSERT_EQ(token.size(), 64u);  // 256 bits in hex

  auto info = client->Post("/aigc/user/info", {}, token);
  EXPECT_EQ(info.body["status"], 2);
  EXPECT_EQ(info.body["data"]["acc"], "13800138000");
  EXPECT_EQ(client->Post("/aigc/user/check", {}, token).body["status"], 2);

  // The token is kept only as a digest.
  std::ifstream database(dir() / "service" / "service.db", std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(database)), {});
  EXPECT_EQ(bytes.find(token), std::string::npos);

  EXPECT_EQ(client->Post("/aigc/user/logout", {{"from", "soft"}}, token).body["status"], 2);
  EXPECT_EQ(client->Post("/aigc/user/check", {}, token).body["status"], 99);
  EXPECT_EQ(client->Post("/aigc/user/info", {}, "").body["status"], 99);

  // A restart keeps the account.
  Restart();
  EXPECT_EQ(client->Post("/user/login", {{"acc", "13800138000"}, {"pass", PassText("s3cret")}}).body["status"], 2);
}

TEST_F(LocalServiceAccounts, CaptchaIsCheckedWithinAFewPixelsAndOnlyOnce) {
  auto captcha = client->Post("/user/getcaptcha", {{"from", "soft"}}).body["data"];
  int x = testsupport::SolveCaptcha(captcha["image_base64"], captcha["tile_base64"], captcha["tile_y"]);
  ASSERT_GT(x, 0);
  auto wrong = client->Post("/user/checkcaptcha", {{"captcha_key", captcha["captcha_key"]}, {"X", x + 20}, {"Y", captcha["tile_y"]}});
  EXPECT_EQ(wrong.body["status"], 1);
  // The key is spent: even the right answer is refused now.
  auto again = client->Post("/user/checkcaptcha", {{"captcha_key", captcha["captcha_key"]}, {"X", x}, {"Y", captcha["tile_y"]}});
  EXPECT_EQ(again.body["status"], 1);

  auto next = client->Post("/user/getcaptcha", {{"from", "soft"}}).body["data"];
  int nextX = testsupport::SolveCaptcha(next["image_base64"], next["tile_base64"], next["tile_y"]);
  auto near = client->Post("/user/checkcaptcha", {{"captcha_key", next["captcha_key"]}, {"X", nextX + 3}, {"Y", next["tile_y"]}});
  EXPECT_EQ(near.body["status"], 2) << near.raw;

  // A code request without a passed captcha asks for one (66).
  auto code = client->Post("/user/getsmscode", {{"phone", "13800138001"}, {"type", 2}, {"key", "x"}, {"token", "y"}});
  EXPECT_EQ(code.body["status"], 66);
}

TEST_F(LocalServiceAccounts, CodesExpireAfterFiveMinutesAndAreSpentOnce) {
  auto [key, verification] = PassCaptcha();
  ASSERT_EQ(client->Post("/user/getsmscode", {{"phone", "13900139000"}, {"type", 2}, {"key", key}, {"token", verification}})
                .body["status"], 2);
  std::string code = testsupport::LastCode(log, "13900139000");
  ASSERT_EQ(code.size(), 6u);
  // The verification token was spent by that request.
  EXPECT_EQ(client->Post("/user/getsmscode", {{"phone", "13900139000"}, {"type", 2}, {"key", key}, {"token", verification}})
                .body["status"], 66);

  service->Accounts().AdvanceClock(5 * 60 + 1);
  auto late = client->Post("/user/register", {{"acc", "13900139000"}, {"pass", PassText("pw")}, {"code", code}});
  EXPECT_EQ(late.body["status"], 1);
  EXPECT_EQ(late.body["msg"], "验证码已过期，请重新获取");
  EXPECT_EQ(client->Post("/user/login", {{"acc", "13900139000"}, {"pass", PassText("pw")}}).body["status"], 1);
}

TEST_F(LocalServiceAccounts, RepeatedWrongPasswordsLockTheAccount) {
  std::string token = testsupport::SignUp(*client, log, "13700137000", "right");
  ASSERT_FALSE(token.empty());
  for (int i = 0; i < localservice::accounts::Accounts::kMaxFailedSignIns; ++i) {
    EXPECT_EQ(client->Post("/user/login", {{"acc", "13700137000"}, {"pass", PassText("wrong")}}).body["status"], 1);
  }
  auto locked = client->Post("/user/login", {{"acc", "13700137000"}, {"pass", PassText("right")}});
  EXPECT_EQ(locked.body["status"], 1);
  EXPECT_NE(locked.body["msg"].get<std::string>().find("密码错误次数过多"), std::string::npos) << locked.raw;

  service->Accounts().AdvanceClock(localservice::accounts::Accounts::kLockSeconds + 1);
  EXPECT_EQ(client->Post("/user/login", {{"acc", "13700137000"}, {"pass", PassText("right")}}).body["status"], 2);
}

TEST_F(LocalServiceAccounts, ExpiredTokensAnswer99AndPublicPathsNever) {
  std::string token = testsupport::SignUp(*client, log, "13600136000", "pw");
  service->Accounts().AdvanceClock(localservice::accounts::Accounts::kTokenSeconds + 1);
  auto expired = client->Post("/aigc/user/info", {}, token);
  EXPECT_EQ(expired.body["status"], 99);
  EXPECT_EQ(expired.body["msg"], "登录已过期，请重新登录");
  for (const char* path : {"/user/getcaptcha", "/protocol/bytype", "/news/list", "/aigc/config/version"}) {
    EXPECT_NE(client->Post(path, {{"type", 1}}, "not-a-token").body["status"], 99) << path;
  }
}

TEST_F(LocalServiceAccounts, BadInputIsRefusedInTheUsersWords) {
  struct Case {
    const char* path;
    std::string body;
  };
  const Case cases[] = {
      {"/user/login", "not json"},
      {"/user/login", "[1,2]"},
      {"/user/login", R"({"acc":"13800138000' OR '1'='1","pass":"00000000000000000000000000000000"})"},
      {"/user/login", R"({"acc":"13800138000","pass":"plain text password"})"},
      {"/user/login", R"({"acc":"13800138000","pass":""})"},
      {"/user/register", R"({"acc":"12345","pass":"00000000000000000000000000000000","code":"1"})"},
      {"/user/checkcaptcha", R"({"captcha_key":"k"})"},
      {"/news/detail", R"({"id":"abc"})"},
  };
  for (const auto& c : cases) {
    auto answer = client->PostText(c.path, c.body);
    EXPECT_EQ(answer.http, 200) << c.path;
    EXPECT_EQ(answer.body["status"], 1) << c.path << " " << c.body;
    EXPECT_FALSE(answer.body["msg"].get<std::string>().empty());
  }
  // A body past the limit is refused without being read.
  auto huge = client->PostText("/user/login", std::string(17 * 1024 * 1024, ' '));
  EXPECT_EQ(huge.body["status"], 1);
  EXPECT_EQ(huge.body["msg"], "请求内容过大");
  auto users = service->Accounts().ListUsers();
  ASSERT_TRUE(users);
  EXPECT_TRUE(users->empty());
  EXPECT_EQ(client->Post("/no/such/path").http, 404);
}

TEST_F(LocalServiceAccounts, RepliesAreCompressedWhenAsked) {
  auto plain = client->Post("/news/list", {{"type", 1}, {"page", 1}, {"size", 4}});
  auto packed = client->Post("/news/list", {{"type", 1}, {"page", 1}, {"size", 4}}, "", true);
  EXPECT_EQ(plain.contentEncoding, "");
  EXPECT_EQ(packed.contentEncoding, "gzip");
  EXPECT_EQ(plain.body, packed.body);
  EXPECT_EQ(packed.body["list"].size(), 4u);
  EXPECT_GT(packed.body["total"].get<int>(), 4);
}

TEST_F(LocalServiceAccounts, PushChannelNeedsAValidTokenAndAnswersPings) {
  testsupport::PushClient stranger;
  EXPECT_FALSE(stranger.Connect(service->Port(), "bad"));

  std::string token = testsupport::SignUp(*client, log, "13500135000", "pw");
  testsupport::PushClient push;
  ASSERT_TRUE(push.Connect(service->Port(), token));
  push.Send(R"({"type": "ping"})");
  auto pong = push.Next();
  ASSERT_TRUE(pong);
  EXPECT_EQ((*pong)["type"], "pong");

  // A reset code also reaches the signed-in application.
  auto [key, verification] = PassCaptcha();
  ASSERT_EQ(client->Post("/user/getsmscode", {{"phone", "13500135000"}, {"type", 3}, {"key", key}, {"token", verification}})
                .body["status"], 2);
  auto alert = push.NextOfType("alertEvent");
  ASSERT_TRUE(alert);
  std::string code = testsupport::LastCode(log, "13500135000");
  EXPECT_NE((*alert)["data"].get<std::string>().find(code), std::string::npos);
  EXPECT_EQ(client->Post("/user/resetpassword", {{"acc", "13500135000"}, {"pass", PassText("new")}, {"code", code}})
                .body["status"], 2);
  // The reset ends the old sign-in; the new password works.
  EXPECT_EQ(client->Post("/aigc/user/check", {}, token).body["status"], 99);
  EXPECT_EQ(client->Post("/user/login", {{"acc", "13500135000"}, {"pass", PassText("new")}}).body["status"], 2);
}

TEST_F(LocalServiceAccounts, AdministrationCommandsWorkBesideARunningService) {
  std::string data = (dir() / "service").string();
  std::ostringstream out, err;
  EXPECT_EQ(localservice::RunUserCommand(data, {"add", "13300133000", "team"}, out, err), 0) << err.str();
  EXPECT_EQ(client->Post("/user/login", {{"acc", "13300133000"}, {"pass", PassText("team")}}).body["status"], 2);
  EXPECT_EQ(localservice::RunUserCommand(data, {"passwd", "13300133000", "other"}, out, err), 0) << err.str();
  EXPECT_EQ(client->Post("/user/login", {{"acc", "13300133000"}, {"pass", PassText("team")}}).body["status"], 1);
  EXPECT_EQ(localservice::RunUserCommand(data, {"list"}, out, err), 0);
  EXPECT_NE(out.str().find("13300133000"), std::string::npos);
  EXPECT_EQ(localservice::RunUserCommand(data, {"add", "13300133000", "again"}, out, err), 1);
  EXPECT_EQ(localservice::RunUserCommand(data, {"remove", "13300133000"}, out, err), 0);
  EXPECT_EQ(localservice::RunUserCommand(data, {"remove", "13300133000"}, out, err), 1);
  EXPECT_EQ(localservice::RunUserCommand(data, {"frobnicate"}, out, err), 2);
}

}  // namespace
