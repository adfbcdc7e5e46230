// The slide-puzzle captcha's pictures: a person's way of solving it (the
// tile's shape matched along its row) passes every time, and the simple ways
// a program might try (one colour, the darkest place, the strongest edge)
// land in the right hole rarely, no more often than picking among its holes.

#include <cmath>
#include <cstdio>
#include <functional>

#include <gtest/gtest.h>

#include "service/accounts/captcha.h"
#include "service/accounts/captcha_picture.h"
#include "support/local_service_client.h"

namespace {

using localservice::accounts::CaptchaChallenge;
using localservice::accounts::Captchas;
using localservice::accounts::DrawCaptcha;
using localservice::accounts::Picture;
using testsupport::Pixels;

double Light(const Pixels& pixels, int x, int y) {
  const auto* p = reinterpret_cast<const uint8_t*>(&pixels.rgb[(static_cast<size_t>(y) * pixels.width + x) * 3]);
  return 0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2];
}

// Where the tile's own left edge lies inside its box: the column where its
// transparency changes most. An attack that finds the hole's left edge
// steps back by this much.
int TileEdge(const Pixels& tile) {
  int best = 0, bestSum = -1;
  for (int x = 1; x < tile.width; ++x) {
    int sum = 0;
    for (int y = 0; y < tile.height; ++y) {
      size_t at = static_cast<size_t>(y) * tile.width + x;
      sum += std::abs(uint8_t(tile.alpha[at]) - uint8_t(tile.alpha[at - 1]));
    }
    if (sum > bestSum) best = x, bestSum = sum;
  }
  return best;
}

// The column on the tile's rows with the most pure-white pixels, taken as
// the hole's left edge.
int WhitestColumn(const Pixels& picture, const Pixels& tile, const CaptchaChallenge& captcha) {
  int best = 0, bestCount = -1;
  for (int x = 0; x < picture.width; ++x) {
    int count = 0;
    for (int y = captcha.tileY; y < captcha.tileY + captcha.tileHeight; ++y) {
      const char* p = &picture.rgb[(static_cast<size_t>(y) * picture.width + x) * 3];
      count += uint8_t(p[0]) == 255 && uint8_t(p[1]) == 255 && uint8_t(p[2]) == 255;
    }
    if (count > bestCount) best = x, bestCount = count;
  }
  return best - TileEdge(tile);
}

// The left edge of the darkest tile-sized window on the tile's row.
int DarkestWindow(const Pixels& picture, const Pixels&, const CaptchaChallenge& captcha) {
  int best = 0;
  double bestSum = 1e18;
  for (int left = 0; left + captcha.tileWidth <= picture.width; ++left) {
    double sum = 0;
    for (int y = captcha.tileY; y < captcha.tileY + captcha.tileHeight; ++y) {
      for (int x = left; x < left + captcha.tileWidth; ++x) sum += Light(picture, x, y);
    }
    if (sum < bestSum) best = left, bestSum = sum;
  }
  return best;
}

// The column where light changes most from its left neighbour over the
// tile's rows, taken as the hole's left edge.
int StrongestEdge(const Pixels& picture, const Pixels& tile, const CaptchaChallenge& captcha) {
  int best = 0;
  double bestSum = -1;
  for (int x = 1; x < picture.width; ++x) {
    double sum = 0;
    for (int y = captcha.tileY; y < captcha.tileY + captcha.tileHeight; ++y) {
      sum += std::abs(Light(picture, x, y) - Light(picture, x - 1, y));
    }
    if (sum > bestSum) best = x, bestSum = sum;
  }
  return best - TileEdge(tile);
}

TEST(LocalServiceCaptcha, MatchingTheTilesShapeSolvesEveryCaptcha) {
  Captchas captchas;
  for (int i = 0; i < 300; ++i) {
    CaptchaChallenge captcha = captchas.Create();
    int x = testsupport::SolveCaptcha(captcha.imageBase64, captcha.tileBase64, captcha.tileY);
    ASSERT_TRUE(captchas.Check(captcha.key, x, captcha.tileY)) << "captcha " << i << " solved at " << x;
  }
}

TEST(LocalServiceCaptcha, TileIsAPieceOnATransparentGround) {
  Captchas captchas;
  CaptchaChallenge captcha = captchas.Create();
  Pixels tile = testsupport::DecodeServicePng(captcha.tileBase64);
  ASSERT_EQ(tile.width, captcha.tileWidth);
  ASSERT_EQ(tile.height, captcha.tileHeight);
  ASSERT_EQ(tile.alpha.size(), static_cast<size_t>(tile.width * tile.height));
  auto alpha = [&](int x, int y) { return uint8_t(tile.alpha[static_cast<size_t>(y) * tile.width + x]); };
  // Corners lie outside every piece shape, the middle inside.
  EXPECT_EQ(alpha(0, 0), 0);
  EXPECT_EQ(alpha(tile.width - 1, tile.height - 1), 0);
  EXPECT_EQ(alpha(tile.width / 2, tile.height / 2), 255);
  Pixels picture = testsupport::DecodeServicePng(captcha.imageBase64);
  EXPECT_EQ(picture.width, Captchas::kWidth);
  EXPECT_EQ(picture.height, Captchas::kHeight);
  EXPECT_TRUE(picture.alpha.empty());
}

// The pictures as drawn, before encoding, as a decoded PNG would hold them.
Pixels ToPixels(const Picture& picture) {
  Pixels pixels{picture.width, picture.height, {}, {}};
  for (size_t i = 0; i < picture.bytes.size(); i += picture.channels) {
    pixels.rgb.append(reinterpret_cast<const char*>(&picture.bytes[i]), 3);
    if (picture.channels == 4) pixels.alpha.push_back(static_cast<char>(picture.bytes[i + 3]));
  }
  return pixels;
}

TEST(LocalServiceCaptcha, SimpleAttacksRarelyFindTheHole) {
  // With three or four like holes on the row, a program that finds "a
  // hole" lands in the right one at most one time in three. Half is far
  // above that: chance alone crosses it about once in a million runs.
  constexpr int kTries = 200;
  struct Attack {
    const char* name;
    std::function<int(const Pixels&, const Pixels&, const CaptchaChallenge&)> guess;
    int hits = 0;
  };
  Attack attacks[] = {
      {"pure white outline", WhitestColumn},
      {"darkest window", DarkestWindow},
      {"strongest vertical edge", StrongestEdge},
  };
  for (int i = 0; i < kTries; ++i) {
    auto drawn = DrawCaptcha(Captchas::kWidth, Captchas::kHeight, Captchas::kTile);
    CaptchaChallenge captcha;
    captcha.tileY = drawn.holeY;
    captcha.tileWidth = captcha.tileHeight = Captchas::kTile;
    Pixels picture = ToPixels(drawn.background), tile = ToPixels(drawn.tile);
    for (auto& attack : attacks) {
      attack.hits += std::abs(attack.guess(picture, tile, captcha) - drawn.holeX) <= Captchas::kTolerance;
    }
  }
  for (const auto& attack : attacks) {
    EXPECT_LT(attack.hits, kTries / 2) << attack.name;
    std::printf("%s: right %d times of %d\n", attack.name, attack.hits, kTries);
  }
}

}  // namespace
