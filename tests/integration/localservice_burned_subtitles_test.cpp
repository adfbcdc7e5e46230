// Subtitles burned into the picture of films made by FFmpeg: the band they
// sit in, the lines they say and when, and nothing from a film without text.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <stop_token>
#include <thread>

#include <nlohmann/json.hpp>

#include "common/ffmpeg/runner.h"
#include "common/util/files.h"
#include "service/analysis/analysis.h"
#include "service/analysis/burned.h"
#include "support/temp_dir.h"

namespace {

namespace analysis = localservice::analysis;

void Ffmpeg(std::vector<std::string> args) {
  args.insert(args.begin(), {"-v", "error", "-nostdin", "-y"});
  std::string output;
  base::Status status = ffmpeg::RunProcess("ffmpeg", args, ffmpeg::Capture::kCombined, std::stop_token(), output);
  ASSERT_TRUE(status) << status.error().message << ": " << output;
}

struct Cue {
  double start;
  double end;
  const char* style;  // one of the two fonts
  const char* text;
  bool fades = false;
};

// Thirteen lines in two fonts, white with a dark outline, 30 pixels high at
// the bottom of an 854 × 480 picture of moving colour; nothing from 20 s to
// 30 s; the fifth line fades in and out.
const std::vector<Cue> kCues = {
    {1.0, 3.5, "Zen", "今天晚上我们一起去吃饭吧"},   {4.0, 6.5, "Micro", "你知道他为什么没有来吗"},
    {7.0, 10.0, "Zen", "我已经等了整整三个小时"},    {10.5, 13.0, "Micro", "这件事情你不要告诉别人"},
    {14.0, 17.0, "Zen", "明天早上八点在门口见面", true}, {17.5, 20.0, "Micro", "谢谢你一直陪在我身边"},
    {30.0, 33.0, "Zen", "外面下雨了记得带伞"},       {33.5, 36.0, "Micro", "我们的时间已经不多了"},
    {37.0, 40.0, "Zen", "他说的话你都相信吗"},       {41.0, 44.0, "Micro", "从今以后我不会再离开"},
    {45.0, 48.0, "Zen", "这是我最后一次求你"},       {49.0, 52.0, "Micro", "快走吧再不走就来不及了"},
    {53.0, 57.0, "Zen", "一切都会好起来的"},
};
constexpr int kHeight = 480;
constexpr int kFontSize = 30;
constexpr int kMarginV = 24;

std::string AssTime(double seconds) {
  int centis = static_cast<int>(seconds * 100 + 0.5);
  char text[32];
  std::snprintf(text, sizeof text, "%d:%02d:%02d.%02d", centis / 360000, centis / 6000 % 60, centis / 100 % 60,
                centis % 100);
  return text;
}

void WriteAss(const std::string& path) {
  std::string ass =
      "[Script Info]\nScriptType: v4.00+\nPlayResX: 854\nPlayResY: 480\n\n[V4+ Styles]\n"
      "Format: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, OutlineColour, BackColour, Bold, Italic, "
      "Underline, StrikeOut, ScaleX, ScaleY, Spacing, Angle, BorderStyle, Outline, Shadow, Alignment, MarginL, "
      "MarginR, MarginV, Encoding\n";
  for (auto [name, font] : {std::pair{"Zen", "WenQuanYi Zen Hei"}, std::pair{"Micro", "WenQuanYi Micro Hei"}}) {
    ass += std::string("Style: ") + name + "," + font + "," + std::to_string(kFontSize) +
           ",&H00FFFFFF,&H00FFFFFF,&H00101010,&H00000000,0,0,0,0,100,100,0,0,1,2,0,2,20,20," +
           std::to_string(kMarginV) + ",1\n";
  }
  ass += "\n[Events]\nFormat: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\n";
  for (const Cue& cue : kCues) {
    ass += "Dialogue: 0," + AssTime(cue.start) + "," + AssTime(cue.end) + "," + cue.style + ",,0,0,0,," +
           (cue.fades ? "{\\fad(500,500)}" : "") + cue.text + "\n";
  }
  ASSERT_TRUE(util::WriteFile(path, std::string_view(ass)));
}

void MakeSubtitledFilm(const std::string& path, double seconds) {
  WriteAss("lines.ass");
  Ffmpeg({"-f", "lavfi", "-i", "gradients=s=854x480:r=25:speed=0.03:d=" + std::to_string(seconds), "-f", "lavfi",
          "-i", "sine=frequency=330:d=" + std::to_string(seconds), "-vf", "subtitles=lines.ass", "-c:v", "libx264",
          "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest", path});
}

class BurnedSubtitlesTest : public testsupport::TempDirTest {};

TEST_F(BurnedSubtitlesTest, ReadsTheBandAndEveryLineWithItsTimes) {
  MakeSubtitledFilm("film.mp4", 60);
  auto result = analysis::Analyse("film.mp4", std::stop_token());
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_EQ(result->subtitleSource, "picture");

  ASSERT_TRUE(result->band);
  EXPECT_EQ(result->band->width, 854);
  EXPECT_EQ(result->band->height, kHeight);
  EXPECT_NEAR(result->band->top, static_cast<double>(kHeight - kMarginV - kFontSize) / kHeight, 0.03);
  EXPECT_NEAR(result->band->bottom, static_cast<double>(kHeight - kMarginV) / kHeight, 0.03);
  EXPECT_GT(result->band->confidence, 0.5);

  // One line for each cue, the fading one too, and nothing in the gap.
  // At most 5 % of the film's characters wrong, and never more than one
  // in a line.
  ASSERT_EQ(result->lines.size(), kCues.size()) << nlohmann::json(result->lines).dump();
  size_t wrong = 0, all = 0;
  for (size_t i = 0; i < kCues.size(); ++i) {
    const analysis::DialogueLine& line = result->lines[i];
    SCOPED_TRACE(kCues[i].text);
    EXPECT_LE(analysis::EditDistance(line.text, kCues[i].text), 1u) << line.text;
    wrong += analysis::EditDistance(line.text, kCues[i].text);
    all += analysis::EditDistance("", kCues[i].text);
    EXPECT_NEAR(line.start, kCues[i].start, 0.5);
    EXPECT_NEAR(line.end, kCues[i].end, 0.5);
  }
  EXPECT_LE(static_cast<double>(wrong) / static_cast<double>(all), 0.05);
}

TEST_F(BurnedSubtitlesTest, ABusyPictureWithoutTextHasNoBandAndNoLines) {
  // White cells of the game of life spreading over black: bright pixels
  // beside dark ones everywhere, all the time.
  Ffmpeg({"-f", "lavfi", "-i",
          "life=s=854x480:r=25:ratio=0.3:mold=5:life_color=white:death_color=black:mold_color=gray", "-t", "20",
          "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "busy.mp4"});
  auto result = analysis::Analyse("busy.mp4", std::stop_token());
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_FALSE(result->band);
  EXPECT_TRUE(result->lines.empty()) << nlohmann::json(result->lines).dump();
  EXPECT_EQ(result->subtitleSource, "");
}

TEST_F(BurnedSubtitlesTest, ASubtitleFileStillWins) {
  MakeSubtitledFilm("film.mp4", 8);
  ASSERT_TRUE(util::WriteFile("film.srt", std::string_view("1\n00:00:01,000 --> 00:00:03,000\n文件里的台词\n")));
  auto result = analysis::Analyse("film.mp4", std::stop_token());
  ASSERT_TRUE(result) << result.error().message;
  ASSERT_EQ(result->lines.size(), 1u);
  EXPECT_EQ(result->lines[0].text, "文件里的台词");
  EXPECT_FALSE(result->band);
}

// The process's children, from /proc.
std::vector<std::string> Children() {
  std::vector<std::string> children;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream list(task.path() / "children");
    std::string pid;
    while (list >> pid) children.push_back(pid);
  }
  return children;
}

TEST_F(BurnedSubtitlesTest, AStopWhileReadingLeavesNoProcessAndNoFile) {
  MakeSubtitledFilm("film.mp4", 60);
  testsupport::ScopedEnv temporary("TMPDIR", dir().c_str());
  std::stop_source stop;
  std::jthread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    stop.request_stop();
  });
  auto started = std::chrono::steady_clock::now();
  auto result = analysis::Analyse("film.mp4", stop.get_token());
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, "context canceled");
  // Well before the whole film would have been read.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
  EXPECT_TRUE(Children().empty());
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(dir())) left.push_back(entry.path().filename().string());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"film.mp4", "lines.ass"}));
}

// Cleaning what the reader gets wrong.

analysis::ReadSymbol Symbol(const char* text, float confidence, int left, int right) {
  return {text, confidence, left, right};
}

TEST(BurnedTextCleaning, JoinSymbolsDropsUnsureSymbolsAndSpecksAndSpacesLatinWords) {
  struct Case {
    const char* name;
    std::vector<analysis::ReadSymbol> symbols;
    std::string text;
  };
  std::vector<Case> cases = {
      {"a speck far to the right", {Symbol("你", 99, 0, 40), Symbol("好", 98, 42, 80), Symbol("还", 90, 300, 330)},
       "你好"},
      {"an unsure symbol", {Symbol("你", 99, 0, 40), Symbol("|", 20, 41, 44), Symbol("好", 98, 46, 84)}, "你好"},
      {"Latin words", {Symbol("O", 95, 0, 20), Symbol("K", 95, 22, 40), Symbol("好", 95, 60, 100)}, "OK好"},
      {"a gap between Latin words",
       {Symbol("O", 95, 0, 20), Symbol("K", 95, 22, 40), Symbol("g", 95, 60, 80), Symbol("o", 95, 82, 100)},
       "OK go"},
      {"nothing sure", {Symbol("、", 30, 0, 10)}, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(analysis::JoinSymbols(c.symbols, 40), c.text) << c.name;
}

TEST(BurnedTextCleaning, StrayReadingsAreKnown) {
  struct Case {
    const char* text;
    bool stray;
  };
  for (const Case& c : std::vector<Case>{{"", true},
                                         {"、。", true},
                                         {"A", true},
                                         {"-=*#", true},
                                         {"你好", false},
                                         {"OK", false},
                                         {"好", false},
                                         {"~~##好", true},
                                         {"你好!", false}}) {
    EXPECT_EQ(analysis::IsStray(c.text), c.stray) << c.text;
  }
}

TEST(BurnedTextCleaning, ALineReadTwiceAcrossAFadeBecomesOne) {
  std::vector<analysis::DialogueLine> lines = {
      {1.0, 1.4, "明天早上八点"},          // faded in part way
      {1.5, 3.0, "明天早上八点在门口见面"},  // full
      {3.1, 3.4, "明天早上八点在门口见面"},  // fading out
      {3.5, 5.0, "谢谢你"},                  // another line right after
      {8.0, 9.0, "谢谢你"},                  // said again much later
  };
  std::vector<analysis::DialogueLine> merged = analysis::MergeRepeats(lines, 0.6);
  ASSERT_EQ(merged.size(), 3u);
  EXPECT_EQ(merged[0], (analysis::DialogueLine{1.0, 3.4, "明天早上八点在门口见面"}));
  EXPECT_EQ(merged[1].text, "谢谢你");
  EXPECT_EQ(merged[2].start, 8.0);
}

}  // namespace
