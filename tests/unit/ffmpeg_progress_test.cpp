// Reading FFmpeg's -progress reports out of its combined output.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/ffmpeg/progress.h"

namespace {

// Two report blocks as FFmpeg 5 writes them, with one of its own messages between.
constexpr const char* kOutput =
    "frame=0\nfps=0.00\nstream_0_0_q=0.0\nbitrate=N/A\ntotal_size=48\nout_time_us=N/A\nout_time_ms=N/A\n"
    "out_time=N/A\ndup_frames=0\ndrop_frames=0\nspeed=N/A\nprogress=continue\n"
    "[segment @ 0x55] Opening 'temp/a1.mp4' for writing\n"
    "frame=540\nfps=90.1\nbitrate=N/A\ntotal_size=N/A\nout_time_us=180333333\nout_time_ms=180333333\n"
    "out_time=00:03:00.333333\nspeed=30x\nprogress=continue\n"
    "frame=1080\nout_time_us=360000000\nprogress=end\n";

TEST(ProgressReader, ReportsEachBlocksTimeAndKeepsTheToolsOwnLines) {
  // Fed whole, and fed a few bytes at a time (lines split anywhere), it reads the same.
  for (size_t step : {std::string(kOutput).size(), size_t{1}, size_t{7}}) {
    std::vector<double> times;
    ffmpeg::ProgressReader reader([&](double seconds) { times.push_back(seconds); });
    std::string output = kOutput;
    for (size_t at = 0; at < output.size(); at += step) reader.Feed(std::string_view(output).substr(at, step));
    // The first block has no time yet and is not reported.
    EXPECT_EQ(times, (std::vector<double>{180.333333, 360})) << step;
    EXPECT_EQ(reader.Messages(), "[segment @ 0x55] Opening 'temp/a1.mp4' for writing\n") << step;
  }
}

TEST(ProgressReader, IgnoresTimesThatAreNotPlainMicroseconds) {
  std::vector<double> times;
  ffmpeg::ProgressReader reader([&](double seconds) { times.push_back(seconds); });
  reader.Feed("out_time_us=12x\r\nprogress=continue\r\nout_time_us=-5\nprogress=continue\nout_time_us=2500000\r\n");
  EXPECT_TRUE(times.empty());
  reader.Feed("progress=continue\r\n");
  EXPECT_EQ(times, (std::vector<double>{2.5}));
  EXPECT_EQ(reader.Messages(), "");
}

}  // namespace
