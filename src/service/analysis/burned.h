#pragma once
// Subtitles burned into the picture: the band where they sit and the lines
// they say, read from small grey pictures of the lower half of the film
// taken a few times a second while the analysis decodes it anyway.

#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "common/util/channel.h"
#include "service/analysis/analysis.h"
#include "service/analysis/ocr.h"

namespace localservice::analysis {

// The part of the picture searched, and the size it is delivered in.
struct SearchArea {
  int64_t pictureWidth = 0;
  int64_t pictureHeight = 0;
  int64_t cropTop = 0;     // first picture row searched
  int64_t cropHeight = 0;  // picture rows searched, down to the bottom
  int width = 0;           // delivered picture size
  int height = 0;
  double rate = 4;         // pictures a second
};

// Dialogue is searched in the lower half, delivered at most 960 pixels wide:
// text stays readable there and each picture costs little to look at.
SearchArea SearchAreaFor(int64_t width, int64_t height);

// The FFmpeg filter chain that turns a decoded picture stream into the
// area's grey pictures.
std::string SearchFilter(const SearchArea& area);

struct BurnedText {
  std::optional<SubtitleBand> band;
  std::vector<DialogueLine> lines;  // ordered by start; empty without a band
};

// Follows the text in the search area picture by picture: a line is a run
// of pictures holding the same text, and each run is read once, from its
// clearest picture, when it ends.
class BurnedTextReader {
 public:
  BurnedTextReader(const SearchArea& area, LineReader& reader);
  BurnedTextReader(const BurnedTextReader&) = delete;
  BurnedTextReader& operator=(const BurnedTextReader&) = delete;

  // The next picture, area.width × area.height grey bytes.
  void AddPicture(const uint8_t* pixels);
  // The band and the lines, once every picture has been given.
  BurnedText Finish();

 private:
  struct Box {
    int top = 0, bottom = 0, left = 0, right = 0;  // inclusive
  };
  struct Run {
    int first = 0;
    int last = 0;
    Box box;                // all its pictures' lines
    int bestClearness = 0;  // of its clearest picture
    Box bestBox;            // and that picture's line
    int clearPictures = 0;  // pictures nearly as clear, added up in clearSum_
  };
  struct Reading {
    double start = 0;
    double end = 0;
    Box box;
    std::string text;
    int confidence = 0;
  };

  void MarkText(const uint8_t* pixels);
  bool Enclosed(const uint8_t* pixels);
  int TallestLine() const;
  std::optional<Box> FindLine() const;
  bool SameText(const Box& box) const;
  GreyImage ReaderPicture(const Run& run) const;
  uint8_t ClearLevel(const Run& run, size_t at) const;
  std::vector<uint8_t> SteadyInk(const Run& run, int top, int left, int width, int height) const;
  void EndRun();
  void ReadRun(const Run& run);

  SearchArea area_;
  LineReader& reader_;
  int picture_ = -1;
  std::vector<uint8_t> mask_, previousMask_;
  std::vector<uint16_t> age_;  // pictures in a row each pixel has been text
  std::vector<uint8_t> seen_;  // bright pixels already put in a patch
  std::vector<uint32_t> patch_;  // the bright patch being looked at
  std::vector<uint16_t> textCount_;  // clear pictures of the run each pixel was text in
  std::vector<uint32_t> clearSum_;  // the run's clearest pictures added up
  std::optional<Run> run_;
  std::vector<Reading> readings_;
};

// Gives pictures to a BurnedTextReader on a thread of its own, so that
// FFmpeg goes on decoding while a line is read. A few pictures may wait;
// past that, Add waits. Its end waits until every picture added has been
// looked at; after a stop the waiting pictures are dropped.
class BackgroundTextReader {
 public:
  BackgroundTextReader(BurnedTextReader& reader, std::stop_token stop);
  ~BackgroundTextReader();
  BackgroundTextReader(const BackgroundTextReader&) = delete;
  BackgroundTextReader& operator=(const BackgroundTextReader&) = delete;

  void Add(std::vector<uint8_t> picture);

 private:
  util::Channel<std::vector<uint8_t>> pictures_;
  std::jthread thread_;  // joined after pictures_ is closed
};

// Cleaning what a reader gets wrong that can be known wrong.

// The symbols of one line as text: unsure symbols and specks far from the
// line's body are left out; Latin words keep the blank between them.
std::string JoinSymbols(const std::vector<ReadSymbol>& symbols, int lineHeight);

// A reading with no Chinese and fewer than two letters or digits, or more
// symbols than letters: a texture read as text.
bool IsStray(const std::string& text);

// Lines that follow one another within `gap` seconds with nearly the same
// text, or one inside the other (a line read twice across a fade), become
// one, with the longer text.
std::vector<DialogueLine> MergeRepeats(std::vector<DialogueLine> lines, double gap);

// Levenshtein distance between two UTF-8 texts, in characters.
size_t EditDistance(const std::string& a, const std::string& b);

}  // namespace localservice::analysis
