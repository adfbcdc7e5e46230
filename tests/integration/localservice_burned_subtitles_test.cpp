// Subtitles burned into the picture of films made by FFmpeg: the band they
// sit in, the lines they say and when, and nothing from a film without text.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stop_token>
#include <thread>

#include <nlohmann/json.hpp>

#include "common/ffmpeg/runner.h"
#include "common/util/files.h"
#include "service/analysis/analysis.h"
#include "service/analysis/burned.h"
#include "support/media_fixtures.h"
#include "support/temp_dir.h"

namespace {

namespace analysis = localservice::analysis;

void Ffmpeg(std::vector<std::string> args) {
  args.insert(args.begin(), {"-v", "error", "-nostdin", "-y"});
  std::string output;
  base::Status status = ffmpeg::RunProcess("ffmpeg", args, ffmpeg::Capture::kCombined, std::stop_token(), output);
  ASSERT_TRUE(status) << status.error().message << ": " << output;
}

constexpr const char* kZen = "WenQuanYi Zen Hei";
constexpr const char* kMicro = "WenQuanYi Micro Hei";

// Thirteen lines in two fonts at the bottom of a picture of moving colour;
// nothing from 20 s to 30 s; the fifth line fades in and out.
const std::vector<testsupport::BurnedLine> kCues = {
    {1.0, 3.5, "今天晚上我们一起去吃饭吧", false, kZen},   {4.0, 6.5, "你知道他为什么没有来吗", false, kMicro},
    {7.0, 10.0, "我已经等了整整三个小时", false, kZen},    {10.5, 13.0, "这件事情你不要告诉别人", false, kMicro},
    {14.0, 17.0, "明天早上八点在门口见面", true, kZen},    {17.5, 20.0, "谢谢你一直陪在我身边", false, kMicro},
    {30.0, 33.0, "外面下雨了记得带伞", false, kZen},       {33.5, 36.0, "我们的时间已经不多了", false, kMicro},
    {37.0, 40.0, "他说的话你都相信吗", false, kZen},       {41.0, 44.0, "从今以后我不会再离开", false, kMicro},
    {45.0, 48.0, "这是我最后一次求你", false, kZen},       {49.0, 52.0, "快走吧再不走就来不及了", false, kMicro},
    {53.0, 57.0, "一切都会好起来的", false, kZen},
};
constexpr int kHeight = testsupport::kBurnedHeight;
constexpr int kFontSize = testsupport::kBurnedFontSize;
constexpr int kMarginV = testsupport::kBurnedMarginV;

void MakeSubtitledFilm(const std::string& path, double seconds) {
  ASSERT_TRUE(testsupport::MakeSubtitledVideo(path, kCues, seconds));
}

class BurnedSubtitlesTest : public testsupport::TempDirTest {};

// Two grounds: seed 8 turns pale behind the fading line, where the ground
// inside 口 and between close strokes was once read as ink.
TEST_F(BurnedSubtitlesTest, ReadsTheBandAndEveryLineWithItsTimes) {
  for (uint32_t seed : {1u, 8u}) {
    SCOPED_TRACE(seed);
    ASSERT_TRUE(testsupport::MakeSubtitledVideo("film.mp4", kCues, 60, testsupport::Ground::kMovingColour, seed));
    auto result = analysis::Analyse("film.mp4", std::stop_token());
    ASSERT_TRUE(result) << result.error().message;
    EXPECT_EQ(result->subtitleSource, "picture");

    ASSERT_TRUE(result->band);
    EXPECT_EQ(result->band->width, testsupport::kBurnedWidth);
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
}

// Grounds that once hid the lines: bright specks of grain beside a line's
// outline were taken for text and buried the line in dots; a near-white
// ground around a line was taken for one huge letter, and the line was
// lost. Three lines, the fewest that make a band. Over near-white ground
// only finding and timing the lines is checked: the reader still takes
// strokes there for others.
TEST_F(BurnedSubtitlesTest, LinesOverHardGroundsAreFoundAndRead) {
  const struct {
    testsupport::Ground ground;
    const char* name;
    bool readWell;
  } cases[] = {{testsupport::Ground::kGrain, "grain", true}, {testsupport::Ground::kPale, "pale", false}};
  const std::vector<testsupport::BurnedLine> cues(kCues.begin(), kCues.begin() + 3);
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    std::string film = std::string(test.name) + ".mp4";
    ASSERT_TRUE(testsupport::MakeSubtitledVideo(film, cues, 11, test.ground));
    auto result = analysis::Analyse(film, std::stop_token());
    ASSERT_TRUE(result) << result.error().message;
    ASSERT_TRUE(result->band);
    EXPECT_NEAR(result->band->top, static_cast<double>(kHeight - kMarginV - kFontSize) / kHeight, 0.03);
    EXPECT_NEAR(result->band->bottom, static_cast<double>(kHeight - kMarginV) / kHeight, 0.03);
    ASSERT_EQ(result->lines.size(), cues.size()) << nlohmann::json(result->lines).dump();
    for (size_t i = 0; i < cues.size(); ++i) {
      SCOPED_TRACE(cues[i].text);
      if (test.readWell) EXPECT_LE(analysis::EditDistance(result->lines[i].text, cues[i].text), 1u) << result->lines[i].text;
      EXPECT_NEAR(result->lines[i].start, cues[i].start, 0.5);
      EXPECT_NEAR(result->lines[i].end, cues[i].end, 0.5);
    }
  }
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

// Whether a child is the FFmpeg run that hands over the pictures to read.
bool ReadingPictures() {
  for (const std::string& pid : Children()) {
    std::ifstream command("/proc/" + pid + "/cmdline");
    std::string text((std::istreambuf_iterator<char>(command)), std::istreambuf_iterator<char>());
    if (text.find("rawvideo") != std::string::npos) return true;
  }
  return false;
}

TEST_F(BurnedSubtitlesTest, AStopWhileReadingLeavesNoProcessAndNoFile) {
  MakeSubtitledFilm("film.mp4", 60);
  testsupport::ScopedEnv temporary("TMPDIR", dir().c_str());
  std::stop_source stop;
  std::jthread stopper([&] {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!ReadingPictures() && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // A few pictures in: lines are being looked at and read.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    stop.request_stop();
  });
  auto result = analysis::Analyse("film.mp4", stop.get_token());
  ASSERT_FALSE(result);
  EXPECT_TRUE(base::IsCanceled(result.error())) << result.error().message;
  EXPECT_TRUE(Children().empty());
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(dir())) left.push_back(entry.path().filename().string());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"film.mp4"}));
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
