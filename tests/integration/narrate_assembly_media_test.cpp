// The whole assembly of a narrated task against real FFmpeg: the reported
// stages, the finished video in the output folder, the clean-up of segment
// results and script, each stage's failure text, and a stop mid-run.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/duration/probe.h"
#include "app/narrate/assembly.h"
#include "support/media_fixtures.h"
#include "support/temp_dir.h"
#include "app/types/json.h"

namespace {

namespace fs = std::filesystem;

// What the reporter was told, in order.
struct Reported {
  std::string status;
  std::string message;
  // Empty on every failure checked here; on success it names the finished video, or the exported
  // draft when the task's target is 3.
  std::optional<std::string> path;
};

// Fixture with a three-second source split into one narrated shot (0 to 1.5 s) and one that keeps
// its own sound (1.5 to 3 s). A test changes bundle_ first, then runs the assembly on it and
// compares the recorded reports with the files on disk. Paths such as "temp/segment/1.mp4" are
// relative, so the checks depend on the working folder being the test's temporary folder.
class AssemblyMediaTest : public testsupport::TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    // No desktop session: the notification fails at once and is only logged.
    bus_ = std::make_unique<testsupport::ScopedEnv>("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent");
    ASSERT_TRUE(testsupport::MakeVideo("source.mp4", {.seconds = 3}));
    // Shorter than the 1.5 s shot it narrates, which leaves the 0.3 s gap that the length check of
    // the first test expects to be closed.
    ASSERT_TRUE(testsupport::MakeAudio("speech1.wav", 1.2));
    ASSERT_TRUE(testsupport::MakeAudio("bgm.wav", 1));

    types::NarrateTask& task = bundle_.Task;
    task.ID = 42;
    task.Width = 160;
    task.Height = 120;
    // With 1, shots that are too long for the source are dropped; the failure text for this value
    // suggests switching to holding the last frame instead.
    task.LastHandle = 1;
    task.Bgm = (dir() / "bgm.wav").string();
    task.BgmVolume = 50;
    task.Video.emplace();
    task.Video->Path = (dir() / "source.mp4").string();
    // The output takes its name from here, without folder and extension: "trip/day1.mov" becomes
    // output/day1.mp4.
    task.Video->Remarks = "trip/day1.mov";
    SetPosition("bottom");

    types::NarrateSegment narrated;
    narrated.ID = 1;
    narrated.Start = 0;
    narrated.End = 1.5;
    narrated.Narration = "第一段解说";
    narrated.SpeechDir = (dir() / "speech1.wav").string();
    types::NarrateSegment original;  // no narration: plays the source's own sound
    original.ID = 2;
    original.Start = 1.5;
    original.End = 3;
    bundle_.Segment = {narrated, original};
  }

  void TearDown() override {
    bus_.reset();
    TempDirTest::TearDown();
  }

  // The task carries its style as JSON text, so changing the position means writing the whole
  // style again. Fields not set here keep the defaults of types::Subtitle.
  void SetPosition(const std::string& position) {
    types::Subtitle style;
    style.FontSize = 60;
    style.Position = position;
    bundle_.Task.Subtitle = nlohmann::json(style).dump();
  }

  // The callback keeps a pointer to the fixture, so the fixture must outlive the run. In the stop
  // tests it is called on the run's thread while the test thread polls Statuses(), hence the lock
  // around reports_.
  narrate::Reporter Recorder() {
    return [this](int64_t id, const std::string& status, const std::string& message,
                  const std::optional<std::string>& path) {
      std::lock_guard lock(mutex_);
      EXPECT_EQ(id, 42);
      reports_.push_back({status, message, path});
    };
  }

  std::vector<std::string> Statuses() {
    std::lock_guard lock(mutex_);
    std::vector<std::string> statuses;
    for (const Reported& report : reports_) statuses.push_back(report.status);
    return statuses;
  }

  // Gives an empty report when nothing was recorded, so a test then fails on its comparison
  // instead of calling back() on an empty vector.
  Reported Last() {
    std::lock_guard lock(mutex_);
    return reports_.empty() ? Reported{} : reports_.back();
  }

  // A failed probe is recorded as a test failure and yields -1, which is also outside the
  // tolerance of the length checks.
  static double Seconds(const std::string& path) {
    auto seconds = duration::GetVideoDuration(path);
    EXPECT_TRUE(seconds) << path << ": " << seconds.error().message;
    return seconds.value_or(-1);
  }

  // The run takes this by reference and writes to it, for example TempPath of the segments and a
  // raised Volume. While a run is on another thread, the test must leave it alone until the future
  // is ready.
  types::ClipNarrate bundle_;
  std::unique_ptr<testsupport::ScopedEnv> bus_;
  std::mutex mutex_;
  std::vector<Reported> reports_;
};

TEST_F(AssemblyMediaTest, WritesTheNarratedVideoAndRemovesItsWorkingFiles) {
  ASSERT_TRUE(narrate::ClipNarrator({}, bundle_, Recorder()));
  EXPECT_EQ(Statuses(), (std::vector<std::string>{"EDITING", "COMPOUND", "SUCCESS"}));
  Reported success = Last();
  EXPECT_EQ(success.message, "剪辑视频成功");
  ASSERT_TRUE(success.path);
  EXPECT_EQ(fs::path(*success.path), fs::current_path() / "output/day1.mp4");
  // 1.2 s of speech, then the original sound from 1.2 s (the short gap closed) to 3 s.
  EXPECT_NEAR(Seconds(*success.path), 3.0, 0.2);
  EXPECT_TRUE(duration::HasAudioStream(*success.path));

  // Without this check an emptied segment list would let the loop below pass without looking at a
  // single file.
  ASSERT_EQ(bundle_.Segment.size(), 2u);
  for (const types::NarrateSegment& segment : bundle_.Segment) {
    EXPECT_FALSE(fs::exists(segment.TempPath)) << segment.TempPath;
  }
  // The script is named after the task's id, 42.
  EXPECT_FALSE(fs::exists("temp/subtitle/42.ass"));
  EXPECT_TRUE(fs::exists(bundle_.Segment[0].SpeechDir)) << "speech files stay";
}

TEST_F(AssemblyMediaTest, NoSubtitleAndMissingMusicStillGiveAVideo) {
  SetPosition("nosubtitle");
  bundle_.Task.Bgm = "missing.mp3";
  // A file with the expected name is put in place first. The run must then pick another name by
  // adding the task's id, so day1.mp4 becomes day1_42.mp4.
  fs::create_directories("output");
  std::ofstream("output/day1.mp4") << "an older video";
  // A null reporter is allowed: the run then goes through without telling anyone its stages.
  ASSERT_TRUE(narrate::ClipNarrator({}, bundle_, nullptr));
  EXPECT_NEAR(Seconds("output/day1_42.mp4"), 3.0, 0.2);
  EXPECT_FALSE(fs::exists("temp/subtitle/42.ass")) << "the script is removed although unused";
}

TEST_F(AssemblyMediaTest, EachStageFailsWithItsOwnWords) {
  struct Case {
    const char* name;
    std::function<void(types::ClipNarrate&)> spoil;
    std::string prefix;
  };
  // Each entry damages one thing in an otherwise playable bundle, so the text that comes back can
  // be tied to a single stage. Some prefixes end in a space because the stage adds the underlying
  // error after it.
  std::vector<Case> cases{
      {"no material", [](types::ClipNarrate& b) { b.Task.Video.reset(); }, "视频不存在"},
      {"empty path", [](types::ClipNarrate& b) { b.Task.Video->Path.clear(); }, "视频不存在"},
      {"unreadable source", [](types::ClipNarrate& b) { b.Task.Video->Path = "missing.mp4"; }, "读取视频失败 "},
      {"unreadable speech", [](types::ClipNarrate& b) { b.Segment[0].SpeechDir = "missing.wav"; }, "读取音频失败 "},
      {"empty style", [](types::ClipNarrate& b) { b.Task.Subtitle.clear(); }, "解析字幕失败 "},
      {"bad style", [](types::ClipNarrate& b) { b.Task.Subtitle = "{"; }, "解析字幕失败 "},
      {"nothing kept",
       [](types::ClipNarrate& b) {
         b.Task.LastHandle = 2;
         // Both shots start at 10 s, well past the end of the 3 s source, so no segment is left to
         // cut.
         for (auto& s : b.Segment) s.Start = 10, s.End = 12;
       },
       "没有可剪辑的分镜：所有分镜都超出了原视频（3.0秒）的范围，或解说语音在视频结尾处放不下"},
      {"nothing kept, overlong shots dropped",
       [](types::ClipNarrate& b) {
         b.Task.LastHandle = 1;
         for (auto& s : b.Segment) s.Start = 10, s.End = 12;
       },
       "没有可剪辑的分镜：所有分镜都超出了原视频（3.0秒）的范围，或解说语音在视频结尾处放不下，可将“结尾分镜超长处理”改为“定格延长”后重新剪辑"},
      {"no shots at all", [](types::ClipNarrate& b) { b.Segment.clear(); }, "分镜不存在"},
  };
  for (const Case& c : cases) {
    // Each case works on its own copy, so neither the damage nor what the run writes into the
    // bundle reaches the next case.
    types::ClipNarrate bundle = bundle_;
    c.spoil(bundle);
    // Otherwise Last() could return the failure of the case before if this one reported nothing.
    reports_.clear();
    base::Status status = narrate::ClipNarrator({}, bundle, Recorder());
    ASSERT_FALSE(status) << c.name;
    EXPECT_TRUE(status.error().message.starts_with(c.prefix)) << c.name << ": " << status.error().message;
    Reported fail = Last();
    EXPECT_EQ(fail.status, "FAIL") << c.name;
    EXPECT_EQ(fail.message, status.error().message) << c.name;
    EXPECT_FALSE(fail.path) << c.name;
  }
  EXPECT_FALSE(fs::exists("output/day1.mp4"));
}

TEST_F(AssemblyMediaTest, AStopWhileCuttingReportsTheStopAndWritesNoOutput) {
  ASSERT_TRUE(testsupport::MakeVideo("long.mp4", {.width = 320, .height = 240, .seconds = 60}));
  bundle_.Task.Video->Path = (dir() / "long.mp4").string();
  // The second shot now runs from 1.5 to 60 s. Cutting 58.5 s takes far longer than the first
  // shot, which gives the stop time to arrive while FFmpeg is working.
  bundle_.Segment[1].End = 60;
  std::stop_source stop;
  // The future of std::async waits for the run in its destructor. It is declared after the stop
  // source and therefore destroyed first, so the run never outlives what it refers to, even when
  // an ASSERT leaves the test early.
  auto run = std::async(std::launch::async, [&] { return narrate::ClipNarrator(stop.get_token(), bundle_, Recorder()); });
  // Stop once the first (short) segment is cut, while the long one is cutting.
  auto firstCut = [] { return fs::exists("temp/segment/1.mp4"); };
  // At most 3000 waits of 20 ms, about a minute, before the ASSERT below gives up.
  for (int i = 0; i < 3000 && !firstCut(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_TRUE(firstCut());
  ASSERT_EQ(run.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout) << "the run ended by itself";
  stop.request_stop();
  ASSERT_EQ(run.wait_for(std::chrono::seconds(5)), std::future_status::ready);  // generous bound
  ASSERT_FALSE(run.get());
  std::vector<std::string> statuses = Statuses();
  EXPECT_EQ(statuses.back(), "FAIL");
  EXPECT_EQ(Last().message, narrate::kTaskStopped);
  // The long cut may still finish just before the stop is noticed. Once "COMPOUND" was reported
  // the joining rules apply, under which the cut results are removed, so these two checks hold
  // only for a stop that came earlier.
  if (std::find(statuses.begin(), statuses.end(), "COMPOUND") == statuses.end()) {
    EXPECT_FALSE(fs::exists("output/day1.mp4")) << "no output before joining";
    EXPECT_TRUE(fs::exists("temp/segment/1.mp4")) << "results cut so far stay";
  }
}

TEST_F(AssemblyMediaTest, AStopWhileJoiningRemovesTheSegmentResultsAndTheScript) {
  ASSERT_TRUE(testsupport::MakeVideo("long.mp4", {.width = 320, .height = 240, .seconds = 60}));
  bundle_.Task.Video->Path = (dir() / "long.mp4").string();
  bundle_.Segment[1].End = 60;
  std::stop_source stop;
  auto run = std::async(std::launch::async, [&] { return narrate::ClipNarrator(stop.get_token(), bundle_, Recorder()); });
  auto joining = [&] { return Statuses().size() >= 2; };  // "COMPOUND" comes right before the join
  for (int i = 0; i < 3000 && !joining(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_TRUE(joining());
  stop.request_stop();
  ASSERT_EQ(run.wait_for(std::chrono::seconds(5)), std::future_status::ready);  // generous bound
  ASSERT_FALSE(run.get());
  EXPECT_EQ(Statuses(), (std::vector<std::string>{"EDITING", "COMPOUND", "FAIL"}));
  EXPECT_EQ(Last().message, narrate::kTaskStopped);
  // Here the cuts are removed, whereas a stop during cutting leaves them in place.
  EXPECT_FALSE(fs::exists("temp/segment/1.mp4"));
  EXPECT_FALSE(fs::exists("temp/segment/temp/2.mp4"));
  EXPECT_FALSE(fs::exists("temp/subtitle/42.ass"));
}

TEST_F(AssemblyMediaTest, TargetThreeExportsADraftAndKeepsTheCuts) {
  // Both variables point into the temporary folder, so a draft copied to a folder taken from them
  // stays inside the test.
  testsupport::ScopedEnv local("LOCALAPPDATA", (dir() / "local").c_str());
  testsupport::ScopedEnv roaming("APPDATA", (dir() / "roaming").c_str());
  bundle_.Task.Target = 3;
  bundle_.Task.Volume = 10;
  ASSERT_TRUE(narrate::ClipNarrator({}, bundle_, Recorder()));
  // A draft run still reports "COMPOUND" before "EXPORT_DRAFT", although no video appears in the
  // output folder.
  EXPECT_EQ(Statuses(), (std::vector<std::string>{"EDITING", "COMPOUND", "EXPORT_DRAFT", "SUCCESS"}));
  ASSERT_TRUE(Last().path);
  EXPECT_TRUE(fs::exists(*Last().path)) << *Last().path;
  EXPECT_EQ(bundle_.Task.Volume, 30) << "a low narration volume is raised";
  EXPECT_TRUE(fs::exists("temp/segment/1.mp4")) << "the cut results stay";
  EXPECT_FALSE(fs::exists("output/day1.mp4"));
}

}  // namespace
