#include "service/accounts/captcha_picture.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <random>
#include <vector>

#include "service/accounts/secrets.h"

namespace localservice::accounts {

namespace {

// Where the hole is and what shape it has come from the system's generator;
// the texture and noise, which need many numbers and hide no secret of
// their own, come from a fast generator seeded by it.
using Texture = std::mt19937;

enum class Side { kFlat, kKnob, kNotch };
using Shape = std::array<Side, 4>;  // left, top, right, bottom

constexpr int kDecoysAtLeast = 2;
constexpr int kDecoysAtMost = 3;
constexpr int kHoleGap = 4;    // pixels between the boxes of two holes
constexpr int kNoise = 18;     // each channel of each pixel moves up to this much
constexpr double kOutline = 0.5;  // how far the outline goes toward white

// Every shape has a knob or a notch on at least two sides, decoys too, so
// that no shape gives the hole away by being plain.
Shape RandomShape() {
  while (true) {
    Shape shape;
    int features = 0;
    for (auto& side : shape) {
      side = static_cast<Side>(RandomInt(0, 2));
      features += side != Side::kFlat;
    }
    if (features >= 2) return shape;
  }
}

// The sides on which the two shapes differ.
int DifferingSides(const Shape& piece, const Shape& other) {
  int count = 0;
  for (size_t i = 0; i < piece.size(); ++i) count += other[i] != piece[i];
  return count;
}

// Each decoy differs from the piece on at least three of its four sides, so
// that a person holding the tile against it sees the mismatch at a glance
// (with two, a decoy whose knobs sit where the piece is flat could pass for
// the hole at a careless look).
std::vector<Shape> DecoyShapes(const Shape& piece, int count) {
  std::vector<Shape> decoys;
  while (static_cast<int>(decoys.size()) < count) {
    Shape shape = RandomShape();
    if (DifferingSides(piece, shape) < 3 || std::ranges::find(decoys, shape) != decoys.end()) continue;
    decoys.push_back(shape);
  }
  return decoys;
}

// Signed distance in pixels from a point of a `size` box to the edge of the
// piece: negative inside. The body is a square inset from the box; a knob is
// a disc standing out of a side, a notch the same disc taken out of it.
double Distance(const Shape& shape, double size, double x, double y) {
  const double margin = size * 0.18, radius = size * 0.13, offset = size * 0.05, centre = size / 2;
  double dx = std::abs(x - centre) - (centre - margin), dy = std::abs(y - centre) - (centre - margin);
  double distance = std::hypot(std::max(dx, 0.0), std::max(dy, 0.0)) + std::min(std::max(dx, dy), 0.0);
  static constexpr double kNormals[4][2] = {{-1, 0}, {0, -1}, {1, 0}, {0, 1}};
  for (int pass = 0; pass < 2; ++pass) {  // knobs first, then notches cut through them
    for (size_t i = 0; i < shape.size(); ++i) {
      const Side wanted = pass == 0 ? Side::kKnob : Side::kNotch;
      if (shape[i] != wanted) continue;
      double outward = pass == 0 ? offset : -offset;
      double cx = centre + kNormals[i][0] * (centre - margin + outward);
      double cy = centre + kNormals[i][1] * (centre - margin + outward);
      double disc = std::hypot(x - cx, y - cy) - radius;
      distance = pass == 0 ? std::min(distance, disc) : std::max(distance, -disc);
    }
  }
  return distance;
}

// How much of a pixel the piece covers, smoothed over one pixel.
double Coverage(double distance) { return std::clamp(0.5 - distance, 0.0, 1.0); }
// The soft outline: strongest on the edge, gone two pixels away.
double OutlineWeight(double distance) { return std::clamp(1.2 - std::abs(distance), 0.0, 1.0) * kOutline; }

double Uniform(Texture& texture, double low, double high) {
  return std::uniform_real_distribution<double>(low, high)(texture);
}

struct Colour {
  double c[3];
};

Colour RandomColour(Texture& texture, double low, double high) {
  return {{Uniform(texture, low, high), Uniform(texture, low, high), Uniform(texture, low, high)}};
}

// A smooth wave over the picture, used for the background's light and the
// holes' shading: `base` plus up to `amplitude` either way.
struct Wave {
  double base, amplitude, fx, fy, px, py;
  Wave(Texture& texture, double base_, double amplitude_)
      : base(base_), amplitude(amplitude_), fx(2 * std::numbers::pi / Uniform(texture, 30, 90)),
        fy(2 * std::numbers::pi / Uniform(texture, 30, 90)), px(Uniform(texture, 0, 7)), py(Uniform(texture, 0, 7)) {}
  double At(int x, int y) const { return base + amplitude * 0.5 * (std::sin(fx * x + px) + std::sin(fy * y + py)); }
};

// A colour wash with a wave of light, discs, rings and bars in any colour,
// then noise on every pixel with no limit on the colours it reaches.
Picture Background(int width, int height, Texture& texture) {
  std::vector<Colour> canvas(static_cast<size_t>(width) * height);
  Colour from = RandomColour(texture, 30, 230), to = RandomColour(texture, 30, 230);
  Wave light(texture, 1.0, 0.25);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      double t = double(x + y) / (width + height);
      for (int c = 0; c < 3; ++c) {
        canvas[y * width + x].c[c] = (from.c[c] + (to.c[c] - from.c[c]) * t) * light.At(x, y);
      }
    }
  }
  for (int shape = 0; shape < 18; ++shape) {
    double cx = Uniform(texture, 0, width), cy = Uniform(texture, 0, height), radius = Uniform(texture, 8, 40);
    Colour colour = RandomColour(texture, 0, 255);
    double opacity = Uniform(texture, 0.35, 0.75);
    int kind = shape % 3;  // disc, ring, bar
    int x0 = std::max(0, int(cx - radius - 4)), x1 = std::min(width, int(cx + radius + 5));
    int y0 = std::max(0, int(cy - radius - 4)), y1 = std::min(height, int(cy + radius + 5));
    for (int y = y0; y < y1; ++y) {
      for (int x = x0; x < x1; ++x) {
        double d = std::hypot(x - cx, y - cy);
        bool inside = kind == 0   ? d <= radius
                      : kind == 1 ? std::abs(d - radius) <= 3
                                  : std::abs(x - cx) <= radius && std::abs(y - cy) <= radius / 4;
        if (!inside) continue;
        for (int c = 0; c < 3; ++c) {
          double& value = canvas[y * width + x].c[c];
          value += (colour.c[c] - value) * opacity;
        }
      }
    }
  }
  Picture picture(width, height);
  std::uniform_int_distribution<int> noise(-kNoise, kNoise);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      for (int c = 0; c < 3; ++c) {
        picture.At(x, y)[c] = static_cast<uint8_t>(std::clamp(int(canvas[y * width + x].c[c]) + noise(texture), 0, 255));
      }
    }
  }
  return picture;
}

// Draws a hole of `shape` with its box at (left, top): the inside darkened by
// a smooth random shade with fresh noise, the edge a soft light line.
void DrawHole(Picture& picture, const Shape& shape, int size, int left, int top, Texture& texture) {
  Wave shade(texture, Uniform(texture, 0.42, 0.55), Uniform(texture, 0.06, 0.14));
  std::uniform_int_distribution<int> noise(-kNoise, kNoise);
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      double distance = Distance(shape, size, x + 0.5, y + 0.5);
      double inside = Coverage(distance), outline = OutlineWeight(distance);
      if (inside == 0 && outline == 0) continue;
      uint8_t* pixel = picture.At(left + x, top + y);
      for (int c = 0; c < 3; ++c) {
        double value = pixel[c];
        value += (value * shade.At(x, y) + noise(texture) - value) * inside;
        value += (255 - value) * outline;
        pixel[c] = static_cast<uint8_t>(std::clamp(int(std::lround(value)), 0, 255));
      }
    }
  }
}

// The piece as it stands in the untouched background, with the same soft
// outline, transparent outside.
Picture CutTile(const Picture& background, const Shape& shape, int size, int left, int top) {
  Picture tile(size, size, 4);
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      double distance = Distance(shape, size, x + 0.5, y + 0.5);
      const uint8_t* source = background.At(left + x, top + y);
      uint8_t* target = tile.At(x, y);
      double outline = OutlineWeight(distance);
      for (int c = 0; c < 3; ++c) target[c] = static_cast<uint8_t>(std::lround(source[c] + (255 - source[c]) * outline));
      target[3] = static_cast<uint8_t>(std::lround(Coverage(distance) * 255));
    }
  }
  return tile;
}

// The left edges of `count` holes between `low` and `high`, kept `spacing`
// apart, in order: random gaps shared out over the free room.
std::vector<int> HolePlaces(int count, int low, int high, int spacing) {
  int room = high - low - (count - 1) * spacing;
  std::vector<int> places;
  for (int i = 0; i < count; ++i) places.push_back(RandomInt(0, room));
  std::ranges::sort(places);
  for (int i = 0; i < count; ++i) places[i] += low + i * spacing;
  return places;
}

}  // namespace

CaptchaPictures DrawCaptcha(int width, int height, int tile) {
  Texture texture(static_cast<uint32_t>(RandomInt(0, 0x7fffffff)));
  Picture background = Background(width, height, texture);

  Shape piece = RandomShape();
  int decoys = RandomInt(kDecoysAtLeast, kDecoysAtMost);
  std::vector<Shape> shapes = DecoyShapes(piece, decoys);
  int real = RandomInt(0, decoys);
  shapes.insert(shapes.begin() + real, piece);
  std::vector<int> places = HolePlaces(decoys + 1, tile + 6, width - tile - 4, tile + kHoleGap);
  int top = RandomInt(10, height - tile - 10);

  CaptchaPictures pictures{Picture(0, 0), CutTile(background, piece, tile, places[real], top), places[real], top};
  for (size_t i = 0; i < shapes.size(); ++i) DrawHole(background, shapes[i], tile, places[i], top, texture);
  pictures.background = std::move(background);
  return pictures;
}

}  // namespace localservice::accounts
