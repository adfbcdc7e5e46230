/*
 * Issues slider puzzles and turns a correct answer into a verification token that can be spent
 * once. Create cuts a square out of a random picture, returns both images and keeps the hole's
 * position in pending_. Check trades a matching position for a token, storing its hash in passed_
 * under the same key, and SpendVerification uses that entry up. For one key the calls run in that
 * order, and each step erases what the step before it stored. mutex_ guards both maps.
 */
#include "localservice/accounts/captcha.h"

#include <algorithm>
#include <cmath>

#include "localservice/accounts/png.h"
#include "localservice/accounts/secrets.h"
#include "util/base64.h"

namespace localservice::accounts {

namespace {

constexpr auto kChallengeLife = std::chrono::minutes(2);
constexpr auto kVerificationLife = std::chrono::minutes(5);
constexpr size_t kMaxPending = 10000;
// Background channels stay below pure white, so the hole's white outline is
// the only white in the picture.
constexpr int kMaxChannel = 225;

uint8_t Clamp(int value) { return static_cast<uint8_t>(std::clamp(value, 0, kMaxChannel)); }

// A colour wash with random discs and bars, so the hole cannot be found by
// looking for a flat area.
Picture Background() {
  Picture picture(Captchas::kWidth, Captchas::kHeight);
  int r0 = RandomInt(40, 200), g0 = RandomInt(40, 200), b0 = RandomInt(40, 200);
  int r1 = RandomInt(40, 200), g1 = RandomInt(40, 200), b1 = RandomInt(40, 200);
  for (int y = 0; y < picture.height; ++y) {
    for (int x = 0; x < picture.width; ++x) {
      double t = double(x + y) / (picture.width + picture.height);
      uint8_t* p = picture.At(x, y);
      p[0] = Clamp(int(r0 + (r1 - r0) * t));
      p[1] = Clamp(int(g0 + (g1 - g0) * t));
      p[2] = Clamp(int(b0 + (b1 - b0) * t));
    }
  }
  for (int shape = 0; shape < 14; ++shape) {
    int cx = RandomInt(0, picture.width - 1), cy = RandomInt(0, picture.height - 1);
    int radius = RandomInt(8, 40);
    int r = RandomInt(0, kMaxChannel), g = RandomInt(0, kMaxChannel), b = RandomInt(0, kMaxChannel);
    bool disc = shape % 2 == 0;
    for (int y = std::max(0, cy - radius); y < std::min(picture.height, cy + radius); ++y) {
      for (int x = std::max(0, cx - radius); x < std::min(picture.width, cx + radius); ++x) {
        if (disc && (x - cx) * (x - cx) + (y - cy) * (y - cy) > radius * radius) continue;
        uint8_t* p = picture.At(x, y);
        // Averaging lets the shapes below show through: a channel of 200 under a shape of 100
        // becomes 150.
        p[0] = Clamp((p[0] + r) / 2);
        p[1] = Clamp((p[1] + g) / 2);
        p[2] = Clamp((p[2] + b) / 2);
      }
    }
  }
  return picture;
}

bool OnBorder(int x, int y, int size) { return x < 2 || y < 2 || x >= size - 2 || y >= size - 2; }

std::string DataUrl(const Picture& picture) { return "data:image/png;base64," + util::Base64Encode(EncodePng(picture)); }

}  // namespace

CaptchaChallenge Captchas::Create() {
  Picture background = Background();
  // The tile starts at x 0, so this lower bound leaves a gap of at least 30 pixels between its
  // right edge and the hole.
  int holeX = RandomInt(kTile + 30, kWidth - kTile - 10);
  int holeY = RandomInt(10, kHeight - kTile - 10);

  Picture tile(kTile, kTile);
  for (int y = 0; y < kTile; ++y) {
    for (int x = 0; x < kTile; ++x) {
      uint8_t* source = background.At(holeX + x, holeY + y);
      uint8_t* target = tile.At(x, y);
      bool border = OnBorder(x, y, kTile);
      for (int c = 0; c < 3; ++c) {
        // The tile must take its pixel before the next statement darkens the same one in the
        // background; 200 becomes 80 there.
        target[c] = border ? 255 : source[c];
        // The hole: darkened, with a white outline.
        source[c] = border ? 255 : static_cast<uint8_t>(source[c] * 2 / 5);
      }
    }
  }

  CaptchaChallenge challenge;
  challenge.key = RandomHex(16);
  challenge.imageBase64 = DataUrl(background);
  challenge.tileBase64 = DataUrl(tile);
  challenge.tileX = 0;
  // The row is given away; holeX is not in the challenge and stays in pending_.
  challenge.tileY = holeY;
  challenge.tileWidth = kTile;
  challenge.tileHeight = kTile;

  // Locked only now, so that drawing and PNG encoding do not hold up other callers.
  std::lock_guard lock(mutex_);
  DropExpired();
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
  // Erased before the comparison, so a wrong answer also uses up the challenge and the next try
  // needs a new one.
  pending_.erase(found);
  // NaN compares false with everything and would slip past the tolerance test, hence the isfinite
  // checks. A distance of exactly kTolerance still passes.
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
  // A wrong token spends the verification too, so there is one guess per key.
  passed_.erase(found);
  return matches;
}

// The caller must hold mutex_, since both maps are changed here.
void Captchas::DropExpired() {
  auto now = Clock::now();
  std::erase_if(pending_, [now](const auto& entry) { return entry.second.expires <= now; });
  std::erase_if(passed_, [now](const auto& entry) { return entry.second.expires <= now; });
}

}  // namespace localservice::accounts
