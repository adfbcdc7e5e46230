/*
 * Manages users, their sign-in sessions and the one-time codes for registering and resetting a
 * password. Users and sessions live in the database and are reached through store_.Run; codes live
 * only in memory under codesMutex_, so a restart forgets them. SendCode issues a code, Register or
 * ResetPassword spends it, and Login trades a password digest for a token that Authenticate later
 * turns back into a user id. The sessions table holds just the SHA-256 of a token, so each lookup
 * hashes the token first.
 */
#include "localservice/accounts/accounts.h"

#include <spdlog/spdlog.h>

#include "localservice/accounts/secrets.h"
#include "util/md5.h"

namespace localservice::accounts {

namespace {

// Reads columns by position, so the query must select kUserColumns in exactly that order.
User ReadUser(SQLite::Statement& query) {
  User user;
  user.id = query.getColumn(0).getInt64();
  user.acc = query.getColumn(1).getString();
  user.name = query.getColumn(2).getString();
  user.notice = query.getColumn(3).getString();
  user.createdAt = query.getColumn(4).getInt64();
  user.lastLogin = query.getColumn(5).getInt64();
  user.lastIp = query.getColumn(6).getString();
  return user;
}

// Adding or moving a column here means changing the indexes in ReadUser as well.
constexpr const char* kUserColumns = "id, acc, name, notice, created_at, last_login, last_ip";

// 13812345678 becomes 138****5678. substr throws on text shorter than seven characters, so the
// number must have passed IsPhone, as it has in both callers of InsertUser.
std::string MaskedName(const std::string& phone) { return phone.substr(0, 3) + "****" + phone.substr(7); }

std::string DateText(int64_t seconds) {
  std::time_t time = seconds;
  std::tm local{};
  // Gives the time in the machine's own time zone; the _r form fills a local struct and so shares
  // no buffer between threads.
  localtime_r(&time, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return text;
}

// The password arrives as MD5 text, not as typed. This checks only the form of both values and
// does not ask the database.
base::Status CheckCredentials(const std::string& acc, const std::string& passMd5) {
  if (!IsPhone(acc)) return base::Fail("请输入正确的手机号");
  if (passMd5.empty()) return base::Fail("请输入密码");
  if (!IsMd5Text(passMd5)) return base::Fail("密码格式不正确");
  return {};
}

}  // namespace

bool IsPhone(const std::string& text) {
  // The length is tested first, so the two indexed characters exist. A number has 11 digits,
  // starts with 1 and has 3 to 9 as its second digit.
  if (text.size() != 11 || text[0] != '1' || text[1] < '3' || text[1] > '9') return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

bool IsMd5Text(const std::string& text) {
  if (text.size() != 32) return false;
  for (char c : text) {
    // Capital hex digits are refused: the stored hash is made from this text, so one password must
    // have one spelling.
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

nlohmann::json UserInfoJson(const User& user) {
  // The account number fills both "acc" and "phone". Status, card, live, groupID, modelname and
  // modelid are the same for every user.
  return {{"id", user.id},          {"acc", user.acc},          {"status", 1},         {"name", user.name},
          {"phone", user.acc},      {"card", ""},               {"live", 1},           {"last", user.lastLogin},
          {"last_ip", user.lastIp}, {"groupID", ""},            {"modelname", "本地规则"}, {"modelid", 1},
          {"date", DateText(user.createdAt)}, {"notice", user.notice}};
}

Accounts::Accounts(store::Store& store, CodeDelivery deliver) : store_(store), deliver_(std::move(deliver)) {}

base::Status Accounts::SendCode(const std::string& phone, int type, const std::string& key,
                                const std::string& verification) {
  if (!IsPhone(phone)) return base::Fail("请输入正确的手机号");
  if (type != kCodeRegister && type != kCodeReset) return base::Fail("验证码类型不正确");
  // Tested before the users table is asked, so the answers about a number being registered are
  // given only after a passed captcha.
  if (key.empty() || verification.empty() || !captchas_.SpendVerification(key, verification)) {
    return base::Fail(kNeedCaptcha);
  }
  auto exists = store_.Run([&](SQLite::Database& db) -> base::Result<bool> {
    SQLite::Statement query(db, "SELECT 1 FROM users WHERE acc = ?");
    query.bind(1, phone);
    return query.executeStep();
  });
  if (!exists) return base::Fail(exists.error());
  if (type == kCodeRegister && *exists) return base::Fail("该手机号已注册，请直接登录");
  if (type == kCodeReset && !*exists) return base::Fail("该手机号尚未注册");

  Code code;
  {
    std::lock_guard lock(codesMutex_);
    // The key includes the type, so a registration code cannot be spent on a reset. The lookup
    // creates an empty slot for a first request.
    auto& slot = codes_[{phone, type}];
    int64_t now = Now();
    if (slot.sentAt && now - slot.sentAt < kCodeResendSeconds) {
      // Tells the seconds still to wait: 15 seconds after sending, the full interval less 15.
      return base::Fail("验证码发送过于频繁，请{}秒后重试", kCodeResendSeconds - (now - slot.sentAt));
    }
    // Overwrites the previous code, which stops working at once, and starts with five tries. Zero
    // padding keeps six digits: 42 becomes 000042.
    slot = Code{fmt::format("{:06d}", RandomInt(0, 999999)), now + kCodeSeconds, now, 5};
    // Copied so that delivery below runs without the lock and a slow one does not hold up other
    // codes.
    code = slot;
  }
  deliver_(phone, fmt::format("{}的验证码：{}，5分钟内有效。", type == kCodeRegister ? "注册" : "重置密码", code.code));
  return {};
}

// Accepts a code once: a match erases it, so the same code cannot serve a second call.
base::Status Accounts::SpendCode(const std::string& phone, int type, const std::string& code) {
  if (code.empty()) return base::Fail("请输入验证码");
  std::lock_guard lock(codesMutex_);
  auto found = codes_.find({phone, type});
  if (found == codes_.end()) return base::Fail("请先获取验证码");
  // A code is already expired in the very second its lifetime ends.
  if (found->second.expires <= Now()) {
    codes_.erase(found);
    return base::Fail("验证码已过期，请重新获取");
  }
  if (found->second.code != code) {
    // The fifth wrong entry takes the count from 1 to 0 and erases the code; after that even the
    // right one is answered with a request to fetch a new code.
    if (--found->second.triesLeft <= 0) codes_.erase(found);
    return base::Fail("验证码错误");
  }
  codes_.erase(found);
  return {};
}

base::Status Accounts::Register(const std::string& acc, const std::string& passMd5, const std::string& code) {
  if (auto checked = CheckCredentials(acc, passMd5); !checked) return checked;
  // Spent after the format checks, so a malformed password does not cost the user the code. Once
  // spent it stays spent, even if the insert below fails.
  if (auto spent = SpendCode(acc, kCodeRegister, code); !spent) return spent;
  return InsertUser(acc, HashPassword(passMd5), "该手机号已注册，请直接登录");
}

base::Status Accounts::InsertUser(const std::string& acc, const std::string& hash, const char* taken) {
  return store_.Run([&](SQLite::Database& db) -> base::Status {
    // Looking first lets the caller's own text `taken` answer a duplicate number instead of a
    // database error.
    SQLite::Statement exists(db, "SELECT 1 FROM users WHERE acc = ?");
    exists.bind(1, acc);
    if (exists.executeStep()) return base::Fail(base::Error(taken));
    SQLite::Statement insert(db, "INSERT INTO users(acc, pass_hash, name, created_at) VALUES(?, ?, ?, ?)");
    insert.bind(1, acc);
    insert.bind(2, hash);
    insert.bind(3, MaskedName(acc));
    insert.bind(4, Now());
    insert.exec();
    return {};
  });
}

base::Status Accounts::StorePassword(const std::string& acc, const std::string& passMd5) {
  // Hashed outside the callback, so the database is not occupied with that work.
  std::string hash = HashPassword(passMd5);
  return store_.Run([&](SQLite::Database& db) -> base::Status {
    // Rolls back unless commit is reached, so the new password and the end of the old sessions
    // take effect together or not at all.
    SQLite::Transaction transaction(db);
    SQLite::Statement find(db, "SELECT id FROM users WHERE acc = ?");
    find.bind(1, acc);
    if (!find.executeStep()) return base::Fail("该手机号尚未注册");
    int64_t id = find.getColumn(0).getInt64();
    // A new password also lifts a lock and clears the count of failed sign-ins.
    SQLite::Statement update(db, "UPDATE users SET pass_hash = ?, failed_logins = 0, locked_until = 0 WHERE id = ?");
    update.bind(1, hash);
    update.bind(2, id);
    update.exec();
    // A new password ends every sign-in made with the old one.
    SQLite::Statement sessions(db, "DELETE FROM sessions WHERE user_id = ?");
    sessions.bind(1, id);
    sessions.exec();
    transaction.commit();
    return {};
  });
}

base::Status Accounts::ResetPassword(const std::string& acc, const std::string& passMd5, const std::string& code) {
  if (auto checked = CheckCredentials(acc, passMd5); !checked) return checked;
  if (auto spent = SpendCode(acc, kCodeReset, code); !spent) return spent;
  return StorePassword(acc, passMd5);
}

// Works in separate store calls: one reads the row, the password is then verified outside the
// database, and a last one records either the failure or the new session.
base::Result<SignIn> Accounts::Login(const std::string& acc, const std::string& passMd5, const std::string& ip) {
  if (auto checked = CheckCredentials(acc, passMd5); !checked) return base::Fail(checked.error());
  struct Row {
    int64_t id = 0;
    std::string hash;
    int failed = 0;
    int64_t lockedUntil = 0;
  };
  auto row = store_.Run([&](SQLite::Database& db) -> base::Result<std::optional<Row>> {
    SQLite::Statement query(db, "SELECT id, pass_hash, failed_logins, locked_until FROM users WHERE acc = ?");
    query.bind(1, acc);
    // An empty value inside a successful result means there is no such user; a database failure
    // comes back as an error and keeps its own message.
    if (!query.executeStep()) return std::nullopt;
    return Row{query.getColumn(0).getInt64(), query.getColumn(1).getString(), query.getColumn(2).getInt(),
               query.getColumn(3).getInt64()};
  });
  if (!row) return base::Fail(row.error());
  if (!*row) return base::Fail("账号或密码错误");
  int64_t now = Now();
  // Tested before the password, so the right password is refused too while the lock lasts.
  if ((*row)->lockedUntil > now) {
    // Rounds up to whole minutes: 61 seconds left gives (61 + 59) / 60 = 2, and 1 second left
    // gives 1, never 0.
    return base::Fail("密码错误次数过多，请{}分钟后再试", ((*row)->lockedUntil - now + 59) / 60);
  }
  int64_t id = (*row)->id;
  if (!VerifyPassword(passMd5, (*row)->hash)) {
    int failed = (*row)->failed + 1;
    bool lock = failed >= kMaxFailedSignIns;
    auto counted = store_.Run([&](SQLite::Database& db) -> base::Status {
      SQLite::Statement update(db, "UPDATE users SET failed_logins = ?, locked_until = ? WHERE id = ?");
      // Locking sets the count back to 0, so the user has the full number of tries again once the
      // lock has run out.
      update.bind(1, lock ? 0 : failed);
      update.bind(2, lock ? now + kLockSeconds : int64_t(0));
      update.bind(3, id);
      update.exec();
      return {};
    });
    if (!counted) return base::Fail(counted.error());
    if (lock) return base::Fail("密码错误次数过多，请{}分钟后再试", kLockSeconds / 60);
    return base::Fail("账号或密码错误，还可尝试{}次", kMaxFailedSignIns - failed);
  }
  // The plain token leaves only through the returned SignIn; it cannot be read back from the
  // database later.
  std::string token = RandomHex(32);
  auto user = store_.Run([&](SQLite::Database& db) -> base::Result<User> {
    SQLite::Transaction transaction(db);
    SQLite::Statement update(db, "UPDATE users SET failed_logins = 0, locked_until = 0, last_login = ?, last_ip = ? WHERE id = ?");
    update.bind(1, now);
    update.bind(2, ip);
    update.bind(3, id);
    update.exec();
    // Removes only this user's expired sessions. Those still valid stay, so several sign-ins can
    // exist side by side.
    SQLite::Statement expired(db, "DELETE FROM sessions WHERE user_id = ? AND expires_at <= ?");
    expired.bind(1, id);
    expired.bind(2, now);
    expired.exec();
    SQLite::Statement insert(db, "INSERT INTO sessions(token_hash, user_id, created_at, expires_at) VALUES(?, ?, ?, ?)");
    insert.bind(1, Sha256Hex(token));
    insert.bind(2, id);
    insert.bind(3, now);
    insert.bind(4, now + kTokenSeconds);
    insert.exec();
    // Read after the update and inside the same transaction, so the returned record carries the
    // new last_login and last_ip.
    SQLite::Statement read(db, fmt::format("SELECT {} FROM users WHERE id = ?", kUserColumns));
    read.bind(1, id);
    read.executeStep();
    User user = ReadUser(read);
    transaction.commit();
    return user;
  });
  if (!user) return base::Fail(user.error());
  return SignIn{token, *user};
}

// An unknown token deletes no row and still counts as success, so signing out twice does no harm.
base::Status Accounts::Logout(const std::string& token) {
  return store_.Run([&](SQLite::Database& db) -> base::Status {
    SQLite::Statement remove(db, "DELETE FROM sessions WHERE token_hash = ?");
    remove.bind(1, Sha256Hex(token));
    remove.exec();
    return {};
  });
}

// Does not extend the session: the expiry set at sign-in stands however often the token is used.
base::Result<int64_t> Accounts::Authenticate(const std::string& token) {
  if (token.empty()) return base::Fail("请先登录");
  int64_t now = Now();
  return store_.Run([&](SQLite::Database& db) -> base::Result<int64_t> {
    SQLite::Statement query(db, "SELECT user_id, expires_at FROM sessions WHERE token_hash = ?");
    query.bind(1, Sha256Hex(token));
    if (!query.executeStep()) return base::Fail("登录已失效，请重新登录");
    int64_t userId = query.getColumn(0).getInt64();
    if (query.getColumn(1).getInt64() <= now) {
      // Ends the open read on sessions before the row is deleted; userId was copied out above.
      query.reset();
      SQLite::Statement remove(db, "DELETE FROM sessions WHERE token_hash = ?");
      remove.bind(1, Sha256Hex(token));
      remove.exec();
      return base::Fail("登录已过期，请重新登录");
    }
    return userId;
  });
}

base::Result<User> Accounts::Find(int64_t userId) {
  return store_.Run([&](SQLite::Database& db) -> base::Result<User> {
    SQLite::Statement query(db, fmt::format("SELECT {} FROM users WHERE id = ?", kUserColumns));
    query.bind(1, userId);
    if (!query.executeStep()) return base::Fail("用户不存在");
    return ReadUser(query);
  });
}

// Needs no code and takes the password as typed. It is put through MD5 first because Login
// verifies the MD5 text, so the stored hash must be built from the same form.
base::Status Accounts::AddUser(const std::string& phone, const std::string& password) {
  if (password.empty()) return base::Fail("请输入密码");
  if (!IsPhone(phone)) return base::Fail("请输入正确的手机号");
  return InsertUser(phone, HashPassword(util::MD5(password)), "该手机号已注册");
}

base::Result<std::vector<User>> Accounts::ListUsers() {
  return store_.Run([&](SQLite::Database& db) -> base::Result<std::vector<User>> {
    SQLite::Statement query(db, fmt::format("SELECT {} FROM users ORDER BY id", kUserColumns));
    std::vector<User> users;
    while (query.executeStep()) users.push_back(ReadUser(query));
    return users;
  });
}

base::Status Accounts::SetPassword(const std::string& phone, const std::string& password) {
  if (password.empty()) return base::Fail("请输入密码");
  // The number's format is not checked here; one that matches no user fails inside StorePassword.
  return StorePassword(phone, util::MD5(password));
}

base::Status Accounts::RemoveUser(const std::string& phone) {
  return store_.Run([&](SQLite::Database& db) -> base::Status {
    SQLite::Statement remove(db, "DELETE FROM users WHERE acc = ?");
    remove.bind(1, phone);
    // exec gives the number of rows deleted, and 0 means that no user had this number.
    if (remove.exec() == 0) return base::Fail("该手机号尚未注册");
    return {};
  });
}

}  // namespace localservice::accounts
