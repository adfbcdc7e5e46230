/*
 * A challenge moves through two maps under one lock: Create files the hole's position in pending_,
 * Check trades that entry for a token whose digest goes into passed_, and SpendVerification takes
 * it out again. The same key must be passed at each step. Expired entries are dropped only when
 * one of these calls runs.
 */
#include "service/accounts/captcha.h"

#include <algorithm>
#include <cmath>

#include "service/accounts/captcha_picture.h"
#include "service/accounts/secrets.h"
#include "common/util/base64.h"

namespace localservice::accounts {

namespace {

constexpr auto kChallengeLife = std::chrono::minutes(2);
constexpr auto kVerificationLife = std::chrono::minutes(5);
constexpr size_t kMaxPending = 10000;

std::string DataUrl(const Picture& picture) { return "data:image/png;base64," + util::Base64Encode(EncodePng(picture)); }

}  // namespace

CaptchaChallenge Captchas::Create() {
  CaptchaPictures pictures = DrawCaptcha(kWidth, kHeight, kTile);
  int holeX = pictures.holeX, holeY = pictures.holeY;

  CaptchaChallenge challenge;
  challenge.key = RandomHex(16);
  challenge.imageBase64 = DataUrl(pictures.background);
  challenge.tileBase64 = DataUrl(pictures.tile);
  challenge.tileX = 0;
  challenge.tileY = holeY;
  challenge.tileWidth = kTile;
  challenge.tileHeight = kTile;

  std::lock_guard lock(mutex_);
  DropExpired();
  // At the cap this drops the smallest key, which need not be the oldest challenge, because the
  // map is ordered by key.
  if (pending_.size() >= kMaxPending) pending_.erase(pending_.begin());
  pending_[challenge.key] = Pending{holeX, holeY, Clock::now() + kChallengeLife};
  return challenge;
}

base::Result<std::string> Captchas::Check(const std::string& key, double x, double y, bool withRow) {
  std::lock_guard lock(mutex_);
  DropExpired();
  auto found = pending_.find(key);
  if (found == pending_.end()) return base::Fail("验证码已过期，请刷新后重试");
  Pending pending = found->second;
  pending_.erase(found);
  // The finite tests matter because a NaN compares false and would slip past the tolerance. With
  // the hole at 120, x from 115 to 125 passes.
  bool rowWrong = withRow && (!std::isfinite(y) || std::abs(y - pending.y) > kTolerance);
  if (!std::isfinite(x) || std::abs(x - pending.x) > kTolerance || rowWrong) {
    return base::Fail("验证失败，请重新拖动滑块");
  }
  std::string token = RandomHex(16);
  passed_[key] = Passed{Sha256Hex(token), Clock::now() + kVerificationLife};
  return token;
}

bool Captchas::SpendVerification(const std::string& key, const std::string& token) {
  std::lock_guard lock(mutex_);
  DropExpired();
  auto found = passed_.find(key);
  if (found == passed_.end()) return false;
  bool matches = found->second.tokenHash == Sha256Hex(token);
  // Erased before the result is returned, so a wrong token uses up the pass too.
  passed_.erase(found);
  return matches;
}

// The caller must hold mutex_.
void Captchas::DropExpired() {
  auto now = Clock::now();
  std::erase_if(pending_, [now](const auto& entry) { return entry.second.expires <= now; });
  std::erase_if(passed_, [now](const auto& entry) { return entry.second.expires <= now; });
}

}  // namespace localservice::accounts
