#include "service/analysis/burned.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include <fmt/format.h>

namespace localservice::analysis {

namespace {

constexpr int kBright = 190;  // subtitle text is near white...
constexpr int kDark = 80;     // ...drawn with a dark outline
constexpr int kOutlineReach = 3;  // pixels from a stroke's edge to its outline
constexpr int kThinOutline = 140;  // the outline squeezed between two strokes
constexpr double kClosedShare = 0.7;  // of a stroke's edge that has the outline beyond
constexpr double kStaticSeconds = 12;  // text still there after this is a logo
constexpr double kMinRunSeconds = 0.7;
constexpr int kReadHeight = 30;  // the reader's best line height, in pixels
constexpr int kSureLine = 90;  // below this mean confidence a line is read again, bolder
constexpr int kPaper = 16;  // white margin around a line given to the reader
constexpr float kSureSymbol = 50;
constexpr double kNearlyAsClear = 0.85;  // of a run's clearest picture, to be added to its mean
constexpr size_t kWaitingPictures = 16;  // about 4 MB at 960 × 270
constexpr int kInkRange = 30;  // a patch this much duller than a line's strokes is not ink

// Code points of a UTF-8 text; a broken byte counts as one.
std::vector<char32_t> CodePoints(const std::string& text) {
  std::vector<char32_t> points;
  for (size_t at = 0; at < text.size();) {
    unsigned char lead = static_cast<unsigned char>(text[at]);
    int length = lead < 0x80 ? 1 : lead >> 5 == 0x6 ? 2 : lead >> 4 == 0xE ? 3 : lead >> 3 == 0x1E ? 4 : 1;
    if (at + length > text.size()) length = 1;
    char32_t point = length == 1 ? lead : lead & (0x3F >> (length - 1));
    for (int i = 1; i < length; ++i) point = point << 6 | (static_cast<unsigned char>(text[at + i]) & 0x3F);
    points.push_back(point);
    at += length;
  }
  return points;
}

bool IsHan(char32_t c) { return (c >= 0x3400 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF); }
bool IsLatinOrDigit(char32_t c) { return c < 0x80 && std::isalnum(static_cast<int>(c)); }

// Bilinear scaling of a grey picture by `factor`.
GreyImage Scale(const GreyImage& image, double factor) {
  GreyImage scaled;
  scaled.width = std::max(1, static_cast<int>(std::lround(image.width * factor)));
  scaled.height = std::max(1, static_cast<int>(std::lround(image.height * factor)));
  scaled.pixels.resize(static_cast<size_t>(scaled.width) * scaled.height);
  for (int y = 0; y < scaled.height; ++y) {
    double sy = std::clamp((y + 0.5) / factor - 0.5, 0.0, image.height - 1.0);
    int y0 = static_cast<int>(sy), y1 = std::min(y0 + 1, image.height - 1);
    double fy = sy - y0;
    for (int x = 0; x < scaled.width; ++x) {
      double sx = std::clamp((x + 0.5) / factor - 0.5, 0.0, image.width - 1.0);
      int x0 = static_cast<int>(sx), x1 = std::min(x0 + 1, image.width - 1);
      double fx = sx - x0;
      auto at = [&](int px, int py) { return image.pixels[static_cast<size_t>(py) * image.width + px]; };
      double top = at(x0, y0) * (1 - fx) + at(x1, y0) * fx;
      double bottom = at(x0, y1) * (1 - fx) + at(x1, y1) * fx;
      scaled.pixels[static_cast<size_t>(y) * scaled.width + x] = static_cast<uint8_t>(std::lround(top * (1 - fy) + bottom * fy));
    }
  }
  return scaled;
}

// White paper around the picture: the reader finds a line's edges better.
GreyImage AddMargin(const GreyImage& image, int margin) {
  GreyImage framed{image.width + 2 * margin, image.height + 2 * margin, {}};
  framed.pixels.assign(static_cast<size_t>(framed.width) * framed.height, 255);
  for (int y = 0; y < image.height; ++y) {
    std::copy_n(image.pixels.begin() + static_cast<ptrdiff_t>(y) * image.width, image.width,
                framed.pixels.begin() + static_cast<ptrdiff_t>(y + margin) * framed.width + margin);
  }
  return framed;
}

// Dark strokes on white made one pixel wider all round: each pixel takes
// the darkest of its neighbours.
GreyImage Bolder(const GreyImage& image) {
  GreyImage bold = image;
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      uint8_t darkest = 255;
      for (int yy = std::max(0, y - 1); yy <= std::min(image.height - 1, y + 1); ++yy) {
        for (int xx = std::max(0, x - 1); xx <= std::min(image.width - 1, x + 1); ++xx) {
          darkest = std::min(darkest, image.pixels[static_cast<size_t>(yy) * image.width + xx]);
        }
      }
      bold.pixels[static_cast<size_t>(y) * image.width + x] = darkest;
    }
  }
  return bold;
}

template <typename T>
T Percentile(std::vector<T> values, double share) {
  auto at = values.begin() + static_cast<ptrdiff_t>(share * static_cast<double>(values.size() - 1));
  std::nth_element(values.begin(), at, values.end());
  return *at;
}

template <typename T>
T Median(std::vector<T> values) {
  return Percentile(std::move(values), 0.5);
}

}  // namespace

SearchArea SearchAreaFor(int64_t width, int64_t height) {
  SearchArea area;
  area.pictureWidth = width;
  area.pictureHeight = height;
  area.cropHeight = height / 2;
  area.cropTop = height - area.cropHeight;
  area.width = static_cast<int>(std::min<int64_t>(width, 960));
  area.height = std::max(1, static_cast<int>(std::lround(static_cast<double>(area.cropHeight) * area.width / width)));
  return area;
}

// Grey last: turning the whole decoded picture grey costs more than the
// decode itself, the small one costs nothing.
std::string SearchFilter(const SearchArea& area) {
  return fmt::format("fps={},crop={}:{}:0:{},scale={}:{}:flags=area,format=gray", area.rate, area.pictureWidth,
                     area.cropHeight, area.cropTop, area.width, area.height);
}

BurnedTextReader::BurnedTextReader(const SearchArea& area, LineReader& reader)
    : area_(area), reader_(reader) {
  size_t size = static_cast<size_t>(area.width) * area.height;
  mask_.assign(size, 0);
  previousMask_.assign(size, 0);
  age_.assign(size, 0);
  seen_.assign(size, 0);
  textCount_.assign(size, 0);
  clearSum_.assign(size, 0);
}

void BurnedTextReader::AddPicture(const uint8_t* pixels) {
  ++picture_;
  std::swap(mask_, previousMask_);
  MarkText(pixels);
  std::optional<Box> line = FindLine();
  if (run_ && (!line || !SameText(*line))) EndRun();
  if (!line) return;
  // How clear the line is: a faded line is duller and the ground showing
  // between its strokes adds little.
  int clearness = 0;
  for (int y = line->top; y <= line->bottom; ++y) {
    for (int x = line->left; x <= line->right; ++x) {
      size_t at = static_cast<size_t>(y) * area_.width + x;
      if (mask_[at]) clearness += pixels[at] - kBright + 1;
    }
  }
  if (!run_) run_ = Run{.first = picture_, .last = picture_, .box = *line};
  run_->last = picture_;
  run_->box = {std::min(run_->box.top, line->top), std::max(run_->box.bottom, line->bottom),
               std::min(run_->box.left, line->left), std::max(run_->box.right, line->right)};
  // The run's pictures nearly as clear as its clearest are added up: their
  // mean has less of the encoder's noise than any one of them, and where
  // they all have text is the line's shape, without the fades.
  if (clearness * kNearlyAsClear > run_->bestClearness) {
    clearSum_.assign(pixels, pixels + mask_.size());
    textCount_.assign(mask_.begin(), mask_.end());
    run_->clearPictures = 1;
  } else if (clearness >= kNearlyAsClear * run_->bestClearness) {
    for (size_t at = 0; at < clearSum_.size(); ++at) clearSum_[at] += pixels[at], textCount_[at] += mask_[at];
    ++run_->clearPictures;
  }
  if (clearness > run_->bestClearness) {
    run_->bestClearness = clearness;
    run_->bestBox = *line;
  }
}

// Text pixels: bright patches that a dark outline closes in on nearly all
// round, which have not stood still long enough to be a logo. A bright
// speck of grain beside a line touches its outline on one side only.
void BurnedTextReader::MarkText(const uint8_t* pixels) {
  const size_t size = mask_.size();
  std::fill(mask_.begin(), mask_.end(), 0);
  std::fill(seen_.begin(), seen_.end(), 0);
  for (size_t first = 0; first < size; ++first) {
    if (seen_[first] || pixels[first] < kBright) continue;
    patch_.assign(1, static_cast<uint32_t>(first));
    seen_[first] = 1;
    if (!Enclosed(pixels)) continue;
    for (uint32_t at : patch_) mask_[at] = 1;
  }
  const uint16_t staticAge = static_cast<uint16_t>(kStaticSeconds * area_.rate);
  for (size_t at = 0; at < size; ++at) {
    age_[at] = mask_[at] ? static_cast<uint16_t>(std::min<int>(age_[at] + 1, 65535)) : 0;
    if (age_[at] > staticAge) mask_[at] = 0;
  }
}

// Grows patch_ from its first pixel over the bright pixels touching it, and
// tells whether an outline lies just beyond most of its edge.
bool BurnedTextReader::Enclosed(const uint8_t* pixels) {
  const int w = area_.width, h = area_.height;
  auto bright = [&](int x, int y) { return pixels[static_cast<size_t>(y) * w + x] >= kBright; };
  // Whether an outline follows within kOutlineReach steps from (x, y)
  // towards (dx, dy), across the soft edge between stroke and outline: a
  // dark pixel, or the next stroke behind a thinner, greyer outline.
  auto outlined = [&](int x, int y, int dx, int dy) {
    int darkest = 255;
    for (int step = 1; step <= kOutlineReach; ++step) {
      x += dx, y += dy;
      if (x < 0 || x >= w || y < 0 || y >= h) return false;
      if (bright(x, y)) return darkest < kThinOutline;
      darkest = std::min<int>(darkest, pixels[static_cast<size_t>(y) * w + x]);
      if (darkest < kDark) return true;
    }
    return false;
  };
  int edges = 0, closed = 0, top = h, bottom = 0;
  for (size_t i = 0; i < patch_.size(); ++i) {
    const int x = static_cast<int>(patch_[i] % w), y = static_cast<int>(patch_[i] / w);
    top = std::min(top, y), bottom = std::max(bottom, y);
    for (int dy = -1; dy <= 1; ++dy) {
      for (int dx = -1; dx <= 1; ++dx) {
        int nx = x + dx, ny = y + dy;
        if ((dx == 0 && dy == 0) || nx < 0 || nx >= w || ny < 0 || ny >= h) continue;
        size_t at = static_cast<size_t>(ny) * w + nx;
        if (bright(nx, ny)) {
          if (!seen_[at]) seen_[at] = 1, patch_.push_back(static_cast<uint32_t>(at));
        } else if (dx == 0 || dy == 0) {
          ++edges;
          closed += outlined(x, y, dx, dy);
        }
      }
    }
  }
  // Bright ground around a line touches nothing but its outline, and is
  // taller than any line.
  if (bottom - top + 1 > TallestLine()) return false;
  return edges > 0 && closed >= kClosedShare * edges;
}

// Rows of the search area that the tallest line of subtitles may fill:
// 15 % of the picture.
int BurnedTextReader::TallestLine() const {
  return static_cast<int>(0.15 * static_cast<double>(area_.height) * area_.pictureHeight / area_.cropHeight);
}

// The rows holding most text, when they look like a line of subtitles: a
// band between 2 % of the picture and the tallest line high, not the whole
// busy area.
std::optional<BurnedTextReader::Box> BurnedTextReader::FindLine() const {
  const int w = area_.width, h = area_.height;
  const int enough = std::max(3, w / 100);
  std::vector<int> rows(static_cast<size_t>(h), 0);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) rows[y] += mask_[static_cast<size_t>(y) * w + x];
  }
  // Groups of text rows with gaps of at most two rows; the fullest wins.
  int bestTop = -1, bestBottom = -1, bestSum = 0;
  for (int y = 0; y < h;) {
    if (rows[y] < enough) {
      ++y;
      continue;
    }
    int top = y, bottom = y, sum = 0;
    for (int gap = 0; y < h && gap <= 2; ++y) {
      if (rows[y] >= enough) {
        bottom = y;
        sum += rows[y];
        gap = 0;
      } else {
        ++gap;
      }
    }
    if (sum > bestSum) bestTop = top, bestBottom = bottom, bestSum = sum;
  }
  if (bestTop < 0) return std::nullopt;
  double pictureRows = static_cast<double>(h) * area_.pictureHeight / area_.cropHeight;
  int height = bestBottom - bestTop + 1;
  if (height < 0.02 * pictureRows || height > TallestLine()) return std::nullopt;
  // The line's sides: where the text pixels of its rows begin and end,
  // leaving out the outermost 1 % as specks.
  std::vector<int> columns;
  for (int y = bestTop; y <= bestBottom; ++y) {
    for (int x = 0; x < w; ++x) {
      if (mask_[static_cast<size_t>(y) * w + x]) columns.push_back(x);
    }
  }
  std::sort(columns.begin(), columns.end());
  Box box{bestTop, bestBottom, columns[columns.size() / 100], columns[columns.size() - 1 - columns.size() / 100]};
  // Subtitle strokes fill a good part of their box; a texture's few bright
  // edges in a wide band do not.
  if (static_cast<double>(bestSum) / ((box.right - box.left + 1) * height) < 0.05) return std::nullopt;
  if (box.right - box.left < height) return std::nullopt;
  return box;
}

// The same text as the previous picture: most of the smaller set of text
// pixels is in the larger one, which also holds while a line fades in or out.
bool BurnedTextReader::SameText(const Box& box) const {
  const Box& was = run_->box;
  if (box.bottom < was.top || box.top > was.bottom) return false;
  int top = std::min(box.top, was.top), bottom = std::max(box.bottom, was.bottom);
  int left = std::min(box.left, was.left), right = std::max(box.right, was.right);
  int now = 0, before = 0, both = 0;
  for (int y = top; y <= bottom; ++y) {
    for (int x = left; x <= right; ++x) {
      size_t at = static_cast<size_t>(y) * area_.width + x;
      now += mask_[at];
      before += previousMask_[at];
      both += mask_[at] & previousMask_[at];
    }
  }
  // Pixels may shift by one between pictures of the same text.
  return both >= 0.6 * std::min(now, before);
}

// The mean of the run's clearest pictures as dark text on white, scaled to
// the reader's line height. Only the ink and its anti-aliased edges are
// kept: grain that changes from picture to picture becomes paper.
GreyImage BurnedTextReader::ReaderPicture(const Run& run) const {
  const int w = area_.width, h = area_.height;
  const Box& box = run.bestBox;
  const int lineHeight = box.bottom - box.top + 1;
  const int padY = lineHeight / 4, padX = lineHeight / 2;
  const int top = std::max(0, box.top - padY), bottom = std::min(h - 1, box.bottom + padY);
  const int left = std::max(0, box.left - padX), right = std::min(w - 1, box.right + padX);
  GreyImage crop{right - left + 1, bottom - top + 1, {}};
  auto picture = [&](int x, int y) { return ClearLevel(run, static_cast<size_t>(y + top) * w + x + left); };
  std::vector<uint8_t> ink = SteadyInk(run, top, left, crop.width, crop.height);
  crop.pixels.assign(static_cast<size_t>(crop.width) * crop.height, 255);
  for (int y = 0; y < crop.height; ++y) {
    for (int x = 0; x < crop.width; ++x) {
      bool near = false;
      for (int dy = -1; dy <= 1 && !near; ++dy) {
        for (int dx = -1; dx <= 1 && !near; ++dx) {
          int nx = x + dx, ny = y + dy;
          near = nx >= 0 && nx < crop.width && ny >= 0 && ny < crop.height && ink[static_cast<size_t>(ny) * crop.width + nx];
        }
      }
      if (near) crop.pixels[static_cast<size_t>(y) * crop.width + x] = 255 - picture(x, y);
    }
  }
  double factor = std::clamp(static_cast<double>(kReadHeight) / lineHeight, 1.0, 3.0);
  return AddMargin(factor == 1.0 ? crop : Scale(crop, factor), kPaper);
}

// A pixel of the mean of the run's clearest pictures, rounded.
uint8_t BurnedTextReader::ClearLevel(const Run& run, size_t at) const {
  const uint32_t pictures = static_cast<uint32_t>(run.clearPictures);
  return static_cast<uint8_t>((clearSum_[at] + pictures / 2) / pictures);
}

// The ink of a part of the clear picture: the pixels that were text in most
// of the run's clear pictures, as patches of pixels touching side by side. A
// patch at least three pixels thick whose brightest pixel is well below the
// line's strokes is ground showing inside closed strokes, as in 口:
// text-shaped, but duller. A thin stroke is dull only for being thin, and
// stays (三 keeps its middle stroke).
std::vector<uint8_t> BurnedTextReader::SteadyInk(const Run& run, int top, int left, int width, int height) const {
  const int w = area_.width;
  const int steady = (run.clearPictures + 1) / 2;
  auto level = [&](size_t at) { return ClearLevel(run, (at / width + top) * w + at % width + left); };
  std::vector<uint8_t> ink(static_cast<size_t>(width) * height, 0);
  std::vector<uint8_t> levels;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      if (textCount_[static_cast<size_t>(y + top) * w + x + left] < steady) continue;
      ink[static_cast<size_t>(y) * width + x] = 1;
      levels.push_back(level(static_cast<size_t>(y) * width + x));
    }
  }
  if (levels.empty()) return ink;
  const int dullest = Percentile(std::move(levels), 0.9) - kInkRange;
  std::vector<size_t> patch;
  for (size_t first = 0; first < ink.size(); ++first) {
    if (ink[first] != 1) continue;
    patch.assign(1, first);
    ink[first] = 2;
    int brightest = 0;
    bool thick = false;
    for (size_t i = 0; i < patch.size(); ++i) {
      const size_t at = patch[i];
      const size_t x = at % width;
      brightest = std::max<int>(brightest, level(at));
      int inside = 0;
      for (size_t next : {x > 0 ? at - 1 : at, x + 1 < static_cast<size_t>(width) ? at + 1 : at,
                          at >= static_cast<size_t>(width) ? at - width : at, at + width < ink.size() ? at + width : at}) {
        if (next == at || !ink[next]) continue;
        ++inside;
        if (ink[next] == 1) ink[next] = 2, patch.push_back(next);
      }
      thick = thick || inside == 4;
    }
    if (thick && brightest < dullest) {
      for (size_t at : patch) ink[at] = 0;
    }
  }
  return ink;
}

void BurnedTextReader::EndRun() {
  Run run = std::move(*run_);
  run_.reset();
  if ((run.last - run.first + 1) / area_.rate < kMinRunSeconds) return;
  ReadRun(run);
}

void BurnedTextReader::ReadRun(const Run& run) {
  Reading reading;
  reading.start = std::max(0.0, (run.first - 0.5) / area_.rate);
  reading.end = (run.last + 0.5) / area_.rate;
  reading.box = run.box;
  GreyImage picture = ReaderPicture(run);
  std::vector<ReadSymbol> symbols = reader_.Read(picture, reading.confidence);
  // Thin strokes (a small font drawn sharp) the reader takes for other
  // characters; the same line drawn bolder may read surer.
  if (reading.confidence < kSureLine) {
    int boldConfidence = 0;
    std::vector<ReadSymbol> bold = reader_.Read(Bolder(picture), boldConfidence);
    if (boldConfidence >= reading.confidence) symbols = std::move(bold), reading.confidence = boldConfidence;
  }
  reading.text = JoinSymbols(symbols, picture.height - 2 * kPaper);
  readings_.push_back(std::move(reading));
}

BurnedText BurnedTextReader::Finish() {
  if (run_) EndRun();
  std::vector<Reading> kept;
  for (Reading& reading : readings_) {
    if (!IsStray(reading.text)) kept.push_back(std::move(reading));
  }
  BurnedText found;
  // The band: where most lines sit; lines elsewhere (a caption, a sign
  // read for a while) are not dialogue.
  if (kept.size() < 3) return found;
  std::vector<int> centres, heights;
  for (const Reading& reading : kept) {
    centres.push_back(reading.box.top + reading.box.bottom);
    heights.push_back(reading.box.bottom - reading.box.top + 1);
  }
  const int centre = Median(centres), height = Median(heights);
  int top = area_.height, bottom = 0;
  double confidence = 0;
  std::vector<DialogueLine> lines;
  for (const Reading& reading : kept) {
    if (std::abs(reading.box.top + reading.box.bottom - centre) > height) continue;
    top = std::min(top, reading.box.top);
    bottom = std::max(bottom, reading.box.bottom + 1);
    confidence += reading.confidence;
    lines.push_back({reading.start, reading.end, reading.text});
  }
  if (lines.size() < 3) return found;
  const double inBand = static_cast<double>(lines.size());
  double sure = inBand / static_cast<double>(kept.size()) * std::min(1.0, inBand / 5) * (confidence / inBand / 100);
  if (sure < 0.3) return found;
  auto fraction = [&](int row) {
    return (static_cast<double>(area_.cropTop) + static_cast<double>(row) * area_.cropHeight / area_.height) /
           static_cast<double>(area_.pictureHeight);
  };
  found.band = SubtitleBand{fraction(top), fraction(bottom), area_.pictureWidth, area_.pictureHeight, sure};
  found.lines = MergeRepeats(std::move(lines), 0.6);
  return found;
}

BackgroundTextReader::BackgroundTextReader(BurnedTextReader& reader, std::stop_token stop)
    : pictures_(kWaitingPictures), thread_([this, &reader, stop] {
        while (std::optional<std::vector<uint8_t>> picture = pictures_.Take()) {
          if (!stop.stop_requested()) reader.AddPicture(picture->data());
        }
      }) {}

BackgroundTextReader::~BackgroundTextReader() { pictures_.Close(); }

void BackgroundTextReader::Add(std::vector<uint8_t> picture) { pictures_.Put(std::move(picture)); }

std::string JoinSymbols(const std::vector<ReadSymbol>& symbols, int lineHeight) {
  std::vector<const ReadSymbol*> sure;
  for (const ReadSymbol& symbol : symbols) {
    if (symbol.confidence >= kSureSymbol && !symbol.text.empty() && symbol.text != " ") sure.push_back(&symbol);
  }
  if (sure.empty()) return "";
  // Pieces split at gaps wider than one and a half line heights; the piece
  // with the most symbols is the line, the others are specks.
  size_t bestFirst = 0, bestCount = 0;
  for (size_t first = 0; first < sure.size();) {
    size_t end = first + 1;
    while (end < sure.size() && sure[end]->left - sure[end - 1]->right <= 1.5 * lineHeight) ++end;
    if (end - first > bestCount) bestFirst = first, bestCount = end - first;
    first = end;
  }
  std::string text;
  for (size_t i = bestFirst; i < bestFirst + bestCount; ++i) {
    if (i > bestFirst) {
      std::vector<char32_t> before = CodePoints(sure[i - 1]->text), after = CodePoints(sure[i]->text);
      bool latin = IsLatinOrDigit(before.back()) && IsLatinOrDigit(after.front());
      if (latin && sure[i]->left - sure[i - 1]->right > lineHeight / 4) text += ' ';
    }
    text += sure[i]->text;
  }
  return text;
}

bool IsStray(const std::string& text) {
  int han = 0, latin = 0, other = 0;
  for (char32_t c : CodePoints(text)) {
    if (IsHan(c)) ++han;
    else if (IsLatinOrDigit(c)) ++latin;
    else if (c != ' ') ++other;
  }
  if (han == 0 && latin < 2) return true;
  return other > han + latin;
}

size_t EditDistance(const std::string& a, const std::string& b) {
  std::vector<char32_t> x = CodePoints(a), y = CodePoints(b);
  std::vector<size_t> row(y.size() + 1);
  for (size_t j = 0; j <= y.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= x.size(); ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= y.size(); ++j) {
      size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (x[i - 1] == y[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[y.size()];
}

std::vector<DialogueLine> MergeRepeats(std::vector<DialogueLine> lines, double gap) {
  std::vector<DialogueLine> merged;
  for (DialogueLine& line : lines) {
    if (!merged.empty() && line.start - merged.back().end <= gap) {
      DialogueLine& last = merged.back();
      size_t longest = std::max(CodePoints(last.text).size(), CodePoints(line.text).size());
      bool inside = last.text.find(line.text) != std::string::npos || line.text.find(last.text) != std::string::npos;
      if (inside || EditDistance(last.text, line.text) * 10 <= longest * 4) {
        if (CodePoints(line.text).size() > CodePoints(last.text).size()) last.text = std::move(line.text);
        last.end = std::max(last.end, line.end);
        continue;
      }
    }
    merged.push_back(std::move(line));
  }
  return merged;
}

}  // namespace localservice::analysis
