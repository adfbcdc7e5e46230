// A narration task from the service's push to the finished video: the fake
// push channel sends "clipTask" over a real WebSocket to the application's
// push channel, whose events reach the driver's listeners; speech comes from
// the fake service as real spoken audio; FFmpeg cuts and joins for real.
// Also a "cancelTask" pushed while the segments are cut.

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/program/state.h"
#include "app/config/current.h"
#include "app/duration/probe.h"
#include "common/ffmpeg/runner.h"
#include "common/ffmpeg/tools.h"
#include "narrate_reports.h"
#include "app/shell/context.h"
#include "support/fake_push.h"
#include "support/fake_service.h"
#include "support/recording_shell.h"
#include "support/temp_dir.h"
#include "app/types/json.h"
#include "common/util/token.h"

namespace {

namespace fs = std::filesystem;
using narratetest::Report;
using nlohmann::json;
using testsupport::Envelope;

constexpr int kWidth = 160;
constexpr int kHeight = 120;
constexpr double kSourceSeconds = 30;

base::Status Run(const std::string& program, const std::vector<std::string>& args, std::string& output) {
  return ffmpeg::RunProcess(program, args, ffmpeg::Capture::kStdoutOnly, std::stop_token(), output);
}

base::Status RunFfmpeg(std::vector<std::string> args) {
  args.insert(args.begin(), {"-v", "error", "-nostdin", "-y"});
  std::string output;
  return Run(ffmpeg::ToolPath("ffmpeg"), args, output);
}

// Spoken English from espeak-ng, padded with silence to exactly `seconds`
// and stored as MP3, the form the service sends.
base::Result<std::string> Speech(const std::string& text, double seconds, const std::string& name) {
  std::string output;
  if (auto spoken = Run("espeak-ng", {"-w", name + ".wav", text}, output); !spoken) return base::Fail(spoken.error());
  auto converted = RunFfmpeg({"-i", name + ".wav", "-af", "apad", "-t", std::to_string(seconds), "-ar", "22050",
                              "-ac", "1", "-c:a", "libmp3lame", name + ".mp3"});
  if (!converted) return base::Fail(converted.error());
  std::ifstream in(name + ".mp3", std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// One grey frame of `path` at `seconds`, as 8-bit luma.
std::string GreyFrame(const std::string& path, double seconds) {
  std::string pixels;
  EXPECT_TRUE(Run(ffmpeg::ToolPath("ffmpeg"),
                  {"-v", "error", "-nostdin", "-ss", std::to_string(seconds), "-i", path, "-frames:v", "1", "-vf",
                   "format=gray", "-f", "rawvideo", "-"},
                  pixels));
  EXPECT_EQ(pixels.size(), static_cast<size_t>(kWidth * kHeight));
  return pixels;
}

// Pixels of rows [fromRow, toRow) that differ from the other frame by more than 40.
int DifferingPixels(const std::string& a, const std::string& b, int fromRow, int toRow) {
  int differing = 0;
  for (int i = fromRow * kWidth; i < toRow * kWidth && i < static_cast<int>(std::min(a.size(), b.size())); ++i) {
    differing += std::abs(static_cast<unsigned char>(a[i]) - static_cast<unsigned char>(b[i])) > 40 ? 1 : 0;
  }
  return differing;
}

// This process's children that are FFmpeg runs, zombies included.
int FfmpegChildren() {
  int found = 0;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    std::ifstream in(entry.path() / "stat");
    std::string stat;
    if (!std::getline(in, stat)) continue;
    auto open = stat.find('(');
    auto close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    std::string name = stat.substr(open + 1, close - open - 1);
    std::istringstream rest(stat.substr(close + 2));
    char state = 0;
    pid_t parent = 0;
    rest >> state >> parent;
    if (parent == getpid() && name == "ffmpeg") ++found;
  }
  return found;
}

bool WaitForFfmpegChild(std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    if (FfmpegChildren() > 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return false;
}

std::vector<fs::path> FilesUnder(const fs::path& folder) {
  std::vector<fs::path> files;
  if (!fs::exists(folder)) return files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file()) files.push_back(entry.path());
  }
  return files;
}

class NarrateEndToEndTest : public testsupport::TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    home_ = std::make_unique<testsupport::ScopedEnv>("HOME", dir().c_str());
    bus_ = std::make_unique<testsupport::ScopedEnv>("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent");
    ASSERT_TRUE(util::SetUserToken("token"));
    config::Config settings;
    settings.concurrency = 1;
    config::SetCurrent(settings);

    // A plain grey picture: whatever the output shows beyond grey was drawn on it.
    ASSERT_TRUE(RunFfmpeg({"-f", "lavfi", "-i", "color=c=gray:size=160x120:rate=25:duration=30", "-f", "lavfi", "-i",
                           "sine=frequency=440:sample_rate=22050:duration=30", "-c:v", "libx264", "-preset",
                           "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac", "source.mp4"}));

    fake.Reply("/aigc/user/info", Envelope({{"status", 2}, {"msg", "ok"}, {"data", {{"id", 7}, {"acc", "li"}}}}));
    fake.Reply("/aigc/narrate/updatevoicepath", Envelope({{"status", 2}, {"msg", "ok"}}));
    fake.ReplyWith("/aigc/narrate/gettask", [this](const testsupport::RecordedRequest&) {
      return Envelope({{"status", 2}, {"msg", "ok"}, {"data", bundle_}});
    });
    fake.ReplyWith("/aigc/voice/gen", [this](const testsupport::RecordedRequest& request) {
      auto found = speech_.find(request.Json().at("segmentid").get<int64_t>());
      testsupport::FakeReply reply;
      if (found == speech_.end()) {
        reply.status = 404;
      } else {
        reply.body = found->second;
      }
      return reply;
    });

    app::Settings addresses;
    addresses.serviceUrl = fake.BaseUrl();
    addresses.wsUrl = push.Url();
    state_ = app::Init(addresses);
    app::Startup(*state_, context_);
    app::Ready(*state_);
    ASSERT_TRUE(push.WaitForOpen(1));
  }

  void TearDown() override {
    // The last report's reply may still be on its way back to the worker.
    if (state_) narratetest::WaitUntilIdle(state_->driver);
    if (state_ && state_->socket) state_->socket->Disconnect(true);
    bus_.reset();
    home_.reset();
    TempDirTest::TearDown();
  }

  // Six segments over the 30 s source: an opening one taken from later in
  // the film, narrated and original-sound ones in order, and a last narrated
  // one whose speech runs past the end, so its last frame is held.
  void MakeTask(int64_t id, bool withSpeechFiles) {
    struct Piece {
      int64_t id;
      double start, end;
      const char* narration;  // "" for original sound
      double speech;          // seconds of speech
    };
    const Piece pieces[] = {
        {1, 20, 24, "An opening look ahead.", 2},
        {2, 0, 5, "It begins on a quiet day.", 3},
        {3, 5, 9, "", 0},
        {4, 9, 14, "Then the storm arrives.", 3},
        {5, 14, 27, "", 0},
        {6, 28, 29.5, "And nothing is the same again.", 4},
    };
    types::ClipNarrate bundle;
    bundle.Task.ID = id;
    bundle.Task.Plan = 1;
    bundle.Task.Width = kWidth;
    bundle.Task.Height = kHeight;
    bundle.Task.LastHandle = 2;
    bundle.Task.Volume = 100;
    bundle.Task.VoiceType = 1;
    types::VoiceDeploy voice;
    voice.Volume = 100;
    bundle.Task.VoiceDeploy = json(voice).dump();
    types::Subtitle style;
    style.FontSize = 200;  // scaled to the small frame: about 17 pixels
    style.Position = "bottom";
    style.Color = "#FFFFFF";
    style.StrokeColor = "#000000";
    style.StrokeWidth = 1;
    bundle.Task.Subtitle = json(style).dump();
    bundle.Task.Video.emplace();
    bundle.Task.Video->Path = (dir() / "source.mp4").string();
    bundle.Task.Video->Remarks = "film.mp4";
    bundle.Voice.emplace();
    bundle.Voice->ID = 5;
    for (const Piece& piece : pieces) {
      types::NarrateSegment segment;
      segment.ID = piece.id;
      segment.TaskID = id;
      segment.Start = piece.start;
      segment.End = piece.end;
      segment.Narration = piece.narration;
      segment.OST = piece.speech > 0 ? 0 : 1;
      if (piece.speech > 0) {
        auto bytes = Speech(piece.narration, piece.speech, "speech" + std::to_string(piece.id));
        ASSERT_TRUE(bytes) << bytes.error().message;
        speech_[piece.id] = *bytes;
        if (withSpeechFiles) segment.SpeechDir = (dir() / ("speech" + std::to_string(piece.id) + ".mp3")).string();
      }
      bundle.Segment.push_back(segment);
    }
    bundle_ = bundle;
  }

  testsupport::FakeService fake;
  narratetest::ReportRecorder reports{fake};
  testsupport::FakePushChannel push;
  testsupport::RecordingShell window_;
  shell::Context context_{window_};
  std::unique_ptr<app::State> state_;

 private:
  std::unique_ptr<testsupport::ScopedEnv> home_;
  std::unique_ptr<testsupport::ScopedEnv> bus_;

 protected:
  json bundle_;                              // written before the push, read by the fake

 private:
  std::map<int64_t, std::string> speech_;    // segment id -> MP3 bytes
};

TEST_F(NarrateEndToEndTest, APushedTaskBecomesANarratedVideo) {
  MakeTask(501, false);
  push.Push(json{{"type", "clipTask"}, {"data", {{"id", 501}, {"speek", true}}}}.dump());
  ASSERT_TRUE(reports.WaitForEnd(501, std::chrono::seconds(60)));

  auto told = reports.Of(501);
  ASSERT_EQ(told.size(), 6u) << ::testing::PrintToString(told);
  EXPECT_EQ(told[0], (Report{"CLIP", "合成语音中", std::nullopt}));
  EXPECT_EQ(told[1], (Report{"VOICEOK", "合成语音完成", std::nullopt}));
  EXPECT_EQ(told[2], (Report{"CLIP", "开始剪辑", std::nullopt}));
  EXPECT_EQ(told[3], (Report{"EDITING", "剪辑分镜中", std::nullopt}));
  EXPECT_EQ(told[4], (Report{"COMPOUND", "合成视频中", std::nullopt}));
  ASSERT_EQ(told[5].status, "SUCCESS") << told[5];
  ASSERT_TRUE(told[5].path);
  const std::string output = *told[5].path;
  EXPECT_EQ(fs::path(output), dir() / "output/film.mp4");

  // One speech request per narrated segment; their stored files are reported.
  EXPECT_EQ(fake.RequestsTo("/aigc/voice/gen").size(), 4u);
  auto voiceReports = fake.RequestsTo("/aigc/narrate/updatevoicepath");
  ASSERT_EQ(voiceReports.size(), 1u);
  json voicePaths = voiceReports[0].Json();
  EXPECT_EQ(voicePaths.at("taskid"), 501);
  ASSERT_EQ(voicePaths.at("segment").size(), 4u);
  std::vector<int64_t> voiced;
  for (const json& pair : voicePaths.at("segment")) {
    voiced.push_back(pair.at("id"));
    fs::path path = pair.at("path").get<std::string>();
    EXPECT_EQ(path.parent_path(), dir() / "temp/speech");
    EXPECT_TRUE(path.string().ends_with("_" + std::to_string(voiced.back()) + ".mp3")) << path;
    EXPECT_TRUE(fs::exists(path)) << path;
  }
  EXPECT_EQ(voiced, (std::vector<int64_t>{1, 2, 4, 6}));

  // Opening 2 s, then 3, 4, 3 and 13 s, then the last 3 s with 1 s held.
  auto info = duration::GetVideoMediaInfo(output);
  ASSERT_TRUE(info) << info.error().message;
  EXPECT_NEAR(info->Duration, 29, 0.6);
  EXPECT_EQ(info->Width, kWidth);
  EXPECT_EQ(info->Height, kHeight);
  EXPECT_EQ(info->VideoCodec, "h264");
  EXPECT_EQ(info->AudioCodec, "aac");

  // One second in, the opening segment shows source second 21 with its
  // subtitle burned into the lower band; the upper band is untouched.
  std::string shown = GreyFrame(output, 1);
  std::string source = GreyFrame((dir() / "source.mp4").string(), 21);
  EXPECT_GT(DifferingPixels(shown, source, kHeight * 2 / 3, kHeight), 50);
  EXPECT_EQ(DifferingPixels(shown, source, 0, kHeight / 3), 0);

  // Segment results and the subtitle script are gone; the speech stays.
  EXPECT_TRUE(FilesUnder(dir() / "temp/segment").empty()) << ::testing::PrintToString(FilesUnder(dir() / "temp/segment"));
  EXPECT_FALSE(fs::exists(dir() / "temp/subtitle/501.ass"));
  EXPECT_EQ(FilesUnder(dir() / "temp/speech").size(), 4u);
}

TEST_F(NarrateEndToEndTest, ACancelWhileCuttingStopsTheRunAndItsFfmpeg) {
  MakeTask(601, true);
  push.Push(json{{"type", "clipTask"}, {"data", {{"id", 601}, {"speek", false}}}}.dump());
  ASSERT_TRUE(reports.WaitForStatus(601, "EDITING"));
  ASSERT_TRUE(WaitForFfmpegChild(std::chrono::seconds(20)));
  push.Push(json{{"type", "cancelTask"}, {"data", {{"id", 601}}}}.dump());
  ASSERT_TRUE(reports.WaitForEnd(601));

  auto told = reports.Of(601);
  EXPECT_EQ(told.back(), (Report{"FAIL", "任务已经被停止", std::nullopt}));
  EXPECT_EQ(told.size(), 4u) << ::testing::PrintToString(told);  // CLIP, CLIP, EDITING, FAIL
  EXPECT_EQ(FfmpegChildren(), 0);
  // Stopped before joining: no output was started.
  EXPECT_FALSE(fs::exists(dir() / "output/film.mp4"));
  EXPECT_TRUE(fake.RequestsTo("/aigc/voice/gen").empty());
}

TEST_F(NarrateEndToEndTest, ADraftTaskWritesTheDraftAndCopiesItIntoTheEditorFolder) {
  testsupport::ScopedEnv noLocal("LOCALAPPDATA", nullptr);
  testsupport::ScopedEnv noRoaming("APPDATA", nullptr);
  testsupport::ScopedEnv data("XDG_DATA_HOME", (dir() / "data").c_str());
  MakeTask(701, true);
  bundle_["task"]["target"] = 3;
  push.Push(json{{"type", "clipTask"}, {"data", {{"id", 701}, {"speek", false}}}}.dump());
  ASSERT_TRUE(reports.WaitForEnd(701, std::chrono::seconds(60)));

  auto told = reports.Of(701);
  ASSERT_EQ(told.size(), 6u) << ::testing::PrintToString(told);
  EXPECT_EQ(told[4].status, "EXPORT_DRAFT");
  ASSERT_EQ(told[5].status, "SUCCESS") << told[5];
  ASSERT_TRUE(told[5].path);
  const fs::path draft = *told[5].path;
  EXPECT_EQ(draft, dir() / "output/jianying/jianying_draft_701.xml");
  std::ifstream in(draft);
  std::string first;
  ASSERT_TRUE(std::getline(in, first));
  EXPECT_TRUE(first.starts_with("<Project ")) << first;

  // The copies land in the editor folder of the user's data folder, never in
  // a folder relative to the working folder.
  const fs::path editor = dir() / "data/JianyingPro";
  EXPECT_TRUE(fs::exists(editor / "draft/jianying_draft_701.xml"));
  EXPECT_TRUE(fs::exists(editor / "subtitle/701.ass"));
  EXPECT_FALSE(fs::exists(dir() / "JianyingPro"));
  EXPECT_FALSE(fs::exists(dir() / "output/film.mp4")) << "a draft task renders no video";
}

}  // namespace
