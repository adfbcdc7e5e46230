// The local service's accounts over real HTTP and the real push channel:
// sign-up through captcha and code, sign-in, sign-out, expiry, the limits
// on wrong passwords (per phone, per address, parallel guesses), on codes
// and on hashes running at once, bad input, the administration commands,
// and accounts kept across a schema upgrade.

#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>

#include <SQLiteCpp/Database.h>

#include <gtest/gtest.h>

#include "service/accounts/accounts.h"
#include "service/accounts/hash_slots.h"
#include "service/accounts/secrets.h"
#include "service/program/admin.h"
#include "service/store/store.h"
#include "support/local_service_fixture.h"

namespace {

using localservice::accounts::Accounts;
using testsupport::PassText;

// The service gives this same text for a wrong password and for a phone that has no account, so a
// reply does not tell which of the two it was.
constexpr const char* kWrong = "账号或密码错误";

// Requests go through client over HTTP to the running service, while service->Accounts() reaches
// the accounts inside that service directly, to add users without a captcha and to move its clock
// forward instead of waiting.
class LocalServiceAccounts : public testsupport::LocalServiceTest {
 protected:
  // A captcha passed from its picture; returns {key, verification token}.
  std::pair<std::string, std::string> PassCaptcha() {
    // The server gives the height of the tile and only its horizontal place must be found, so Y
    // goes back unchanged. EXPECT is used because gtest's ASSERT macros cannot stand in a function
    // that returns a value. A failed check is recorded and the caller goes on with whatever token
    // came back.
    auto captcha = client->Post("/user/getcaptcha", {{"from", "soft"}}).body["data"];
    int x = testsupport::SolveCaptcha(captcha["image_base64"], captcha["tile_base64"], captcha["tile_y"]);
    auto checked = client->Post("/user/checkcaptcha",
                                {{"captcha_key", captcha["captcha_key"]}, {"X", x}, {"Y", captcha["tile_y"]}});
    EXPECT_EQ(checked.body["status"], 2) << checked.raw;
    return {captcha["captcha_key"], checked.body["data"]};
  }

  testsupport::Answer Login(const std::string& phone, const std::string& password) {
    return client->Post("/user/login", {{"acc", phone}, {"pass", PassText(password)}});
  }

  // Each call passes a captcha of its own, because a verification token is spent by one code
  // request. A refusal seen by the caller is therefore about the phone or its limits and not about
  // a reused captcha. Type 2 asks for the kind of code that /user/register takes.
  testsupport::Answer RequestCode(const std::string& phone) {
    auto [key, verification] = PassCaptcha();
    return client->Post("/user/getsmscode", {{"phone", phone}, {"type", 2}, {"key", key}, {"token", verification}});
  }

  // A wrong sign-in to each phone, `lanes` at once; returns the answers' texts.
  std::vector<std::string> WrongGuesses(const std::vector<std::string>& phones, size_t lanes) {
    std::vector<std::string> texts(phones.size());
    std::vector<std::thread> threads;
    for (size_t lane = 0; lane < lanes; ++lane) {
      // The lane number is captured by value because the loop goes on changing it while the
      // threads run. The rest is captured by reference, which holds only because all threads are
      // joined before this method returns.
      threads.emplace_back([&, lane] {
        // Lanes share out the phones by stepping: with 30 phones and 2 lanes, lane 0 takes 0, 2, 4
        // and lane 1 takes 1, 3, 5. No index falls to two lanes, so each thread writes its own
        // elements of texts and no mutex is needed. With as many lanes as phones, each thread
        // makes one guess.
        for (size_t i = lane; i < phones.size(); i += lanes) {
          auto answer = Login(phones[i], "wrong");
          EXPECT_EQ(answer.body["status"], 1) << answer.raw;
          texts[i] = answer.body.value("msg", "");
        }
      });
    }
    for (auto& thread : threads) thread.join();
    return texts;
  }
};

// For messages that are checked only in part, such as those that end in a waiting time.
bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST_F(LocalServiceAccounts, SignUpSignInAndOutAsThePagesDo) {
  std::string token = testsupport::SignUp(*client, log, "13800138000", "s3cret");
  ASSERT_EQ(token.size(), 64u);  // 256 bits in hex

  auto info = client->Post("/aigc/user/info", {}, token);
  EXPECT_EQ(info.body["status"], 2);
  EXPECT_EQ(info.body["data"]["acc"], "13800138000");
  EXPECT_EQ(client->Post("/aigc/user/check", {}, token).body["status"], 2);

  // The token is kept only as a digest.
  std::ifstream database(dir() / "service" / "service.db", std::ios::binary);
  // The whole file is read as raw bytes, so the token would be found wherever in the database file
  // it stood as plain text.
  std::string bytes((std::istreambuf_iterator<char>(database)), {});
  EXPECT_EQ(bytes.find(token), std::string::npos);

  EXPECT_EQ(client->Post("/aigc/user/logout", {{"from", "soft"}}, token).body["status"], 2);
  EXPECT_EQ(client->Post("/aigc/user/check", {}, token).body["status"], 99);
  // A missing token gets the same status as one that was signed out: 99, which means that a
  // sign-in is needed.
  EXPECT_EQ(client->Post("/aigc/user/info", {}, "").body["status"], 99);

  // A restart keeps the account.
  Restart();
  EXPECT_EQ(client->Post("/user/login", {{"acc", "13800138000"}, {"pass", PassText("s3cret")}}).body["status"], 2);
}

TEST_F(LocalServiceAccounts, CaptchaIsCheckedWithinAFewPixelsAndOnlyOnce) {
  auto captcha = client->Post("/user/getcaptcha", {{"from", "soft"}}).body["data"];
  int x = testsupport::SolveCaptcha(captcha["image_base64"], captcha["tile_base64"], captcha["tile_y"]);
  ASSERT_GT(x, 0);
  // 20 pixels off must fail, while 3 pixels off passes further down, so the accepted distance lies
  // between these two. Moving the limit past either one breaks this test.
  auto wrong = client->Post("/user/checkcaptcha", {{"captcha_key", captcha["captcha_key"]}, {"X", x + 20}, {"Y", captcha["tile_y"]}});
  EXPECT_EQ(wrong.body["status"], 1);
  // The key is spent: even the right answer is refused now.
  auto again = client->Post("/user/checkcaptcha", {{"captcha_key", captcha["captcha_key"]}, {"X", x}, {"Y", captcha["tile_y"]}});
  EXPECT_EQ(again.body["status"], 1);

  // A new captcha is needed for the near miss, since the first key was spent by the wrong answer.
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
  // The code is read back from the service's log, so the test needs no real text message.
  std::string code = testsupport::LastCode(log, "13900139000");
  ASSERT_EQ(code.size(), 6u);
  // The verification token was spent by that request.
  EXPECT_EQ(client->Post("/user/getsmscode", {{"phone", "13900139000"}, {"type", 2}, {"key", key}, {"token", verification}})
                .body["status"], 66);

  // 301 seconds, one past the five minutes a code lives. The clock is moved before the code is
  // first used, so the refusal can only come from its age.
  service->Accounts().AdvanceClock(5 * 60 + 1);
  auto late = client->Post("/user/register", {{"acc", "13900139000"}, {"pass", PassText("pw")}, {"code", code}});
  EXPECT_EQ(late.body["status"], 1);
  EXPECT_EQ(late.body["msg"], "验证码已过期，请重新获取");
  // The sign-in fails because the refused registration must not have left an account behind.
  EXPECT_EQ(client->Post("/user/login", {{"acc", "13900139000"}, {"pass", PassText("pw")}}).body["status"], 1);
}

TEST_F(LocalServiceAccounts, RepeatedWrongPasswordsLockTheAccount) {
  std::string token = testsupport::SignUp(*client, log, "13700137000", "right");
  ASSERT_FALSE(token.empty());
  // Each failure up to the limit is answered with status 1, and the one that reaches the limit
  // sets the lock. The right password sent next is then refused too, which shows that the lock is
  // applied whatever the password is.
  for (int i = 0; i < localservice::accounts::Accounts::kMaxFailedSignIns; ++i) {
    EXPECT_EQ(client->Post("/user/login", {{"acc", "13700137000"}, {"pass", PassText("wrong")}}).body["status"], 1);
  }
  auto locked = client->Post("/user/login", {{"acc", "13700137000"}, {"pass", PassText("right")}});
  EXPECT_EQ(locked.body["status"], 1);
  EXPECT_NE(locked.body["msg"].get<std::string>().find("密码错误次数过多"), std::string::npos) << locked.raw;

  // One second past the lock, the right password works again with no other step: the lock runs out
  // by itself.
  service->Accounts().AdvanceClock(localservice::accounts::Accounts::kLockSeconds + 1);
  EXPECT_EQ(client->Post("/user/login", {{"acc", "13700137000"}, {"pass", PassText("right")}}).body["status"], 2);
}

TEST_F(LocalServiceAccounts, ExpiredTokensAnswer99AndPublicPathsNever) {
  std::string token = testsupport::SignUp(*client, log, "13600136000", "pw");
  service->Accounts().AdvanceClock(localservice::accounts::Accounts::kTokenSeconds + 1);
  auto expired = client->Post("/aigc/user/info", {}, token);
  EXPECT_EQ(expired.body["status"], 99);
  EXPECT_EQ(expired.body["msg"], "登录已过期，请重新登录");
  // These paths serve people who have not signed in, so a bad token sent along must not turn into
  // 99. The shared body does not suit each path, which is why only the 99 is ruled out and no
  // success is expected.
  for (const char* path : {"/user/getcaptcha", "/protocol/bytype", "/news/list", "/aigc/config/version"}) {
    EXPECT_NE(client->Post(path, {{"type", 1}}, "not-a-token").body["status"], 99) << path;
  }
}

TEST_F(LocalServiceAccounts, BadInputIsRefusedInTheUsersWords) {
  struct Case {
    const char* path;
    std::string body;
  };
  // In turn: text that is not JSON, JSON that is not an object, a phone with SQL in it, a password
  // in plain text, an empty password, a phone that is too short, a captcha check without its
  // position, and an id that is not a number. Each is answered with HTTP 200 and status 1 in the
  // body, with a message to show the user.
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
  // None of the refused requests may have created a user.
  auto users = service->Accounts().ListUsers();
  ASSERT_TRUE(users);
  EXPECT_TRUE(users->empty());
  // Only an unknown path shows up in the HTTP status; refused input is reported inside a 200
  // reply.
  EXPECT_EQ(client->Post("/no/such/path").http, 404);
}

TEST_F(LocalServiceAccounts, RepliesAreCompressedWhenAsked) {
  auto plain = client->Post("/news/list", {{"type", 1}, {"page", 1}, {"size", 4}});
  // The last argument asks for a compressed reply. The parsed bodies are compared below, so
  // packing must change the transfer and not the content.
  auto packed = client->Post("/news/list", {{"type", 1}, {"page", 1}, {"size", 4}}, "", true);
  EXPECT_EQ(plain.contentEncoding, "");
  EXPECT_EQ(packed.contentEncoding, "gzip");
  EXPECT_EQ(plain.body, packed.body);
  EXPECT_EQ(packed.body["list"].size(), 4u);
  // The total counts the whole list and not just the page of 4 that was asked for.
  EXPECT_GT(packed.body["total"].get<int>(), 4);
}

TEST_F(LocalServiceAccounts, PushChannelNeedsAValidTokenAndAnswersPings) {
  testsupport::PushClient stranger;
  // The token is checked when the connection is made, so a stranger gets no channel at all.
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
  // Type 3 asks for a code to reset a password, where sign-up uses type 2. The push connection
  // above must already be open, since the alert is sent to the application that is signed in at
  // that moment.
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
  // The command works on the data folder while the service has the same database open. The sign-in
  // that follows shows that the service sees the change without a restart.
  EXPECT_EQ(localservice::RunUserCommand(data, {"add", "13300133000", "team"}, out, err), 0) << err.str();
  EXPECT_EQ(client->Post("/user/login", {{"acc", "13300133000"}, {"pass", PassText("team")}}).body["status"], 2);
  EXPECT_EQ(localservice::RunUserCommand(data, {"passwd", "13300133000", "other"}, out, err), 0) << err.str();
  EXPECT_EQ(client->Post("/user/login", {{"acc", "13300133000"}, {"pass", PassText("team")}}).body["status"], 1);
  EXPECT_EQ(localservice::RunUserCommand(data, {"list"}, out, err), 0);
  EXPECT_NE(out.str().find("13300133000"), std::string::npos);
  // Exit codes: 0 for done, 1 for a command that is understood but refused, such as adding a phone
  // twice or removing one that is gone, and 2 for an unknown command.
  EXPECT_EQ(localservice::RunUserCommand(data, {"add", "13300133000", "again"}, out, err), 1);
  EXPECT_EQ(localservice::RunUserCommand(data, {"remove", "13300133000"}, out, err), 0);
  EXPECT_EQ(localservice::RunUserCommand(data, {"remove", "13300133000"}, out, err), 1);
  EXPECT_EQ(localservice::RunUserCommand(data, {"frobnicate"}, out, err), 2);
}

TEST_F(LocalServiceAccounts, ParallelWrongGuessesEachCountAndLockTheAccount) {
  ASSERT_TRUE(service->Accounts().AddUser("13700137001", "right"));
  ASSERT_TRUE(service->Accounts().AddUser("13700137002", "other"));
  // Twelve threads send one guess each at the same phone. If failures were read and written back
  // without protection, guesses made at once could overwrite each other's count and more of them
  // would get through.
  auto texts = WrongGuesses(std::vector<std::string>(12, "13700137001"), 12);
  int wrong = std::ranges::count(texts, std::string(kWrong));
  // One less than the limit, because the guess that reaches it already gets the lock message. With
  // a limit of 5, for example, four guesses would read kWrong and the fifth would report the lock.
  EXPECT_EQ(wrong, Accounts::kMaxFailedSignIns - 1);
  for (const auto& text : texts) {
    // On a loaded machine a guess may find no hash slot in time: refused, not counted.
    EXPECT_TRUE(text == kWrong || Contains(text, "密码错误次数过多") || text == "当前请求过多，请稍后再试") << text;
  }
  auto locked = Login("13700137001", "right");
  EXPECT_EQ(locked.body["status"], 1);
  EXPECT_TRUE(Contains(locked.body["msg"], "密码错误次数过多")) << locked.raw;
  // The lock is the account's own: a teammate still signs in.
  EXPECT_EQ(Login("13700137002", "other").body["status"], 2);
}

TEST_F(LocalServiceAccounts, UnknownAndKnownPhonesGetTheSameAnswers) {
  ASSERT_TRUE(service->Accounts().AddUser("13700137003", "right"));
  auto answers = [&](const std::string& phone) {
    std::vector<std::string> texts;
    // The loop runs to the limit and one further, so the last answer comes from a phone that is
    // already locked.
    for (int i = 0; i <= Accounts::kMaxFailedSignIns; ++i) texts.push_back(Login(phone, "wrong").body["msg"]);
    return texts;
  };
  // Failures must be counted and locked for phones without an account as well. Otherwise the point
  // where the answers start to differ would tell who is registered.
  auto known = answers("13700137003"), unknown = answers("13700137004");
  EXPECT_EQ(known, unknown);
  EXPECT_EQ(known.front(), kWrong);
  EXPECT_EQ(known.back(), "密码错误次数过多，请15分钟后再试");
}

TEST_F(LocalServiceAccounts, CodeWaitHoldsAfterACodeIsBurnt) {
  const std::string phone = "13900139001";
  ASSERT_EQ(RequestCode(phone).body["status"], 2);
  std::string code = testsupport::LastCode(log, phone);
  // Picks a code that is sure to differ from the real one, even if that happens to be all zeros.
  std::string wrong = code == "000000" ? "111111" : "000000";
  for (int i = 0; i < Accounts::kCodeTries; ++i) {
    auto refused = client->Post("/user/register", {{"acc", phone}, {"pass", PassText("pw")}, {"code", wrong}});
    EXPECT_EQ(refused.body["msg"], "验证码错误");
  }
  // The code is burnt: even the right one is refused now.
  auto burnt = client->Post("/user/register", {{"acc", phone}, {"pass", PassText("pw")}, {"code", code}});
  EXPECT_EQ(burnt.body["msg"], "请先获取验证码");
  // Burning a code must not shorten the wait for the next one, or wrong guesses could be continued
  // at once on a fresh code.
  auto early = RequestCode(phone);
  EXPECT_EQ(early.body["status"], 1);
  EXPECT_TRUE(Contains(early.body["msg"], "验证码发送过于频繁")) << early.raw;
  // Exactly the resend time is enough; the wait ends on that second and not after it.
  service->Accounts().AdvanceClock(Accounts::kCodeResendSeconds);
  EXPECT_EQ(RequestCode(phone).body["status"], 2);
}

TEST_F(LocalServiceAccounts, DailyCodeLimitHoldsAcrossARestart) {
  const std::string phone = "13900139002";
  for (int i = 0; i < Accounts::kCodesPerDay; ++i) {
    ASSERT_EQ(RequestCode(phone).body["status"], 2) << i;
    // Also runs after the last code, so the refusal below comes from the daily limit and not from
    // the wait between two codes.
    service->Accounts().AdvanceClock(Accounts::kCodeResendSeconds);
  }
  const std::string full = "该手机号今日获取验证码次数已达上限（10次），请明天再试";
  EXPECT_EQ(RequestCode(phone).body["msg"], full);
  Restart();
  // The same refusal after a restart shows that the count is stored and not just held in memory.
  EXPECT_EQ(RequestCode(phone).body["msg"], full);
  // Another phone is not held back by it.
  EXPECT_EQ(RequestCode("13900139003").body["status"], 2);
  // A day plus the whole span over which the codes were sent. Even the latest of them then lies
  // more than a day back, whether or not the restart kept the moved clock.
  service->Accounts().AdvanceClock(24 * 3600 + Accounts::kCodesPerDay * Accounts::kCodeResendSeconds);
  EXPECT_EQ(RequestCode(phone).body["status"], 2);
}

TEST_F(LocalServiceAccounts, AddressLimitStopsGuessesAcrossAccounts) {
  ASSERT_TRUE(service->Accounts().AddUser("13700137010", "right"));
  ASSERT_TRUE(service->Accounts().AddUser("13700137011", "other"));
  // Three wrong guesses at each of ten phones, two of them real: under the
  // limit of each phone, at the limit of the address.
  std::vector<std::string> phones;
  // With i from 0 to 29, i % 10 gives the endings 10 to 19 three times over, so a phone comes
  // round again only after the nine others. The first two endings are the real accounts.
  for (int i = 0; i < Accounts::kMaxFailedPerAddress; ++i) phones.push_back(fmt::format("137001370{:02d}", 10 + i % 10));
  // Two at a time: no more than the hash slots, so none waits and each counts.
  auto texts = WrongGuesses(phones, 2);
  // As with a single phone, the guess that reaches the limit is already told about the lock, so
  // one fewer reads kWrong.
  EXPECT_EQ(std::ranges::count(texts, std::string(kWrong)), Accounts::kMaxFailedPerAddress - 1);
  auto stopped = Login("13700137011", "other");
  EXPECT_EQ(stopped.body["status"], 1);
  EXPECT_EQ(stopped.body["msg"], "此网络登录失败次数过多，请60分钟后再试");
  // The account itself is not locked: from another address it signs in.
  EXPECT_TRUE(service->Accounts().Login("13700137011", PassText("other"), "192.0.2.7"));
  service->Accounts().AdvanceClock(Accounts::kAddressLockSeconds);
  EXPECT_EQ(Login("13700137010", "right").body["status"], 2);
}

TEST_F(LocalServiceAccounts, ParallelSignInsWaitForAHashSlotAndAllAreAnswered) {
  ASSERT_TRUE(service->Accounts().AddUser("13700137020", "right"));
  std::vector<std::string> phones;
  for (int i = 0; i < 16; ++i) phones.push_back(fmt::format("136001360{:02d}", i));
  // All 16 guesses start together, each at a different phone, so no phone nears its own limit, and
  // 16 stays under the address limit of 30. Only the wait for a hash slot can change the answer.
  for (const auto& text : WrongGuesses(phones, phones.size())) {
    EXPECT_TRUE(text == kWrong || text == "当前请求过多，请稍后再试") << text;
  }
  EXPECT_EQ(Login("13700137020", "right").body["status"], 2);
}

TEST(LocalServiceHashSlots, NoMoreHashesRunAtOnceThanSlots) {
  // Eight jobs of 20 ms on two slots need about 80 ms, far less than the 30 seconds of patience,
  // so each one must run.
  localservice::accounts::HashSlots slots(2, std::chrono::seconds(30));
  std::atomic<int> running = 0, most = 0;
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&] {
      auto ran = slots.Run([&] {
        int now = ++running;
        // Raises most to now without a lock. A failed exchange loads the current value into seen
        // and the test is made again: if now is 2 and another thread has just stored 2, the loop
        // ends with nothing written.
        for (int seen = most; now > seen && !most.compare_exchange_weak(seen, now);) {}
        // Keeps the slot long enough for jobs to overlap; without it they might run one after
        // another and most would stay at 1.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        --running;
        return true;
      });
      EXPECT_TRUE(ran);
    });
  }
  for (auto& thread : threads) thread.join();
  // Exactly 2: more would break the limit, and fewer would mean that the slots are not used side
  // by side.
  EXPECT_EQ(most, 2);
}

TEST(LocalServiceHashSlots, AHashThatFindsNoSlotInTimeIsRefused) {
  localservice::accounts::HashSlots slots(1, std::chrono::milliseconds(50));
  std::promise<void> release;
  std::promise<void> holding;
  std::thread holder([&] {
    auto ran = slots.Run([&] {
      // Signalled from inside the job, so once the main thread gets past its wait the only slot is
      // surely taken.
      holding.set_value();
      release.get_future().wait();
      return 0;
    });
    EXPECT_TRUE(ran);
  });
  holding.get_future().wait();
  auto refused = slots.Run([] { return 1; });
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "当前请求过多，请稍后再试");
  // Must come before the join, since the holder's job waits for it and the join would never
  // return.
  release.set_value();
  holder.join();
  // The slot is free again after the holder's job, and the refused call has not used one up.
  EXPECT_EQ(slots.Run([] { return 2; }), 2);
}

TEST_F(LocalServiceAccounts, AccountsFromBeforeTheUpgradeStillSignIn) {
  // A database as the previous version left it: schema 3, a user with a
  // password hash, another locked by wrong passwords.
  service.reset();
  auto folder = dir() / "service";
  // SQLite keeps recent changes in the -wal file and its index in -shm. Left beside a newly made
  // database, they would belong to a file that no longer exists.
  for (const char* name : {"service.db", "service.db-wal", "service.db-shm"}) std::filesystem::remove(folder / name);
  {
    // The inner block closes this connection before Start opens the same file.
    SQLite::Database db((folder / "service.db").string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    const auto& steps = localservice::store::Migrations();
    // The first three steps build schema 3, and user_version records that, so the service goes on
    // from the fourth step and does not repeat these.
    for (int i = 0; i < 3; ++i) db.exec(steps[i]);
    db.exec("PRAGMA user_version = 3");
    SQLite::Statement insert(db, "INSERT INTO users(acc, pass_hash, name, created_at, failed_logins, locked_until) VALUES(?, ?, ?, ?, ?, ?)");
    struct Row {
      const char* phone;
      int failed;
      int64_t lockedUntil;
    };
    // The first user has three failures and no lock, the second a lock that ends 600 seconds from
    // now.
    for (Row row : {Row{"13100131000", 3, 0}, Row{"13100131001", 0, localservice::store::Now() + 600}}) {
      insert.bind(1, row.phone);
      insert.bind(2, localservice::accounts::HashPassword(PassText("kept")));
      insert.bind(3, "131****0000");
      insert.bind(4, localservice::store::Now());
      insert.bind(5, row.failed);
      insert.bind(6, row.lockedUntil);
      insert.exec();
      // A statement must be reset before it can be bound and run again for the next row.
      insert.reset();
    }
  }
  Start();
  EXPECT_EQ(Login("13100131000", "kept").body["status"], 2);
  // Some seconds may have passed since the lock was written, say 597 left of 600, and the message
  // still says 10 minutes, so the remaining time is rounded up.
  EXPECT_EQ(Login("13100131001", "kept").body["msg"], "密码错误次数过多，请10分钟后再试");
  service->Accounts().AdvanceClock(601);
  EXPECT_EQ(Login("13100131001", "kept").body["status"], 2);
  auto users = service->Accounts().ListUsers();
  ASSERT_TRUE(users);
  // The upgrade has neither lost nor doubled a user.
  EXPECT_EQ(users->size(), 2u);
}

}  // namespace
