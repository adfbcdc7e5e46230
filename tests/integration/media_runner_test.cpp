// Running the real FFmpeg: exit statuses, the one log entry of a failure and
// killing the tool when its task is stopped.

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "common/ffmpeg/ffmpeg.h"
#include "support/log_capture.h"
#include "support/media_fixtures.h"
#include "support/temp_dir.h"
#include "common/util/files.h"

namespace {

using testsupport::LogCapture;

// These tests build an FFmpeg command step by step, run it and check the returned status together
// with what was logged. They tell apart a tool that ran and failed, a tool that could not be
// started and a run ended through its stop token, each with its own message. The log is captured
// before the run, so its entries can be counted afterwards.
class FfmpegRunTest : public testsupport::TempDirTest {};

TEST_F(FfmpegRunTest, SuccessWritesTheOutputAndLogsNothing) {
  ASSERT_TRUE(testsupport::MakeVideo("in.mp4", {}));
  LogCapture log;
  ffmpeg::Ffmpeg record = ffmpeg::NewFfmpeg();
  // Both streams are copied, not encoded again, so the run depends on no encoder.
  record.AddInput("in.mp4").AddCV("copy").AddCA("copy").AddOutput("out.mp4");
  base::Status status = record.Run();
  ASSERT_TRUE(status) << status.error().message;
  EXPECT_TRUE(util::CheckFileExists("out.mp4"));
  EXPECT_TRUE(log.Entries().empty());
}

TEST_F(FfmpegRunTest, NonZeroExitGivesTheStatusAndLogsTheToolTextOnce) {
  LogCapture log;
  ffmpeg::Ffmpeg record = ffmpeg::NewFfmpeg();
  record.AddInput("missing.mp4").AddOutput("out.mp4");
  base::Status status = record.Run();
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().message, "exit status 1");
  auto entries = log.Entries();
  // Asserted rather than expected, because the next line reads the first entry.
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_NE(entries[0].find("missing.mp4"), std::string::npos) << entries[0];
}

TEST_F(FfmpegRunTest, MissingExecutableIsAStartError) {
  LogCapture log;
  ffmpeg::Ffmpeg record = ffmpeg::NewFfmpeg();
  record.Path = "./ffmpeg/bin/not-there";
  record.AddOutput("out.mp4");
  base::Status status = record.Run();
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().message, "exec: \"./ffmpeg/bin/not-there\": no such file or directory");
  auto entries = log.Entries();
  ASSERT_EQ(entries.size(), 1u);
  // A tool that never started has printed nothing, yet the failure still makes its one entry, with
  // empty text.
  EXPECT_EQ(entries[0], "");
}

// An endless run: the test pattern generated inside the filter graph and
// encoded to nowhere.
ffmpeg::Ffmpeg EndlessRun() {
  ffmpeg::Ffmpeg record = ffmpeg::NewFfmpeg();
  // The source has no duration set and so never ends, and the null format discards the pictures,
  // so nothing fills the disk.
  record.AddFilter("testsrc=size=160x120:rate=25[v]").AddMap("[v]").AddFormat("null").AddOutput("-");
  return record;
}

TEST_F(FfmpegRunTest, StopKillsTheToolAndReportsTheCancellation) {
  std::stop_source stop;
  ffmpeg::Ffmpeg record = EndlessRun();
  // The lambda uses the record and the stop source by reference. Both are declared before the
  // future, whose destructor waits for the thread, so they outlive the run even when an assertion
  // leaves the test early.
  auto run = std::async(std::launch::async, [&] { return record.RunWithContext(stop.get_token()); });
  // A timeout is the wanted result: the tool is still working after half a second, so the stop
  // below hits a live run.
  ASSERT_EQ(run.wait_for(std::chrono::milliseconds(500)), std::future_status::timeout) << "the run ended by itself";

  stop.request_stop();
  // Generous bound: the kill itself is immediate.
  ASSERT_EQ(run.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  base::Status status = run.get();
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().message, "context canceled");
}

TEST_F(FfmpegRunTest, AStopBeforeTheStartRunsNothing) {
  std::stop_source stop;
  stop.request_stop();
  // Called on the test's own thread: a run that ignored the token would never return.
  base::Status status = EndlessRun().RunWithContext(stop.get_token());
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().message, "context canceled");
}

}  // namespace
