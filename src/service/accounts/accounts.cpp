/*
 * Keeps the user accounts: registration, sign-in, sessions and password changes, with codes sent
 * to the phone. SendCode puts a code into the in-memory `codes_`, and Register or ResetPassword
 * spends it before touching the user's row. Login turns a correct password into a random token,
 * which Authenticate later maps back to a user id. Users, sessions and the daily count of codes
 * live in the store, while pending codes are lost on a restart. Password hashing goes through
 * `hashSlots_`, outside the store calls.
 */
#include "service/accounts/accounts.h"

#include <SQLiteCpp/VariadicBind.h>
#include <algorithm>
#include <thread>

#include <spdlog/spdlog.h>

#include "service/accounts/secrets.h"
#include "common/util/md5.h"

namespace localservice::accounts {

namespace {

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

// ReadUser fetches these columns by position, 0 to 6, so a change of order here must be made there
// too.
constexpr const char* kUserColumns = "id, acc, name, notice, created_at, last_login, last_ip";

// 13812345678 becomes 138****5678. A text shorter than seven characters would make substr throw,
// so the phone must have passed IsPhone first.
std::string MaskedName(const std::string& phone) { return phone.substr(0, 3) + "****" + phone.substr(7); }

std::string DateText(int64_t seconds) {
  std::time_t time = seconds;
  std::tm local{};
  // Gives the machine's local time, and writes to a caller's buffer, so parallel calls do not
  // share one.
  localtime_r(&time, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return text;
}

constexpr const char* kNeedCaptcha = "请先完成滑块验证";

// One hash a core, between two and four: more would only add memory.
int HashSlotCount() { return std::clamp(static_cast<int>(std::thread::hardware_concurrency()), 2, 4); }

// A hash of nothing anyone knows, verified in place of an unknown phone's,
// so that a sign-in takes the same work whether the phone is registered.
const std::string& StandInHash() {
  // Made once and then kept; parallel first callers wait for the one being made.
  static const std::string hash = HashPassword(RandomHex(16));
  return hash;
}

// Callers run this before spending a code or taking a hash slot, so malformed input costs neither.
base::Status CheckCredentials(const std::string& acc, const std::string& passMd5) {
  if (!IsPhone(acc)) return base::Fail("请输入正确的手机号");
  if (passMd5.empty()) return base::Fail("请输入密码");
  if (!IsMd5Text(passMd5)) return base::Fail("密码格式不正确");
  return {};
}

}  // namespace

bool IsPhone(const std::string& text) {
  // The length is tested first, which makes the two index reads valid. 13812345678 passes, while
  // 12812345678 fails on its second digit.
  if (text.size() != 11 || text[0] != '1' || text[1] < '3' || text[1] > '9') return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

bool IsMd5Text(const std::string& text) {
  if (text.size() != 32) return false;
  for (char c : text) {
    // Upper-case digits are refused, so a digest has just one accepted spelling.
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// `last` is sent as raw seconds but `date` as formatted text, and the phone goes out under both
// `acc` and `phone`.
nlohmann::json UserInfoJson(const User& user) {
  return {{"id", user.id},          {"acc", user.acc},          {"status", 1},         {"name", user.name},
          {"phone", user.acc},      {"card", ""},               {"live", 1},           {"last", user.lastLogin},
          {"last_ip", user.lastIp}, {"groupID", ""},            {"modelname", "本地规则"}, {"modelid", 1},
          {"date", DateText(user.createdAt)}, {"notice", user.notice}};
}

// hardware_concurrency may answer 0 when it cannot tell; the clamp still gives two slots then.
Accounts::Accounts(store::Store& store, CodeDelivery deliver)
    : store_(store), deliver_(std::move(deliver)), hashSlots_(HashSlotCount(), kHashWait) {}

// The result may be an error instead of a hash, so callers test it before they store anything.
base::Result<std::string> Accounts::Hash(const std::string& passMd5) {
  return hashSlots_.Run([&] { return HashPassword(passMd5); });
}

// An empty `stored` means that no account was found. A true answer then says nothing about a real
// user, so the caller must check the id as well.
base::Result<bool> Accounts::Verify(const std::string& passMd5, const std::string& stored) {
  // The stand-in is made in the slot too, the first time it is needed.
  return hashSlots_.Run([&] { return VerifyPassword(passMd5, stored.empty() ? StandInHash() : stored); });
}

base::Status Accounts::SendCode(const std::string& phone, int type, const std::string& key,
                                const std::string& verification) {
  if (!IsPhone(phone)) return base::Fail("请输入正确的手机号");
  if (type != kCodeRegister && type != kCodeReset) return base::Fail("验证码类型不正确");
  // The verification is spent only after the phone and type have passed and both texts are filled,
  // so a malformed request does not use it up.
  if (key.empty() || verification.empty() || !captchas_.SpendVerification(key, verification)) {
    return base::Fail(base::Error(kNeedCaptcha, base::ErrorKind::kNeedCaptcha));
  }
  auto exists = store_.Run([&](SQLite::Database& db) -> base::Result<bool> {
    SQLite::Statement query(db, "SELECT 1 FROM users WHERE acc = ?");
    SQLite::bind(query, phone);
    return query.executeStep();
  });
  if (!exists) return base::Fail(exists.error());
  if (type == kCodeRegister && *exists) return base::Fail("该手机号已注册，请直接登录");
  if (type == kCodeReset && !*exists) return base::Fail("该手机号尚未注册");

  // The wait is claimed before the daily count is asked, so that parallel
  // requests cannot both pass it.
  int64_t now = Now();
  {
    std::lock_guard lock(codesMutex_);
    // An entry goes only when its code is dead and its wait is over. Dropping it sooner would let
    // the phone ask again at once.
    std::erase_if(codes_, [now](const auto& entry) {
      bool done = entry.second.code.empty() || entry.second.expires <= now;
      return done && now - entry.second.sentAt >= kCodeResendSeconds;
    });
    auto& slot = codes_[{phone, type}];
    // A send time of zero stands for no earlier request. With a wait of 60 and a request 20
    // seconds ago, the answer would ask for 40 more.
    if (slot.sentAt && now - slot.sentAt < kCodeResendSeconds) {
      return base::Fail("验证码发送过于频繁，请{}秒后重试", kCodeResendSeconds - (now - slot.sentAt));
    }
    // The claim stands even if the daily count refuses next, and an older code in the slot stays
    // usable until it is replaced or expires.
    slot.sentAt = now;
  }
  if (auto counted = CountCodeSent(phone, now); !counted) return counted;
  // The padding keeps six digits, so 42 is sent as 000042.
  Code code{fmt::format("{:06d}", RandomInt(0, 999999)), now + kCodeSeconds, now, kCodeTries};
  {
    std::lock_guard lock(codesMutex_);
    // The slot is looked up afresh, because another request may have pruned the map while the lock
    // was free. Storing the new code also replaces the old one and its remaining tries.
    codes_[{phone, type}] = code;
  }
  // Delivery runs without the lock, so a slow one does not hold up other phones. The five minutes
  // are written out in the text and must be kept in step with kCodeSeconds.
  deliver_(phone, fmt::format("{}的验证码：{}，5分钟内有效。", type == kCodeRegister ? "注册" : "重置密码", code.code));
  return {};
}

base::Status Accounts::CountCodeSent(const std::string& phone, int64_t now) {
  constexpr int64_t kDay = 24 * 3600;
  return store_.Run([&](SQLite::Database& db) -> base::Status {
    SQLite::Transaction transaction(db);
    // The limit covers a sliding 24 hours. At 100000 seconds, rows up to 13600 go, for all phones,
    // so the count below needs no time condition.
    SQLite::Statement old(db, "DELETE FROM code_sends WHERE sent_at <= ?");
    SQLite::bind(old, now - kDay);
    old.exec();
    SQLite::Statement count(db, "SELECT COUNT(*) FROM code_sends WHERE phone = ?");
    SQLite::bind(count, phone);
    count.executeStep();
    if (count.getColumn(0).getInt() >= kCodesPerDay) {
      // Leaving without the commit rolls back the transaction, and a refused request is not
      // counted.
      return base::Fail("该手机号今日获取验证码次数已达上限（{}次），请明天再试", kCodesPerDay);
    }
    count.reset();
    SQLite::Statement note(db, "INSERT INTO code_sends(phone, sent_at) VALUES(?, ?)");
    SQLite::bind(note, phone, now);
    note.exec();
    transaction.commit();
    return {};
  });
}

base::Status Accounts::SpendCode(const std::string& phone, int type, const std::string& code) {
  if (code.empty()) return base::Fail("请输入验证码");
  // Held from lookup to clearing, so two parallel requests cannot both spend one code.
  std::lock_guard lock(codesMutex_);
  auto found = codes_.find({phone, type});
  // A spent or burnt code keeps its slot and its send time: the wait before
  // the next code holds whatever became of this one.
  if (found == codes_.end() || found->second.code.empty()) return base::Fail("请先获取验证码");
  Code& slot = found->second;
  if (slot.expires <= Now()) {
    slot.code.clear();
    return base::Fail("验证码已过期，请重新获取");
  }
  if (slot.code != code) {
    // With two tries left, the first wrong code leaves one and the second burns the code. After
    // that even the right digits are refused.
    if (--slot.triesLeft <= 0) slot.code.clear();
    return base::Fail("验证码错误");
  }
  slot.code.clear();
  return {};
}

base::Status Accounts::Register(const std::string& acc, const std::string& passMd5, const std::string& code) {
  if (auto checked = CheckCredentials(acc, passMd5); !checked) return checked;
  // The code is gone from here on, even if hashing fails or the phone turns out to be registered.
  if (auto spent = SpendCode(acc, kCodeRegister, code); !spent) return spent;
  auto hash = Hash(passMd5);
  if (!hash) return base::Fail(hash.error());
  return InsertUser(acc, *hash, "该手机号已注册，请直接登录");
}

base::Status Accounts::InsertUser(const std::string& acc, const std::string& hash, const char* taken) {
  return store_.Run([&](SQLite::Database& db) -> base::Status {
    SQLite::Statement exists(db, "SELECT 1 FROM users WHERE acc = ?");
    SQLite::bind(exists, acc);
    // `taken` lets each caller word this refusal for its own audience.
    if (exists.executeStep()) return base::Fail(base::Error(taken));
    SQLite::Statement insert(db, "INSERT INTO users(acc, pass_hash, name, created_at) VALUES(?, ?, ?, ?)");
    SQLite::bind(insert, acc, hash, MaskedName(acc), Now());
    insert.exec();
    return {};
  });
}

base::Status Accounts::StorePassword(const std::string& acc, const std::string& passMd5) {
  // Hashing is slow on purpose, so it is done before the store is entered.
  auto hash = Hash(passMd5);
  if (!hash) return base::Fail(hash.error());
  return store_.Run([&](SQLite::Database& db) -> base::Status {
    // The new hash, the ended sessions and the lifted lock take effect together or not at all.
    SQLite::Transaction transaction(db);
    SQLite::Statement find(db, "SELECT id FROM users WHERE acc = ?");
    SQLite::bind(find, acc);
    if (!find.executeStep()) return base::Fail("该手机号尚未注册");
    int64_t id = find.getColumn(0).getInt64();
    SQLite::Statement update(db, "UPDATE users SET pass_hash = ? WHERE id = ?");
    SQLite::bind(update, *hash, id);
    update.exec();
    // A new password ends every sign-in made with the old one.
    SQLite::Statement sessions(db, "DELETE FROM sessions WHERE user_id = ?");
    SQLite::bind(sessions, id);
    sessions.exec();
    // A new password lifts the phone's lock (the address keeps its own).
    ClearPhoneFailures(db, acc);
    transaction.commit();
    return {};
  });
}

base::Status Accounts::ResetPassword(const std::string& acc, const std::string& passMd5, const std::string& code) {
  if (auto checked = CheckCredentials(acc, passMd5); !checked) return checked;
  if (auto spent = SpendCode(acc, kCodeReset, code); !spent) return spent;
  return StorePassword(acc, passMd5);
}

base::Result<SignIn> Accounts::Login(const std::string& acc, const std::string& passMd5, const std::string& ip) {
  if (auto checked = CheckCredentials(acc, passMd5); !checked) return base::Fail(checked.error());
  int64_t now = Now();
  struct Row {
    int64_t id = 0;    // 0: no account has this phone
    std::string hash;  // empty for an unknown phone
  };
  // Login enters the store once to read and again to write, with the hash check in between, so a
  // slow hash does not occupy the store.
  auto row = store_.Run([&](SQLite::Database& db) -> base::Result<Row> {
    if (auto open = CheckSignInLimits(db, acc, ip, now); !open) return base::Fail(open.error());
    SQLite::Statement query(db, "SELECT id, pass_hash FROM users WHERE acc = ?");
    SQLite::bind(query, acc);
    if (!query.executeStep()) return Row{};
    return Row{query.getColumn(0).getInt64(), query.getColumn(1).getString()};
  });
  if (!row) return base::Fail(row.error());
  // An unknown phone costs the same hash and gets the same answers as a
  // wrong password, locks included.
  auto matches = Verify(passMd5, row->hash);
  if (!matches) return base::Fail(matches.error());
  if (!row->id || !*matches) {
    // Counting always answers with a refusal: wrong, or locked.
    auto counted = store_.Run([&](SQLite::Database& db) { return CountWrongPassword(db, acc, ip, now); });
    return base::Fail(counted.error());
  }
  int64_t id = row->id;
  std::string token = RandomHex(32);
  auto user = store_.Run([&](SQLite::Database& db) -> base::Result<User> {
    SQLite::Transaction transaction(db);
    // Parallel wrong guesses may have locked the phone while this one hashed.
    if (auto open = CheckSignInLimits(db, acc, ip, now); !open) return base::Fail(open.error());
    ClearPhoneFailures(db, acc);
    SQLite::Statement update(db, "UPDATE users SET last_login = ?, last_ip = ? WHERE id = ?");
    SQLite::bind(update, now, ip, id);
    update.exec();
    // Only this user's expired sessions go; live ones stay, so signing in here does not end a
    // sign-in elsewhere.
    SQLite::Statement expired(db, "DELETE FROM sessions WHERE user_id = ? AND expires_at <= ?");
    SQLite::bind(expired, id, now);
    expired.exec();
    SQLite::Statement insert(db, "INSERT INTO sessions(token_hash, user_id, created_at, expires_at) VALUES(?, ?, ?, ?)");
    // The table gets only the token's hash. The token itself leaves through the returned SignIn
    // and cannot be read back later.
    SQLite::bind(insert, Sha256Hex(token), id, now, now + kTokenSeconds);
    insert.exec();
    SQLite::Statement read(db, fmt::format("SELECT {} FROM users WHERE id = ?", kUserColumns));
    SQLite::bind(read, id);
    read.executeStep();
    User user = ReadUser(read);
    transaction.commit();
    return user;
  });
  if (!user) return base::Fail(user.error());
  return SignIn{token, *user};
}

// An unknown or already removed token deletes nothing and still counts as success.
base::Status Accounts::Logout(const std::string& token) {
  return store_.Run([&](SQLite::Database& db) -> base::Status {
    SQLite::Statement remove(db, "DELETE FROM sessions WHERE token_hash = ?");
    SQLite::bind(remove, Sha256Hex(token));
    remove.exec();
    return {};
  });
}

base::Result<int64_t> Accounts::Authenticate(const std::string& token) {
  if (token.empty()) return base::Fail("请先登录");
  int64_t now = Now();
  return store_.Run([&](SQLite::Database& db) -> base::Result<int64_t> {
    SQLite::Statement query(db, "SELECT user_id, expires_at FROM sessions WHERE token_hash = ?");
    SQLite::bind(query, Sha256Hex(token));
    if (!query.executeStep()) return base::Fail("登录已失效，请重新登录");
    int64_t userId = query.getColumn(0).getInt64();
    // A session is over in the very second it expires. Its row is removed on this first use
    // afterwards, unless a new sign-in did so before.
    if (query.getColumn(1).getInt64() <= now) {
      query.reset();
      SQLite::Statement remove(db, "DELETE FROM sessions WHERE token_hash = ?");
      SQLite::bind(remove, Sha256Hex(token));
      remove.exec();
      return base::Fail("登录已过期，请重新登录");
    }
    return userId;
  });
}

base::Result<User> Accounts::Find(int64_t userId) {
  return store_.Run([&](SQLite::Database& db) -> base::Result<User> {
    SQLite::Statement query(db, fmt::format("SELECT {} FROM users WHERE id = ?", kUserColumns));
    SQLite::bind(query, userId);
    if (!query.executeStep()) return base::Fail("用户不存在");
    return ReadUser(query);
  });
}

base::Status Accounts::AddUser(const std::string& phone, const std::string& password) {
  if (password.empty()) return base::Fail("请输入密码");
  if (!IsPhone(phone)) return base::Fail("请输入正确的手机号");
  // This takes the plain password, while Login gets its MD5 text. Digesting it first makes both
  // hash the same input.
  auto hash = Hash(util::MD5(password));
  if (!hash) return base::Fail(hash.error());
  return InsertUser(phone, *hash, "该手机号已注册");
}

base::Result<std::vector<User>> Accounts::ListUsers() {
  return store_.Run([&](SQLite::Database& db) -> base::Result<std::vector<User>> {
    SQLite::Statement query(db, fmt::format("SELECT {} FROM users ORDER BY id", kUserColumns));
    std::vector<User> users;
    while (query.executeStep()) users.push_back(ReadUser(query));
    // With no users the list is empty, not an error.
    return users;
  });
}

base::Status Accounts::SetPassword(const std::string& phone, const std::string& password) {
  if (password.empty()) return base::Fail("请输入密码");
  // The phone's form is not checked here; StorePassword refuses a phone that has no account.
  // Existing sessions end as with a reset, but no code is asked for.
  return StorePassword(phone, util::MD5(password));
}

base::Status Accounts::RemoveUser(const std::string& phone) {
  return store_.Run([&](SQLite::Database& db) -> base::Status {
    SQLite::Statement remove(db, "DELETE FROM users WHERE acc = ?");
    SQLite::bind(remove, phone);
    // exec gives the number of rows deleted, so 0 means that no account had this phone.
    if (remove.exec() == 0) return base::Fail("该手机号尚未注册");
    return {};
  });
}

}  // namespace localservice::accounts
