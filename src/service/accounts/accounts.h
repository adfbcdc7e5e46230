#pragma once
// Accounts and sign-ins. Passwords arrive as the MD5 text the application
// makes of them and are kept only as salted scrypt hashes of that text.
// Sign-in tokens are 256 random bits, kept as SHA-256 digests, and expire.
// Text-message codes cannot reach a phone here: they are handed to a
// delivery function (desktop notification and log) and expire in 5 minutes.
// Wrong passwords are limited per phone and per address (sign_in_limits.h);
// codes per phone, by a wait between two and a daily count; hashes, by a
// few slots (hash_slots.h).

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/base/result.h"
#include "service/accounts/captcha.h"
#include "service/accounts/hash_slots.h"
#include "service/accounts/sign_in_limits.h"
#include "service/store/store.h"

namespace localservice::accounts {

struct User {
  int64_t id = 0;
  std::string acc;
  std::string name;
  std::string notice;
  int64_t createdAt = 0;
  int64_t lastLogin = 0;
  std::string lastIp;
};

// The user record the application shows.
nlohmann::json UserInfoJson(const User& user);

struct SignIn {
  std::string token;
  User user;
};

// Text-message code kinds.
constexpr int kCodeRegister = 2;
constexpr int kCodeReset = 3;

class Accounts {
 public:
  // Receives the account and the text of a code to hand to its owner.
  using CodeDelivery = std::function<void(const std::string& phone, const std::string& text)>;

  static constexpr int kMaxFailedSignIns = kPhoneLimit.maxFailures;
  static constexpr int64_t kLockSeconds = kPhoneLimit.lockSeconds;
  static constexpr int kMaxFailedPerAddress = kAddressLimit.maxFailures;
  static constexpr int64_t kAddressLockSeconds = kAddressLimit.lockSeconds;
  static constexpr int64_t kTokenSeconds = 30 * 24 * 3600;
  static constexpr int64_t kCodeSeconds = 5 * 60;
  static constexpr int64_t kCodeResendSeconds = 60;
  static constexpr int kCodeTries = 5;
  // Codes one phone may get in any 24 hours, both kinds together: with five
  // tries each, at most 50 guesses a day at a six-digit code.
  static constexpr int kCodesPerDay = 10;
  // Hashes running at once hold at most 4 × 32 MiB; a hash waits this long
  // for a slot before it is refused.
  static constexpr std::chrono::milliseconds kHashWait{5000};

  Accounts(store::Store& store, CodeDelivery deliver);

  Captchas& captchas() { return captchas_; }

  // Sends a code after a passed captcha; an error of kind kNeedCaptcha asks
  // for a new captcha.
  base::Status SendCode(const std::string& phone, int type, const std::string& key, const std::string& verification);
  base::Status Register(const std::string& acc, const std::string& passMd5, const std::string& code);
  base::Status ResetPassword(const std::string& acc, const std::string& passMd5, const std::string& code);
  base::Result<SignIn> Login(const std::string& acc, const std::string& passMd5, const std::string& ip);
  base::Status Logout(const std::string& token);
  // The user a token signs in; the error's text says why not (missing or expired).
  base::Result<int64_t> Authenticate(const std::string& token);
  base::Result<User> Find(int64_t userId);

  // Administration: the password is the clear text, made into the MD5 text
  // the application would send.
  base::Status AddUser(const std::string& phone, const std::string& password);
  base::Result<std::vector<User>> ListUsers();
  base::Status SetPassword(const std::string& phone, const std::string& password);
  base::Status RemoveUser(const std::string& phone);

  // Test hook: moves this object's clock forward.
  void AdvanceClock(int64_t seconds) { clockOffset_ += seconds; }

 private:
  struct Code {
    std::string code;
    int64_t expires = 0;
    int64_t sentAt = 0;
    int triesLeft = kCodeTries;
  };
  int64_t Now() const { return store::Now() + clockOffset_; }
  // Notes a code sent to `phone`, or refuses when its daily count is full.
  base::Status CountCodeSent(const std::string& phone, int64_t now);
  // Password hashing, bounded by the slots.
  base::Result<std::string> Hash(const std::string& passMd5);
  // An empty `stored` is checked against a stand-in hash: the same work.
  base::Result<bool> Verify(const std::string& passMd5, const std::string& stored);
  base::Status SpendCode(const std::string& phone, int type, const std::string& code);
  base::Status StorePassword(const std::string& acc, const std::string& passMd5);
  // Adds an account with a password hash; `taken` is the refusal when the number exists.
  base::Status InsertUser(const std::string& acc, const std::string& hash, const char* taken);

  store::Store& store_;
  CodeDelivery deliver_;
  Captchas captchas_;
  HashSlots hashSlots_;
  std::mutex codesMutex_;  // guards codes_
  // A spent or burnt code keeps its slot (without the code) until the wait
  // before the next one is over.
  std::map<std::pair<std::string, int>, Code> codes_;
  std::atomic<int64_t> clockOffset_{0};
};

// True for a mainland mobile number: "1", a digit 3-9, nine more digits.
bool IsPhone(const std::string& text);
// True for 32 lowercase hexadecimal characters.
bool IsMd5Text(const std::string& text);

}  // namespace localservice::accounts
