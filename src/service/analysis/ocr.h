#pragma once
// Reading one line of text from a picture, and running at low priority:
// Tesseract on Linux; a Windows build has no text reader, and an analysis
// there goes on without reading burned-in subtitles.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/base/result.h"

namespace localservice::analysis {

// An 8-bit grey picture, rows top to bottom without padding.
struct GreyImage {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> pixels;
};

// One character as the reader saw it: its text (UTF-8), how sure the reader
// is (0 to 100) and its left and right edges in the picture.
struct ReadSymbol {
  std::string text;
  float confidence = 0;
  int left = 0;
  int right = 0;
};

// A text reader kept open for a whole analysis: loading the language data
// takes far longer than reading a line.
class LineReader {
 public:
  // Errors: "此版本不能识别画面中的字幕" where there is no reader,
  // "无法加载文字识别数据: <languages>" when the language data is missing.
  static base::Result<std::unique_ptr<LineReader>> Open();
  ~LineReader();
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;

  // The characters of a picture holding one line of dark text on white, in
  // reading order, and their mean confidence through `meanConfidence`.
  std::vector<ReadSymbol> Read(const GreyImage& line, int& meanConfidence);

 private:
  struct Engine;
  explicit LineReader(std::unique_ptr<Engine> engine);
  std::unique_ptr<Engine> engine_;
};

// Lowers the calling thread's priority (and that of the tools it starts)
// while it lives, so that reading a film gives way to the user's own work.
class LowPriority {
 public:
  LowPriority();
  ~LowPriority();
  LowPriority(const LowPriority&) = delete;
  LowPriority& operator=(const LowPriority&) = delete;

 private:
  int before_ = 0;
  bool lowered_ = false;
};

}  // namespace localservice::analysis
