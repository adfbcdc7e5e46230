// The Windows build carries no text reader: an analysis there reads the
// subtitle files and streams of a film, but not its picture.

#include "service/analysis/ocr.h"

namespace localservice::analysis {

struct LineReader::Engine {};

base::Result<std::unique_ptr<LineReader>> LineReader::Open() { return base::Fail("此版本不能识别画面中的字幕"); }

LineReader::LineReader(std::unique_ptr<Engine> engine) : engine_(std::move(engine)) {}

LineReader::~LineReader() = default;

std::vector<ReadSymbol> LineReader::Read(const GreyImage&, int& meanConfidence) {
  meanConfidence = 0;
  return {};
}

LowPriority::LowPriority() = default;

LowPriority::~LowPriority() = default;

}  // namespace localservice::analysis
