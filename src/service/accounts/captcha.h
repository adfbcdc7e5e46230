#pragma once
// The slide-puzzle captcha: a generated picture with a puzzle piece's hole
// among decoy holes, and the piece as a tile (see captcha_picture.h). The
// user slides the tile into its hole; the answer passes when it lands within
// a few pixels. Each key is checked once and expires after two minutes; a
// passed check yields a verification token that one text-message request
// may spend within five minutes.

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>

#include "common/base/result.h"

namespace localservice::accounts {

struct CaptchaChallenge {
  std::string key;
  std::string imageBase64;  // "data:image/png;base64,..." of the background with the hole
  std::string tileBase64;   // the same for the tile
  int tileX = 0;            // where the tile starts: the left edge
  int tileY = 0;            // the tile's row, the same as the hole's
  int tileWidth = 0;
  int tileHeight = 0;
};

class Captchas {
 public:
  static constexpr int kWidth = 320;
  static constexpr int kHeight = 160;
  static constexpr int kTile = 50;
  static constexpr int kTolerance = 5;  // pixels either way

  CaptchaChallenge Create();
  // Checks a slide position once; the key is spent whatever the outcome.
  // The row is checked only when the widget reports it.
  base::Result<std::string> Check(const std::string& key, double x, double y, bool withRow = true);
  // Spends the verification token of a passed key.
  bool SpendVerification(const std::string& key, const std::string& token);

 private:
  using Clock = std::chrono::steady_clock;
  struct Pending {
    int x = 0;
    int y = 0;
    Clock::time_point expires;
  };
  struct Passed {
    std::string tokenHash;
    Clock::time_point expires;
  };
  void DropExpired();

  std::mutex mutex_;  // guards pending_ and passed_
  std::map<std::string, Pending> pending_;
  std::map<std::string, Passed> passed_;
};

}  // namespace localservice::accounts
