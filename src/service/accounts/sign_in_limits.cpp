#include "service/accounts/sign_in_limits.h"

#include <algorithm>

#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/VariadicBind.h>
#include <SQLiteCpp/Transaction.h>

namespace localservice::accounts {

namespace {

int64_t LockedUntil(SQLite::Database& db, const SignInLimit& limit, const std::string& subject) {
  SQLite::Statement query(db, "SELECT locked_until FROM sign_in_failures WHERE kind = ? AND subject = ?");
  SQLite::bind(query, limit.kind, subject);
  return query.executeStep() ? query.getColumn(0).getInt64() : 0;
}

base::Status Refusal(const SignInLimit& limit, int64_t lockedUntil, int64_t now) {
  int64_t minutes = (lockedUntil - now + 59) / 60;
  if (&limit == &kAddressLimit) return base::Fail("此网络登录失败次数过多，请{}分钟后再试", minutes);
  return base::Fail("密码错误次数过多，请{}分钟后再试", minutes);
}

// Adds one failure in one statement, so that parallel failures each count;
// a count older than the window starts again. Returns the lock's end when
// this failure reaches the limit, 0 otherwise.
int64_t CountFailure(SQLite::Database& db, const SignInLimit& limit, const std::string& subject, int64_t now) {
  SQLite::Statement count(db, R"sql(
INSERT INTO sign_in_failures(kind, subject, failed, since, locked_until) VALUES(?1, ?2, 1, ?3, 0)
ON CONFLICT(kind, subject) DO UPDATE SET
  failed = CASE WHEN since <= ?3 - ?4 THEN 1 ELSE failed + 1 END,
  since = CASE WHEN since <= ?3 - ?4 THEN ?3 ELSE since END
RETURNING failed)sql");
  SQLite::bind(count, limit.kind, subject, now, limit.windowSeconds);
  count.executeStep();
  int failed = count.getColumn(0).getInt();
  count.reset();
  if (failed < limit.maxFailures) return 0;
  SQLite::Statement lock(db, "UPDATE sign_in_failures SET failed = 0, since = ?, locked_until = ? WHERE kind = ? AND subject = ?");
  SQLite::bind(lock, now, now + limit.lockSeconds, limit.kind, subject);
  lock.exec();
  return now + limit.lockSeconds;
}

// Rows whose lock and window have both run out say nothing any more.
void DropStale(SQLite::Database& db, int64_t now) {
  SQLite::Statement drop(db, "DELETE FROM sign_in_failures WHERE locked_until <= ? AND since <= ?");
  SQLite::bind(drop, now, now - std::max(kPhoneLimit.windowSeconds, kAddressLimit.windowSeconds));
  drop.exec();
}

}  // namespace

base::Status CheckSignInLimits(SQLite::Database& db, const std::string& phone, const std::string& address,
                               int64_t now) {
  if (int64_t until = LockedUntil(db, kAddressLimit, address); until > now) return Refusal(kAddressLimit, until, now);
  if (int64_t until = LockedUntil(db, kPhoneLimit, phone); until > now) return Refusal(kPhoneLimit, until, now);
  return {};
}

base::Status CountWrongPassword(SQLite::Database& db, const std::string& phone, const std::string& address,
                                int64_t now) {
  SQLite::Transaction transaction(db);
  DropStale(db, now);
  // A guess that was already under way when another locked the phone or the
  // address is refused as the lock says, and counts no further.
  if (auto open = CheckSignInLimits(db, phone, address, now); !open) {
    transaction.commit();
    return open;
  }
  int64_t addressLock = CountFailure(db, kAddressLimit, address, now);
  int64_t phoneLock = CountFailure(db, kPhoneLimit, phone, now);
  transaction.commit();
  if (addressLock) return Refusal(kAddressLimit, addressLock, now);
  if (phoneLock) return Refusal(kPhoneLimit, phoneLock, now);
  return base::Fail("账号或密码错误");
}

void ClearPhoneFailures(SQLite::Database& db, const std::string& phone) {
  SQLite::Statement clear(db, "DELETE FROM sign_in_failures WHERE kind = ? AND subject = ?");
  SQLite::bind(clear, kPhoneLimit.kind, phone);
  clear.exec();
}

}  // namespace localservice::accounts
