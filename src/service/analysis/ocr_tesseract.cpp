// Tesseract's LSTM reader for Chinese, told that each picture is a single
// line.

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include <omp.h>

#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include "service/analysis/ocr.h"

namespace localservice::analysis {

struct LineReader::Engine {
  tesseract::TessBaseAPI api;
};

// Simplified Chinese: a second language beside it makes Tesseract guess
// between them word by word, which reads worse. Latin letters and digits
// ("OK", "2024") are read by the Chinese data as well.
constexpr const char* kLanguages = "chi_sim";

base::Result<std::unique_ptr<LineReader>> LineReader::Open() {
  auto engine = std::make_unique<Engine>();
  if (engine->api.Init(nullptr, kLanguages, tesseract::OEM_LSTM_ONLY) != 0) {
    return base::Fail("无法加载文字识别数据: {}", kLanguages);
  }
  engine->api.SetPageSegMode(tesseract::PSM_SINGLE_LINE);
  // The pictures carry no resolution; without one Tesseract warns on every
  // line and guesses.
  engine->api.SetVariable("user_defined_dpi", "300");
  // The lines are given dark on white; a second reading of the inverted
  // picture for each unsure line only costs time.
  engine->api.SetVariable("tessedit_do_invert", "0");
  return std::unique_ptr<LineReader>(new LineReader(std::move(engine)));
}

LineReader::LineReader(std::unique_ptr<Engine> engine) : engine_(std::move(engine)) {}

LineReader::~LineReader() {
  if (engine_) engine_->api.End();
}

std::vector<ReadSymbol> LineReader::Read(const GreyImage& line, int& meanConfidence) {
  // One thread: Tesseract's OpenMP team would otherwise spin on the cores
  // FFmpeg is decoding the film on, which made reading three times slower.
  omp_set_max_active_levels(0);
  tesseract::TessBaseAPI& engine = engine_->api;
  engine.SetImage(line.pixels.data(), line.width, line.height, 1, line.width);
  std::vector<ReadSymbol> symbols;
  meanConfidence = 0;
  if (engine.Recognize(nullptr) != 0) return symbols;
  meanConfidence = engine.MeanTextConf();
  std::unique_ptr<tesseract::ResultIterator> each(engine.GetIterator());
  if (!each) return symbols;
  do {
    std::unique_ptr<char[]> text(each->GetUTF8Text(tesseract::RIL_SYMBOL));
    if (!text) continue;
    int left = 0, top = 0, right = 0, bottom = 0;
    each->BoundingBox(tesseract::RIL_SYMBOL, &left, &top, &right, &bottom);
    symbols.push_back({text.get(), each->Confidence(tesseract::RIL_SYMBOL), left, right});
  } while (each->Next(tesseract::RIL_SYMBOL));
  engine.Clear();
  return symbols;
}

// Linux keeps a priority per thread, and children start with their parent
// thread's; ten steps lower leaves the user's programs their time.
LowPriority::LowPriority() {
  pid_t thread = static_cast<pid_t>(syscall(SYS_gettid));
  errno = 0;
  before_ = getpriority(PRIO_PROCESS, static_cast<id_t>(thread));
  if (errno != 0) return;
  lowered_ = setpriority(PRIO_PROCESS, static_cast<id_t>(thread), std::min(before_ + 10, 19)) == 0;
}

LowPriority::~LowPriority() {
  // Raising it back needs no privilege only up to the limit the thread had;
  // a failure leaves the worker thread at low priority, which is harmless.
  if (lowered_) setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), before_);
}

}  // namespace localservice::analysis
